// ==== Transcribe ====
// The hold-to-record control, the voice model's row and the history of
// what was said.
(function () {
  "use strict";
  var kit = SpokenKit;
  if (!kit) return;
  var head = kit.head, panel = kit.panel, every = kit.every;
  // Bytes as gigabytes with one decimal, in the person's locale.
  function gigabytes(bytes) { return txNumber(bytes / 1e9, { minimumFractionDigits: 1, maximumFractionDigits: 1 }); }
  // The daemon's changes the history shows.
  var kHistoryChanges = ["asset-status-updated", "voice-memo-recorded", "transcription-deleted", "transcription-cancelled",
                         "transcription-retranscribe-queued", "transcription-source-deleted"];
  function fileName(path) {
    var pieces = String(path || "").split(/[\\/]/).filter(Boolean);
    return pieces.length ? pieces[pieces.length - 1] : String(path || "");
  }
  // A confirmation in the page's dialog: resolves true for the action.
  function confirmWith(words, cancelLabel) {
    return new Promise(function (resolve) {
      var dialog = document.getElementById("sheet-dialog");
      var content = document.getElementById("sheet-dialog-content");
      var actions = document.getElementById("sheet-dialog-actions");
      document.getElementById("sheet-dialog-title").textContent = str(words && words.title);
      content.textContent = "";
      actions.textContent = "";
      content.appendChild(el("p", null, str(words && words.body)));
      function answer(yes) { dialog.close(); resolve(yes); }
      actions.appendChild(button(cancelLabel || tx("shell.sheet_cancel"), "quiet", function () { answer(false); }));
      var go = button(str(words && words.button) || tx("shell.inbox_ok"), "primary sp-danger", function () { answer(true); });
      go.id = "sp-confirm";
      actions.appendChild(go);
      dialog.showModal();
    });
  }

  // ---- Transcribe: the hold-to-record control and the history ------------
  /** @param {PageApi} P */
  function drawTranscribe(host, P) {
    /** @type {TonewellShellReply} */
    var words = null;
    /** @type {HistoryWords} */
    var rowWords = {};
    var page = el("section", "sp-screen sp-transcribe");
    page.id = "sp-transcribe";
    host.appendChild(page);
    var list = null, status = null, historyVersion = "", openMenu = null;
    function drawFrame() {
      var t = words.transcribe || {};
      page.appendChild(head(str(t.record_title), words.daemon));
      page.setAttribute("data-daemon", words.daemon_ok ? "running" : "offline");
      var rec = panel(null, "sp-record");
      var hold = el("button", "sp-hold", str(t.hold_hint));
      hold.type = "button";
      hold.id = "sp-hold";
      rec.appendChild(hold);
      status = el("p", "sp-hold-status");
      status.id = "sp-hold-status";
      rec.appendChild(status);
      var said = el("blockquote", "sp-said");
      said.id = "sp-said";
      said.hidden = true;
      rec.appendChild(said);
      page.appendChild(rec);
      window.Hold.attach("clip", hold, P, {
        stopLabel: function (secs) { return P.invoke("tw_stop_label", { secs: secs }); },
        onState: function (state, line) {
          page.setAttribute("data-hold", state);
          status.className = "sp-hold-status" + (state === "mic" || state === "failed" ? " warn" : "");
          status.textContent = state === "sending" ? str(t.saving) : line;
          if (state === "words") status.textContent = "";
          if (state === "sending" || state === "reading") loadHistory();
        },
        onWords: function (transcript) {
          said.hidden = false;
          said.textContent = transcript;
          said.dir = "auto";
          loadHistory();
        }
      });
      voiceModel(rec, P);
      // How it works is fixed in English in every language: read as English
      // and run left to right, so that a title, its dash and its isolated
      // words keep their order in a right-to-left page.
      var how = panel(str(t.how_title), "sp-how");
      how.lang = "en";
      how.dir = "ltr";
      (Array.isArray(t.how) ? t.how : []).forEach(function (h) {
        var p = el("p");
        p.appendChild(el("strong", null, str(h.title)));
        p.appendChild(document.createTextNode(" — " + isolate(str(h.body))));
        how.appendChild(p);
      });
      if (t.how_footer) how.appendChild(el("p", "sp-note", t.how_footer));
      page.appendChild(how);
      var history = panel(str(t.history_title), "sp-history");
      list = el("div", "sp-rows");
      list.id = "sp-history";
      history.appendChild(list);
      page.appendChild(history);
    }
    // The window names each history it gives by a version, and told the
    // version the page holds, answers only that nothing changed. A history
    // of thousands of memos is drawn as far as the person can see and a
    // screen beyond, and further as they scroll towards its end: drawing
    // every row at once held the page for a minute and a gigabyte. The page
    // asks the window for the rows it draws and no more (at 20,000 memos
    // the whole history is tens of megabytes): the first ones, and more of
    // the same version as the person scrolls. Drawn again (a change told),
    // it keeps as many rows as it had, so the place the person scrolled to
    // stays.
    var kRowsAtOnce = 100;
    /** @type {HistoryRow[]} */
    var held = [];
    var total = 0, moreRows = null, rowsDrawn = 0, asking = false;
    /** @type {HTMLElement | null} */
    var end = null;
    function loadHistory() {
      return P.invoke("tw_history", { since: historyVersion, from: 0, count: Math.max(rowsDrawn, kRowsAtOnce) })
        .then(/** @param {HistoryReply} answer */ function (answer) {
          answer = answer || /** @type {HistoryReply} */ ({});
          if (answer.unchanged === true && historyVersion !== "" && answer.version === historyVersion) return;
          took(answer);
        }, function (error) {
          // What the failure replaced is drawn again once the window answers.
          historyVersion = "";
          if (moreRows) moreRows.disconnect();
          moreRows = null;
          list.textContent = "";
          list.appendChild(el("p", "sp-failure", String(error)));
        });
    }
    // The window's answer: more rows of the version held, from where the
    // page's end; or the first rows of a version (every row, from a window
    // that answers whole), drawn anew.
    /** @param {HistoryReply} answer */
    function took(answer) {
      var version = typeof answer.version === "string" ? answer.version : "";
      var rows = Array.isArray(answer.rows) ? answer.rows : [];
      var part = typeof answer.total === "number";
      if (part && answer.from) {
        if (version !== historyVersion || answer.from !== held.length) return;  // asked for a version since gone
        held = held.concat(rows);
        drawUpTo(rowsDrawn + kRowsAtOnce);
        return;
      }
      if (part && version !== "" && version === historyVersion) return;  // drawn already
      historyVersion = version;
      var shown = Object.assign({}, answer);
      delete shown.version;
      drawRows(shown, part ? Number(answer.total) : rows.length);
    }
    function askMore() {
      if (asking) return;
      asking = true;
      P.invoke("tw_history", { since: historyVersion, from: held.length, count: kRowsAtOnce })
        .then(/** @param {HistoryReply} answer */ function (answer) {
          asking = false;
          if (page.isConnected && answer && answer.unchanged !== true) took(answer);
        }, function () { asking = false; });
    }
    /**
     * @param {HistoryReply} answer
     * @param {number} count the rows of the history in all
     */
    function drawRows(answer, count) {
      if (moreRows) moreRows.disconnect();
      moreRows = null;
      var keep = rowsDrawn;
      rowsDrawn = 0;
      list.textContent = "";
      held = Array.isArray(answer.rows) ? answer.rows : [];
      total = count;
      if (!held.length) {
        list.appendChild(el("p", "sp-empty", str(answer.not_ready) || str(words.transcribe && words.transcribe.empty)));
        return;
      }
      end = el("div", "sp-rows-end");
      end.setAttribute("aria-hidden", "true");
      list.appendChild(end);
      drawUpTo(Math.max(keep, kRowsAtOnce));
      if (rowsDrawn < total) {
        if (!window.IntersectionObserver) {
          drawUpTo(total);
        } else {
          var observer = new IntersectionObserver(function (seen) {
            if (!seen.some(function (e) { return e.isIntersecting; })) return;
            drawUpTo(rowsDrawn + kRowsAtOnce);
          }, { rootMargin: "0px 0px 100% 0px" });
          moreRows = observer;
          observer.observe(end);
        }
      }
      var open = shownMenu();
      if (open) placeMenu(open, false);
    }
    // The rows up to `count` that the page holds are drawn; the rest are
    // asked for, and drawn as they come.
    function drawUpTo(count) {
      if (!end) return;
      var before = rowsDrawn;
      var rowsHere = document.createDocumentFragment();
      for (var last = Math.min(held.length, count); rowsDrawn < last; ++rowsDrawn) rowsHere.appendChild(drawRow(held[rowsDrawn]));
      list.insertBefore(rowsHere, end);
      if (rowsDrawn >= total) {
        if (moreRows) moreRows.disconnect();
        moreRows = null;
        end.remove();
        return;
      }
      if (count > held.length) askMore();
      // Still in sight after the rows it drew: asked again at once.
      if (moreRows && rowsDrawn > before) { moreRows.unobserve(end); moreRows.observe(end); }
    }
    function act(action, row, language) {
      var args = { action: action, path: str(row.file_path) };
      if (language) args.language = language;
      return P.call("tw_row_action", args).then(function () { historyVersion = ""; return loadHistory(); }, noop);
    }
    /** @param {HistoryRow} row */
    function drawRow(row) {
      var box = el("article", "sp-row");
      box.setAttribute("data-file", str(row.file_path));
      if (row.pill) box.setAttribute("data-pill", str(row.pill.style));
      var top = el("div", "sp-row-top");
      top.appendChild(el("strong", "sp-row-title", str(row.title) || fileName(row.file_path)));
      var meta = el("span", "sp-row-meta", [row.kind, row.duration, row.source, str(row.captured_at).replace("T", " ").slice(0, 16)]
        .filter(Boolean).join(" · "));
      top.appendChild(meta);
      if (row.pill) {
        var pill = el("span", "sp-pill sp-pill-" + str(row.pill.style), row.pill.label);
        pill.setAttribute("data-role", "pill");
        top.appendChild(pill);
      }
      if (row.accepted) top.appendChild(el("span", "sp-tag", str(rowWords.accepted)));
      if (row.transcript_only) top.appendChild(el("span", "sp-tag", str(rowWords.audio_removed)));
      box.appendChild(top);
      if (row.body) {
        var body = el("p", "sp-row-body", String(row.body).trim());
        // The transcript is in the words' own direction, whatever the page's.
        body.dir = "auto";
        body.setAttribute("data-role", "body");
        box.appendChild(body);
        if (row.body.length > 280) {
          body.classList.add("folded");
          box.appendChild(button(rowWords.show_more || tx("shell.inbox_more"), "sp-link sp-more", function (e) {
            body.classList.remove("folded");
            e.target.remove();
          }));
        }
      } else if (row.pending) {
        box.appendChild(el("p", "sp-row-body sp-pending", str(rowWords.pending)));
      }
      if (row.error) box.appendChild(el("p", "sp-row-error", row.error));
      var tools = el("div", "sp-row-tools");
      if (row.inline_retry) {
        var retry = button(str(rowWords.retry), "quiet", function () {
          retry.disabled = true;
          retry.textContent = str(rowWords.retrying);
          act("retry", row);
        });
        retry.title = rowWords.retry_help || "";
        tools.appendChild(retry);
      }
      if (row.pill && row.pill.style === "live") {
        var abort = button("×", "quiet", function () { act("abort", row); });
        abort.title = str(rowWords.abort_help);
        abort.setAttribute("aria-label", abort.title);
        tools.appendChild(abort);
      }
      // The open menu stays open while the history redraws under it. A
      // menu's entries are made when it first opens: at thousands of rows
      // the entries of every menu would be most of the page.
      var menuButton = button("⋯", "quiet sp-menu-button", function () {
        if (!menu.hidden) return closeMenu(false);
        closeMenu(false);
        fillMenu();
        menu.hidden = false;
        openMenu = str(row.file_path);
        menuButton.setAttribute("aria-expanded", "true");
        placeMenu(menu, true);
      });
      menuButton.setAttribute("aria-label", tx("shell.spoken_actions"));
      menuButton.setAttribute("aria-haspopup", "menu");
      menuButton.setAttribute("aria-expanded", String(openMenu === str(row.file_path)));
      tools.appendChild(menuButton);
      var menu = el("div", "sp-menu");
      menu.hidden = openMenu !== str(row.file_path);
      menu.setAttribute("role", "menu");
      var filled = false;
      var fillMenu = function () {
        if (filled) return;
        filled = true;
        (Array.isArray(row.menu) ? row.menu : []).forEach(function (item) {
          if (item.divider_before) menu.appendChild(el("hr"));
          var entry = button(item.label, "sp-menu-item" + (item.destructive ? " destructive" : ""), function () {
            closeMenu(false);
            runMenu(item, row);
          });
          entry.setAttribute("role", "menuitem");
          entry.setAttribute("data-action", item.action + (item.language ? ":" + item.language : ""));
          menu.appendChild(entry);
        });
      };
      if (!menu.hidden) fillMenu();
      tools.appendChild(menu);
      box.appendChild(tools);
      return box;
    }
    // The one menu open, if any.
    function shownMenu() {
      return list ? /** @type {HTMLElement | null} */ (list.querySelector(".sp-menu:not([hidden])")) : null;
    }
    // The open menu closed; `refocus` gives the keyboard back to its "⋯".
    function closeMenu(refocus) {
      var menu = shownMenu();
      openMenu = null;
      if (!menu) return;
      menu.hidden = true;
      var opener = /** @type {HTMLElement | null} */ (menu.parentElement && menu.parentElement.querySelector(".sp-menu-button"));
      if (!opener) return;
      opener.setAttribute("aria-expanded", "false");
      if (refocus) opener.focus({ preventScroll: true });
    }
    // A menu opens below its "⋯" where every entry can be scrolled clear of
    // what lies over the window's foot (the banners, the terminal pane), and
    // above it otherwise: the room the page keeps at its end is the banners'
    // height, not a menu's, so the last rows' menus would end under them.
    // Opened (`bring`), it is scrolled into sight; drawn again with the
    // history, it stays where the person scrolled.
    function placeMenu(menu, bring) {
      menu.classList.remove("sp-menu-up");
      var r = menu.getBoundingClientRect();
      var height = window.innerHeight;
      var foot = height - document.getElementById("foot-banners").getBoundingClientRect().top;
      var main = document.getElementById("main").getBoundingClientRect();
      var below = Math.max(main.bottom, height - window.scrollY) - foot - r.bottom;
      var tools = /** @type {HTMLElement} */ (menu.parentElement).getBoundingClientRect();
      var chrome = document.getElementById("chrome").getBoundingClientRect();
      var above = tools.top + window.scrollY - chrome.height - r.height;
      var up = below < 8 && above > below;
      menu.classList.toggle("sp-menu-up", up);
      if (!bring) return;
      if (!up) {
        if (P.clearOfFoot) P.clearOfFoot(menu);
        return;
      }
      var top = menu.getBoundingClientRect().top;
      if (top < chrome.bottom + 8) P.scrollWindowBy(top - chrome.bottom - 8);
    }
    // Escape, or a press anywhere but the open menu and its "⋯", closes it;
    // the focus goes back to its "⋯" unless the press gave it to something.
    function onKey(e) {
      if (!page.isConnected) return detach();
      if (e.key !== "Escape" || !shownMenu()) return;
      e.preventDefault();
      closeMenu(true);
    }
    function onPress(e) {
      if (!page.isConnected) return detach();
      var menu = shownMenu();
      if (!menu || !menu.parentElement) return;
      var target = /** @type {Node} */ (e.target);
      var opener = /** @type {HTMLElement | null} */ (menu.parentElement.querySelector(".sp-menu-button"));
      if (menu.contains(target) || (opener && opener.contains(target))) return;
      closeMenu(false);
      // A press on something that takes no focus leaves it on the page's
      // body once the button is down; by its release that is known.
      document.addEventListener("pointerup", function () {
        if (opener && opener.isConnected && (!document.activeElement || document.activeElement === document.body)) {
          opener.focus({ preventScroll: true });
        }
      }, { capture: true, once: true });
    }
    function detach() {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("pointerdown", onPress, true);
    }
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("pointerdown", onPress, true);
    /**
     * @param {HistoryMenuItem} item
     * @param {HistoryRow} row
     */
    function runMenu(item, row) {
      // Where nothing can be copied the words are shown, to be copied by hand.
      var copy = function (text) {
        return copyText(text).then(function (ok) { P.notice(ok ? tx("shell.books_copied") : text, "quiet"); });
      };
      if (item.action === "copy_transcription") return copy(str(row.copyable));
      if (item.action === "copy_path") return copy(str(row.file_path));
      if (item.action === "delete" || item.action === "delete_source") {
        return confirmWith(rowWords[item.action], rowWords.cancel).then(function (yes) { if (yes) act(item.action, row); });
      }
      return act(item.action, row, item.language);
    }
    return Promise.all([P.invoke("tw_shell", {}), P.invoke("tw_row_words", {}).catch(function () { return {}; })]).then(function (got) {
      words = got[0] || {};
      rowWords = got[1] || {};
      drawFrame();
      return loadHistory();
    }).then(function () {
      // The history follows the daemon's changes to the spoken material as
      // they come (the transcript so far is in the history's rows), and is
      // read again after five quiet seconds besides: a change that came
      // unannounced is seen soon, and an idle screen asks seldom (every
      // two seconds, at 20,000 memos, it came near a percent of a core).
      var stop = P.follow(kHistoryChanges, loadHistory, 5000);
      return function () { stop(); detach(); if (moreRows) moreRows.disconnect(); moreRows = null; };
    }, function (error) { detach(); failed(host, error, "sp-failure"); });
  }
  // The voice model row: ready, or how far its download got.
  /** @param {PageApi} P */
  function voiceModel(into, P) {
    var row = el("p", "sp-model");
    row.id = "sp-model";
    into.appendChild(row);
    P.invoke("voice_model_status", {}).then(/** @param {VoiceModelView} m */ function (m) {
      m = m || {};
      row.textContent = "";
      row.appendChild(el("span", "sp-model-name", tx("shell.spoken_voice_model")));
      if (m.ready) {
        row.appendChild(el("span", "sp-pill sp-pill-done", tx("shell.start_state_ready")));
        return;
      }
      if (typeof m.bytes_present === "number" && typeof m.bytes_expected === "number") {
        row.appendChild(el("span", "sp-pill sp-pill-pending",
          tx("shell.spoken_downloading", { have: gigabytes(m.bytes_present), total: gigabytes(m.bytes_expected) })));
      } else if (!m.working) {
        row.appendChild(button(tx("shell.spoken_get_it"), "quiet", function () {
          P.call("voice_model_prefetch", {}).then(function () { voiceModel(into, P); row.remove(); }, noop);
        }));
      }
      if (m.line) row.appendChild(el("span", "sp-note", m.line));
    }, function () { row.remove(); });
  }
  kit.offerTranscribe("transcribe", "shell.tab_transcribe", drawTranscribe);
})();
