// ==== spoken material ====
// The dezozodirud history, processing, the GPU queue, the timeline and the years.
(function () {
  "use strict";
  // Bytes as gigabytes with one decimal, in the person's locale.
  function gigabytes(bytes) { return txNumber(bytes / 1e9, { minimumFractionDigits: 1, maximumFractionDigits: 1 }); }
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function" || !Page.el) return;
  // The listen window is a view of its own.
  if (document.body.getAttribute("data-view") === "listen" || /\/listen\.html$/.test(location.pathname)) return;
  function head(title, sub) {
    var h = el("header", "sp-head");
    h.appendChild(el("h1", null, title));
    if (sub) h.appendChild(el("p", "sp-lede", sub)).dir = "auto";
    return h;
  }
  function panel(title, cls) {
    var box = el("section", "sp-panel" + (cls ? " " + cls : ""));
    if (title) box.appendChild(el("h2", "sp-panel-title", title));
    return box;
  }
  // The daemon's changes the history shows.
  var kHistoryChanges = ["asset-status-updated", "voice-memo-recorded", "transcription-deleted", "transcription-cancelled",
                         "transcription-retranscribe-queued", "transcription-source-deleted"];
  // A screen that redraws from its command while it is open.
  function every(ms, again) {
    var timer = setInterval(again, ms);
    return function () { clearInterval(timer); };
  }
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
      var how = panel(str(t.how_title), "sp-how");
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
    // version the page holds, answers only that nothing changed: at
    // thousands of rows a history is megabytes, and the page neither takes
    // nor draws it again for nothing.
    function loadHistory() {
      return P.invoke("tw_history", { since: historyVersion }).then(/** @param {HistoryReply} answer */ function (answer) {
        answer = answer || /** @type {HistoryReply} */ ({});
        if (answer.unchanged === true && historyVersion !== "" && answer.version === historyVersion) return;
        historyVersion = typeof answer.version === "string" ? answer.version : "";
        var shown = Object.assign({}, answer);
        delete shown.version;
        drawRows(shown);
      }, function (error) {
        // What the failure replaced is drawn again once the window answers.
        historyVersion = "";
        list.textContent = "";
        list.appendChild(el("p", "sp-failure", String(error)));
      });
    }
    /** @param {HistoryReply} answer */
    function drawRows(answer) {
      list.textContent = "";
      var rows = Array.isArray(answer.rows) ? answer.rows : [];
      if (!rows.length) {
        list.appendChild(el("p", "sp-empty", str(answer.not_ready) || str(words.transcribe && words.transcribe.empty)));
        return;
      }
      rows.forEach(function (row) { list.appendChild(drawRow(row)); });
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
        if (menu.hidden) fillMenu();
        menu.hidden = !menu.hidden;
        openMenu = menu.hidden ? null : str(row.file_path);
      });
      menuButton.setAttribute("aria-label", tx("shell.spoken_actions"));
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
            menu.hidden = true;
            openMenu = null;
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
    /**
     * @param {HistoryMenuItem} item
     * @param {HistoryRow} row
     */
    function runMenu(item, row) {
      var copy = function (text) {
        return navigator.clipboard && navigator.clipboard.writeText ? navigator.clipboard.writeText(text).then(function () {
          P.notice(tx("shell.books_copied"), "quiet");
        }, function () { P.notice(text, "quiet"); }) : P.notice(text, "quiet");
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
      // read again after two quiet seconds besides.
      return P.follow(kHistoryChanges, loadHistory, 2000);
    }, function (error) { failed(host, error, "sp-failure"); });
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

  // ---- Processing and the GPU queue -----------------------------------------
  var processingCopy = null;
  /** @param {PageApi} P */
  function drawGpu(into, P, copy, full) {
    return P.invoke("screen_gpu", {}).then(/** @param {GpuScreenAnswer} g */ function (g) {
      g = g || {};
      into.textContent = "";
      into.appendChild(el("h2", "sp-panel-title", str(copy.gpu_title)));
      if (g.ok === false) {
        into.appendChild(el("p", "sp-empty", str(copy.gpu_not_running)));
        // Why, in the person's words where the page knows the failure.
        if (g.why) into.appendChild(el("p", "sp-note", P.errorText(g.why)));
        return;
      }
      if (g.queue_label) into.appendChild(el("p", "sp-queue-label", g.queue_label));
      var now = el("div", "sp-gpu-now");
      now.appendChild(el("span", "sp-eyebrow", str(copy.now_processing)));
      now.appendChild(el("strong", "sp-gpu-current", str(g.current_name) || "—"));
      into.appendChild(now);
      var queued = Array.isArray(g.queue_items) ? g.queue_items : [];
      into.appendChild(el("h3", "sp-sub", str(copy.up_next)));
      var ul = el("ol", "sp-gpu-list");
      ul.id = "sp-gpu-queue";
      queued.slice(0, full ? 20 : 5).forEach(function (item) {
        var li = el("li");
        li.appendChild(el("span", "sp-gpu-name", item.name));
        li.appendChild(el("span", "sp-gpu-wait", item.wait));
        ul.appendChild(li);
      });
      into.appendChild(ul);
      if (g.more) into.appendChild(el("p", "sp-note sp-gpu-more", g.more));
      var recent = Array.isArray(g.recent) ? g.recent : [];
      if (recent.length) {
        into.appendChild(el("h3", "sp-sub", str(copy.recently)));
        var rl = el("ul", "sp-gpu-list recent");
        recent.slice(0, full ? 20 : 5).forEach(function (item) { rl.appendChild(el("li", null, item.name)); });
        into.appendChild(rl);
      }
    }, function (error) { into.textContent = ""; into.appendChild(el("p", "sp-failure", String(error))); });
  }
  /** @param {PageApi} P */
  function post(P, path, body, then) {
    return P.call("screen_daemon_post", { path: path, body: body || {} }).then(/** @param {ProcessingPostAnswer} answer */ function (answer) {
      if (answer && typeof answer.message === "string") P.notice(answer.message, "quiet");
      if (then) then();
    }, noop);
  }
  /** @param {PageApi} P */
  function drawProcessing(host, P) {
    var page = el("section", "sp-screen sp-processing");
    page.id = "sp-processing";
    host.appendChild(page);
    var gpu = panel(null, "sp-gpu");
    var last = "";
    /** @param {ProcessingScreenReply} m */
    function paint(m) {
      var key = JSON.stringify(m);
      if (key === last) return;
      last = key;
      var copy = m.copy || {};
      processingCopy = copy;
      page.textContent = "";
      page.appendChild(head(str(copy.title) || tx("shell.tab_processing"), copy.blurb));
      var d = m.daemon || {};
      var daemon = panel(str(copy.process), "sp-daemon");
      var line = el("p", "sp-daemon-line " + (d.online ? "ok" : "away"), d.online ? copy.connected : copy.offline);
      line.id = "sp-daemon-line";
      daemon.appendChild(line);
      daemon.appendChild(el("p", "sp-note", d.mode_line));
      page.appendChild(daemon);
      var notes = m.notes_problem;
      if (notes && typeof notes === "object") {
        // Said in the person's language with its place isolated; a kind this
        // page does not know shows the daemon's own sentence.
        var key = "shell.spoken_notes_" + str(notes.kind);
        var told = panel(tx("shell.spoken_notes_title"), "sp-notes-problem");
        told.id = "sp-notes-problem";
        told.appendChild(el("p", "sp-note warn", txHas(key) ? tx(key, { path: str(notes.path) }) : str(notes.text)));
        page.appendChild(told);
      }
      if (m.index === "ok") {
        var pending = panel(copy.pending_title, "sp-pending-panel");
        var table = el("dl", "sp-figures");
        table.id = "sp-pending";
        (Array.isArray(m.pending) ? m.pending : []).forEach(function (r) {
          table.appendChild(el("dt", null, r.label));
          table.appendChild(el("dd", null, txNumber(Number(r.value))));
        });
        pending.appendChild(table);
        page.appendChild(pending);
        var fail = panel(copy.failed_title, "sp-failed-panel");
        fail.id = "sp-failed";
        if (!m.failed_total) fail.appendChild(el("p", "sp-empty", copy.no_failed));
        (Array.isArray(m.failed) ? m.failed : []).forEach(function (r) {
          if (!r.value) return;
          var row = el("div", "sp-failed-row");
          row.appendChild(el("span", null, r.label));
          row.appendChild(el("strong", null, txNumber(Number(r.value))));
          var retry = button(str(copy.retry), "quiet", function () {
            retry.disabled = true;
            retry.textContent = str(copy.retrying);
            post(P, "/retry", { kind: r.kind }, refresh);
          });
          row.appendChild(retry);
          fail.appendChild(row);
        });
        if (m.retry_all) {
          var all = el("div", "sp-failed-row");
          all.appendChild(el("span", null, copy.retry_all_row));
          all.appendChild(button(m.retry_all, "primary", function () { post(P, "/retry", { kind: "all" }, refresh); }));
          fail.appendChild(all);
        }
        page.appendChild(fail);
      } else {
        page.appendChild(el("p", "sp-empty", tx("shell.spoken_no_index")));
      }
      if (Array.isArray(m.moved) && m.moved.length) {
        var moved = panel(copy.moved_title, "sp-moved");
        moved.id = "sp-moved";
        moved.appendChild(el("p", "sp-note", copy.moved_blurb));
        m.moved.forEach(function (r) {
          moved.appendChild(el("p", "sp-moved-row", str(r.line)));
          // The person's own entry the watch could not tell from an agent's.
          if (r.can_put_back) moved.appendChild(button(tx("shell.spoken_put_back"), "quiet sp-put-back", function () {
            P.call("screen_put_back", { path: str(r.moved_to) }).then(function () {
              P.notice(tx("shell.spoken_put_back_done", { path: str(r.path) }), "quiet");
              refresh();
            }, noop);  // the call told its failure in the person's words
          }));
        });
        page.appendChild(moved);
      }
      page.appendChild(gpu);
      var upkeep = panel(copy.maintenance_title, "sp-maintenance");
      (Array.isArray(copy.maintenance) ? copy.maintenance : []).forEach(function (a) {
        var row = el("div", "sp-action");
        var words = el("div");
        words.appendChild(el("strong", null, a.title));
        words.appendChild(el("p", "sp-note", a.body));
        row.appendChild(words);
        row.appendChild(button(a.button, "quiet", function () { post(P, a.path, {}, function () { P.notice(tx("shell.spoken_asked", { what: a.title }), "quiet"); }); }));
        upkeep.appendChild(row);
      });
      page.appendChild(upkeep);
    }
    function refresh() {
      return P.invoke("screen_processing", {}).then(/** @param {ProcessingScreenReply} m */ function (m) {
        paint(m || {});
        return drawGpu(gpu, P, processingCopy || {}, false);
      }, function (error) { failed(page, error, "sp-failure"); });
    }
    return refresh().then(function () { return every(3000, refresh); });
  }
  /** @param {PageApi} P */
  function drawQueue(host, P) {
    var page = el("section", "sp-screen sp-queue");
    page.id = "sp-queue";
    host.appendChild(page);
    var copyOf = processingCopy ? Promise.resolve(processingCopy)
      : P.invoke("screen_processing", {}).then(/** @param {ProcessingScreenReply} m */ function (m) { return (m && m.copy) || {}; }, function () { return {}; });
    return copyOf.then(function (copy) {
      page.appendChild(head(str(copy.gpu_title), copy.blurb));
      var box = panel(null, "sp-gpu");
      page.appendChild(box);
      var again = function () { return drawGpu(box, P, copy, true); };
      return again().then(function () { return every(3000, again); });
    });
  }

  // ---- Years and the timeline --------------------------------------------------
  var chosenYear = null;
  /** @param {PageApi} P */
  function drawYearStrip(into, P, onPick) {
    return P.invoke("screen_years", {}).then(/** @param {YearStripReply} y */ function (y) {
      y = y || {};
      var copy = y.copy || {};
      var strip = el("nav", "sp-years");
      strip.id = "sp-years";
      strip.setAttribute("aria-label", str(copy.strip_help) || tx("shell.tab_years"));
      strip.title = str(copy.strip_help);
      var years = Array.isArray(y.years) ? y.years : [];
      var max = years.reduce(function (m, x) { return Math.max(m, x.count || 0); }, 0);
      function mark() {
        Array.prototype.forEach.call(strip.querySelectorAll("button[data-year]"), function (b) {
          b.classList.toggle("on", b.getAttribute("data-year") === String(chosenYear === null ? "all" : chosenYear));
        });
      }
      function pick(year) {
        chosenYear = year;
        mark();
        if (onPick) onPick(year);
      }
      var all = button(str(copy.all) || tx("shell.spoken_all"), "sp-year all", function () { pick(null); });
      all.setAttribute("data-year", "all");
      all.title = str(copy.all_help);
      strip.appendChild(all);
      years.forEach(function (x) {
        var b = button("", "sp-year", function () { pick(x.year); });
        b.setAttribute("data-year", String(x.year));
        b.title = str(x.help);
        var bar = el("span", "sp-year-bar");
        bar.style.height = Math.max(3, Math.round(24 * (x.count || 0) / (max || 1))) + "px";
        b.appendChild(bar);
        b.appendChild(el("span", "sp-year-label", x.year));
        strip.appendChild(b);
      });
      var playing = null;
      var play = button("▶", "quiet sp-play", function () {
        if (playing) {
          clearInterval(playing);
          playing = null;
          play.textContent = "▶";
          play.title = str(copy.play_help);
          return;
        }
        play.textContent = "❚❚";
        play.title = str(copy.pause_help);
        var step = function () {
          P.invoke("screen_year_next", { years: years.map(function (x) { return x.year; }), current: chosenYear }).then(function (next) {
            if (typeof next !== "number") { clearInterval(playing); playing = null; play.textContent = "▶"; return; }
            pick(next);
          }, noop);
        };
        step();
        playing = setInterval(step, typeof copy.play_step_ms === "number" ? copy.play_step_ms : 1200);
      });
      play.title = str(copy.play_help);
      if (years.length > 1) strip.appendChild(play);
      into.appendChild(strip);
      mark();
      return { copy: copy, years: years, stop: function () { if (playing) clearInterval(playing); } };
    });
  }
  /** @param {PageApi} P */
  function drawYears(host, P) {
    var page = el("section", "sp-screen sp-years-screen");
    page.id = "sp-years-screen";
    host.appendChild(page);
    page.appendChild(head(tx("shell.tab_years"), tx("shell.spoken_years_sub")));
    var detail = el("div", "sp-year-detail");
    var stopper = noop;
    var showYear = noop;
    return drawYearStrip(page, P, function (year) { showYear(year); }).then(function (s) {
      stopper = s.stop;
      page.appendChild(detail);
      var byYear = {};
      s.years.forEach(function (x) { byYear[x.year] = x; });
      // Which views the cursor filters, said for the screens of this family.
      var views = [["timeline", tx("shell.tab_timeline")], ["processing", tx("shell.tab_processing")], ["story", tx("shell.spoken_story")]];
      showYear = function (year) {
        detail.textContent = "";
        var box = panel(year === null ? str(s.copy.all_time) || tx("shell.spoken_all_time") : String(year), "sp-year-panel");
        if (year !== null && byYear[year]) box.appendChild(el("p", "sp-year-help", byYear[year].help));
        if (year === null) {
          var total = s.years.reduce(function (n, x) { return n + (x.count || 0); }, 0);
          box.appendChild(el("p", "sp-year-help", tx("shell.spoken_items_in_years", { count: txNumber(total), years: txNumber(s.years.length) })));
        }
        var ul = el("ul", "sp-applies");
        views.forEach(function (v) {
          P.invoke("screen_year_applies", { target: v[0], title: v[1] }).then(/** @param {YearAppliesReply} a */ function (a) {
            if (!a || a.shown === false) return;
            ul.appendChild(el("li", a.applies ? "applies" : "not", a.applies ? v[1] : a.line));
          }, noop);
        });
        box.appendChild(ul);
        if (year !== null) box.appendChild(button(tx("shell.spoken_open_timeline_at", { year: String(year) }), "quiet", function () { Page.openScreen("timeline"); }));
        detail.appendChild(box);
      };
      showYear(chosenYear);
      return function () { stopper(); };
    });
  }
  /** @param {PageApi} P */
  function drawTimeline(host, P) {
    var page = el("section", "sp-screen sp-timeline");
    page.id = "sp-timeline";
    host.appendChild(page);
    var types = [], onlyFailed = false, query = "";
    /** @type {TimelineScreenReply} */
    var model = null;
    var bandsBox = el("div", "sp-bands");
    bandsBox.id = "sp-bands";
    var results = el("div", "sp-results");
    results.id = "sp-results";
    function rowOf(r) {
      var li = el("li", "sp-item" + (r.failed ? " failed" : ""));
      li.setAttribute("data-file", str(r.file_path));
      var when = typeof r.captured_at === "number" ? new Date(r.captured_at * 1000).toISOString().slice(0, 10) : "";
      li.appendChild(el("span", "sp-item-date", when));
      if (r.type_label) li.appendChild(el("span", "sp-item-type", r.type_label));
      li.appendChild(el("span", "sp-item-text", r.text));
      var place = [r.place, r.country].filter(Boolean).join(", ");
      if (place) li.appendChild(el("span", "sp-item-place", place));
      if (r.failed) li.appendChild(el("span", "sp-pill sp-pill-failed", tx("shell.spoken_failed")));
      var show = button(tx("shell.spoken_show"), "quiet sp-reveal", function () { P.call("screen_reveal", { path: str(r.file_path) }).catch(noop); });
      show.title = tx("shell.spoken_show_in_folder");
      li.appendChild(show);
      return li;
    }
    function loadRows(into, year) {
      into.textContent = "";
      into.appendChild(el("p", "sp-note", "…"));
      var args = { types: types, onlyFailed: onlyFailed, query: query };
      if (year !== undefined && year !== null) args.year = year;
      return P.invoke("screen_timeline_rows", args).then(/** @param {TimelineRowsAnswer} r */ function (r) {
        into.textContent = "";
        r = r || {};
        if (r.index === "missing") { into.appendChild(el("p", "sp-empty", model.copy.nothing_loaded)); return; }
        var rows = Array.isArray(r.rows) ? r.rows : [];
        if (r.empty) into.appendChild(el("p", "sp-empty", r.empty));
        var ul = el("ul", "sp-items");
        rows.forEach(function (row) { ul.appendChild(rowOf(row)); });
        into.appendChild(ul);
        if (r.capped) into.appendChild(el("p", "sp-capped", r.capped));
        into.setAttribute("data-count", String(rows.length));
      }, function (error) { into.textContent = ""; into.appendChild(el("p", "sp-failure", String(error))); });
    }
    function filtering() { return types.length > 0 || onlyFailed || query.trim() !== ""; }
    function paintBands() {
      bandsBox.textContent = "";
      results.textContent = "";
      if (query.trim() !== "") {
        bandsBox.hidden = true;
        results.hidden = false;
        return loadRows(results, chosenYear);
      }
      bandsBox.hidden = false;
      results.hidden = true;
      (model.bands || []).forEach(function (b) {
        if (chosenYear !== null && b.year !== chosenYear) return;
        var band = el("details", "sp-band");
        band.setAttribute("data-year", String(b.year));
        var sum = el("summary");
        sum.appendChild(el("span", "sp-band-year", b.year || tx("app.life_undated")));
        sum.appendChild(el("span", "sp-band-count", b.label));
        band.appendChild(sum);
        var body = el("div", "sp-band-body");
        band.appendChild(body);
        band.addEventListener("toggle", function () {
          if (!band.open) return;
          loadRows(body, b.year).then(function () {
            if (b.truncated && !filtering()) body.appendChild(el("p", "sp-note sp-truncated", b.truncated));
          });
        });
        bandsBox.appendChild(band);
        if (chosenYear !== null) band.open = true;
      });
      // Expanding and collapsing have nothing to act on without a band.
      Array.prototype.forEach.call((bandsBox.parentNode || document).querySelectorAll(".sp-bands-tool"), function (b) {
        b.disabled = !bandsBox.querySelector("details");
      });
    }
    return P.invoke("screen_timeline", {}).then(/** @param {TimelineScreenReply} m */ function (m) {
      model = m || {};
      var copy = model.copy || {};
      page.appendChild(head(str(copy.title) || tx("shell.tab_timeline"), model.head));
      if (model.index === "missing") {
        page.appendChild(el("p", "sp-empty", copy.nothing_loaded));
        return;
      }
      return drawYearStrip(page, P, function () { paintBands(); }).then(function (strip) {
        var tools = el("div", "sp-tools");
        var search = el("input", "sp-search");
        search.type = "search";
        search.id = "sp-search";
        search.placeholder = str(copy.search_prompt);
        var typing = null;
        search.addEventListener("input", function () {
          clearTimeout(typing);
          typing = setTimeout(function () { query = search.value; paintBands(); }, 250);
        });
        tools.appendChild(search);
        (Array.isArray(copy.chips) ? copy.chips : []).forEach(function (c) {
          var chip = button(c.word, "sp-chip", function () {
            var at = types.indexOf(c.type);
            if (at >= 0) types.splice(at, 1); else types.push(c.type);
            chip.classList.toggle("on", at < 0);
            paintBands();
          });
          chip.setAttribute("data-type", c.type);
          tools.appendChild(chip);
        });
        var failedChip = button(str(copy.failed_only), "sp-chip", function () {
          onlyFailed = !onlyFailed;
          failedChip.classList.toggle("on", onlyFailed);
          paintBands();
        });
        failedChip.id = "sp-failed-only";
        tools.appendChild(failedChip);
        tools.appendChild(button(str(copy.expand_all), "quiet sp-bands-tool", function () {
          Array.prototype.forEach.call(bandsBox.querySelectorAll("details"), function (d) { d.open = true; });
        }));
        tools.appendChild(button(str(copy.collapse_all), "quiet sp-bands-tool", function () {
          Array.prototype.forEach.call(bandsBox.querySelectorAll("details"), function (d) { d.open = false; });
        }));
        page.appendChild(tools);
        page.appendChild(bandsBox);
        page.appendChild(results);
        paintBands();
        return function () { strip.stop(); };
      });
    }, function (error) { failed(page, error, "sp-failure"); });
  }

  // The screens this edition serves: each is offered when its command answers.
  Page.invoke("tw_shell", {}).then(function () {
    Page.addScreen("transcribe", "shell.tab_transcribe", drawTranscribe);
  }, noop);
  Page.invoke("screen_daemon_state", {}).then(function () {
    Page.addScreen("processing", "shell.tab_processing", drawProcessing);
    Page.addScreen("queue", "shell.tab_queue", drawQueue);
    Page.addScreen("timeline", "shell.tab_timeline", drawTimeline);
    Page.addScreen("year-filter", "shell.tab_year_filter", drawYears);
  }, noop);
})();
