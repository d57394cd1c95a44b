// The first screen every edition opens on: the vault, its daemon and what
// the daemon is doing, drawn from the first-run facts (`stage`).
(function () {
  "use strict";
  function fact(list, label, value, tone) {
    var li = el("li");
    li.appendChild(el("span", "label", label));
    var v = el("span", "value" + (tone ? " " + tone : ""), value);
    li.appendChild(v);
    list.appendChild(li);
    return v;
  }
  // What the daemon did lately, newest first; kept across redraws.
  var recent = [];
  // The daemon's names of its changes, in the person's words; a name not
  // known here is shown as the daemon gives it.
  /** @type {Record<string, TextKey>} */
  var EVENT_WORDS = { "voice-memo-recorded": "shell.start_event_memo",
                      "asset-status-updated": "shell.start_event_transcript",
                      "transcription-retranscribe-queued": "shell.start_event_transcript",
                      "transcription-deleted": "shell.start_event_transcript_gone",
                      "transcription-cancelled": "shell.start_event_transcript_gone",
                      "transcription-source-deleted": "shell.start_event_transcript_gone",
                      "registry-updated": "shell.start_event_notes",
                      "timeline-updated": "shell.start_event_notes",
                      "questions-changed": "shell.start_event_questions" };
  // The time of day on the person's clock, written as their language does.
  function clockTime(when) {
    try {
      return new Intl.DateTimeFormat(document.documentElement.lang || undefined, { timeStyle: "medium" }).format(when);
    } catch (e) {
      return when.toLocaleTimeString();
    }
  }
  function drawActivity(list) {
    list.textContent = "";
    recent.forEach(function (item) {
      var words = Object.prototype.hasOwnProperty.call(EVENT_WORDS, item.name) ? tx(EVENT_WORDS[item.name]) : item.name;
      var li = el("li", null, clockTime(item.at) + "  " + words);
      li.setAttribute("data-event", item.name);
      list.appendChild(li);
    });
  }
  // The folder's state as the application tells it: one of absent,
  // not_ours, unfinished, ready, gone, cannot_enter, read_only,
  // other_account, name_not_utf8 and out_of_space.
  /** @returns {VaultState} */
  function stateOf(facts) {
    if (typeof facts.vault_state === "string" && facts.vault_state) return facts.vault_state;
    return facts.vault_is_ours ? "ready" : facts.vault_exists ? "not_ours" : "absent";
  }
  // A folder this user may not enter may be the vault itself: said as
  // such, and another folder is offered with the word that it stays.
  /** @type {Record<VaultState, TextKey>} */
  var STATE_WORDS = { ready: "shell.start_state_ready", absent: "shell.start_state_not_made",
                      unfinished: "shell.start_state_not_set_up", not_ours: "shell.start_state_not_ours",
                      gone: "shell.start_state_gone", cannot_enter: "shell.start_state_cannot_enter",
                      read_only: "shell.start_state_read_only", other_account: "shell.start_state_other_account",
                      name_not_utf8: "shell.start_state_name_not_utf8",
                      out_of_space: "shell.start_state_out_of_space" };
  // The states in which the folder cannot be used as it is: each is said
  // plainly, with a way on.
  /** @type {Partial<Record<VaultState, 1>>} */
  var PROBLEMS = { not_ours: 1, gone: 1, cannot_enter: 1, read_only: 1, other_account: 1, name_not_utf8: 1,
                   out_of_space: 1 };
  // What is wrong with the folder, in the person's language; the empty text
  // while nothing is.
  function folderWords(facts) {
    var app = facts.app_name || "Tallyfern";
    var path = isolate(facts.vault || "");
    switch (stateOf(facts)) {
      case "not_ours": return tx("firstrun.folder_not_ours", { path: path, app: app });
      case "gone": return facts.vault_moved_to ? tx("firstrun.folder_moved", { path: path, moved: isolate(facts.vault_moved_to), app: app })
                                               : tx("firstrun.folder_gone", { path: path, app: app });
      case "read_only": return tx("firstrun.folder_read_only", { path: path, app: app });
      case "cannot_enter": return tx("firstrun.folder_cannot_enter", { path: path, app: app });
      case "other_account": return tx("firstrun.folder_other_account");
      case "name_not_utf8": return tx("firstrun.folder_name_not_utf8", { path: path, app: app });
      case "out_of_space": return tx(facts.first_run_done || facts.vault_made ? "firstrun.folder_full" : "firstrun.folder_out_of_space", { path: path, app: app,
                                     needed: roomWords(facts.space_needed || 0, Math.ceil), free: roomWords(facts.space_free || 0, Math.floor) });
      default: return "";
    }
  }
  // The ways on: another folder always (the picker also finds a vault that
  // was moved); a full disk needs only room, and the page sees it come back.
  function folderActions(facts, prefix) {
    var state = stateOf(facts);
    var box = el("div", "panel-actions folder-actions");
    box.id = prefix + "folder-actions";
    function choose(label, id) {
      var b = button(label, id === "folder-find" ? "primary" : "quiet", function () {
        b.disabled = true;
        window.Page.invoke("vault_choose_folder", {}).then(function () { b.disabled = false; }, function (error) {
          b.disabled = false;
          window.Page.notice(window.Page.errorText(error), "warn");
        });
      });
      b.id = prefix + id;
      box.appendChild(b);
    }
    if (state === "gone") choose(tx("firstrun.folder_find"), "folder-find");
    if (state !== "out_of_space") choose(tx("firstrun.folder_choose_other"), "folder-choose-other");
    return box;
  }
  // What is wrong with the folder, with its ways on, drawn into `root`; the
  // ids of its parts begin with `prefix` (another screen than this one
  // draws it too, over itself).
  function drawProblem(root, facts, prefix) {
    root.appendChild(el("h1", null, tx("shell.start_folder_problem", { app: facts.app_name || "Tallyfern" })));
    var said = root.appendChild(el("p", "lede folder-problem", folderWords(facts)));
    said.id = prefix + "folder-problem";
    said.setAttribute("role", "alert");
    if (stateOf(facts) === "gone" && !prefix) root.appendChild(copiesCard(facts));
    root.appendChild(folderActions(facts, prefix));
  }
  // When a folder last changed, on the person's calendar and clock.
  function changedWhen(text) {
    var when = new Date(text);
    if (!text || isNaN(when.getTime())) return "";
    try {
      return new Intl.DateTimeFormat(document.documentElement.lang || undefined, { dateStyle: "medium", timeStyle: "short" }).format(when);
    } catch (e) {
      return when.toLocaleString();
    }
  }
  // A vault gone, with folders that carry its id but none of them the
  // same folder (a copy, or the vault moved to another disk): the person
  // says which one is the vault; none is taken on its own.
  function copiesCard(facts) {
    var box = el("div", "panel vault-copies");
    box.id = "vault-copies";
    box.hidden = true;
    window.Page.invoke("vault_copies", {}).then(function (rows) {
      if (!rows.length) return;
      box.textContent = "";
      box.appendChild(el("p", "lede", tx("firstrun.folder_copies_ask", { path: isolate(facts.vault || ""), app: facts.app_name || "Tallyfern" })));
      var list = el("ul", "facts vault-copy-list");
      rows.forEach(function (row) {
        var li = el("li", "vault-copy");
        li.setAttribute("data-path", row.path);
        li.appendChild(el("span", "vault-copy-path", row.path)).dir = "ltr";
        var when = changedWhen(row.changed);
        if (when) li.appendChild(el("span", "vault-copy-when", tx("firstrun.folder_copy_changed", { when: when })));
        var take = button(tx("firstrun.folder_copy_take"), "quiet", function () {
          take.disabled = true;
          // A window gives way to one on the folder; a served page goes on
          // with it here, and the first screen tells the vault found.
          window.Page.invoke("vault_take_copy", { path: row.path }).then(function () {
            take.disabled = false;
            if (window.Page.refresh) window.Page.refresh();
          }, function (error) {
            take.disabled = false;
            window.Page.notice(window.Page.errorText(error), "warn");
          });
        });
        li.appendChild(take);
        list.appendChild(li);
      });
      box.appendChild(list);
      box.hidden = false;
    }, function () {});
    return box;
  }
  /** @type {WeakMap<HTMLElement, {facts: string, words: any}>} */
  var drawnFrom = new WeakMap();
  var FirstScreen = {
    stateOf: stateOf,
    isProblem: function (facts) { return !!PROBLEMS[stateOf(facts)]; },
    folderWords: folderWords,
    drawProblem: drawProblem,
    draw: function (root, facts) {
      // The stage is read every few seconds and mostly says the same: a
      // drawing from the same facts in the same words stays as it is, so
      // that an idle first screen is not built, laid out and painted anew
      // for nothing. A gone vault's is: the copies it lists are asked again.
      var from = JSON.stringify(facts), drawn = drawnFrom.get(root);
      if (drawn && drawn.facts === from && drawn.words === pageWords.groups && stateOf(facts) !== "gone" &&
          root.querySelector("#facts")) return;
      drawnFrom.set(root, { facts: from, words: pageWords.groups });
      root.textContent = "";
      var name = { app: facts.app_name || "Tallyfern" };
      var state = stateOf(facts);
      root.setAttribute("data-vault-state", state);
      if (PROBLEMS[state]) {
        drawProblem(root, facts, "");
      } else {
        // A program that is not there never answers: the heading and the
        // lede say so, as the page says a start that failed for it, and
        // never that it is on its way.
        root.appendChild(el("h1", null, tx(facts.daemon_ok ? "shell.start_running"
          : facts.daemon_missing ? "shell.start_cannot_start" : "shell.start_getting_ready", name)));
        root.appendChild(el("p", "lede", facts.daemon_ok ? tx("shell.start_running_lede")
          : facts.daemon_missing ? tx("shell.error_install_damaged") : tx("shell.start_away_lede", name)));
      }
      var list = el("ul", "facts");
      list.id = "facts";
      // A path reads left to right in every language.
      fact(list, tx("shell.start_folder"), facts.vault || "", facts.vault_exists ? "" : "bad").dir = "ltr";
      // "Ready" only when the vault's folders and settings are there.
      fact(list, tx("shell.start_folder_state"), tx(STATE_WORDS[state] || "shell.start_state_not_set_up", name),
           state === "ready" ? "good" : "bad").id = "folder-state";
      var daemon = fact(list, tx("shell.start_reader"), facts.daemon_ok ? tx("shell.start_reader_answering", { port: String(facts.daemon_port) })
                        : tx("shell.start_reader_away"), facts.daemon_ok ? "good" : "bad");
      daemon.id = "daemon-state";
      // A folder that is gone holds no first question to tell of: "not asked
      // yet" would say the person's answer was never given; nor does
      // another account's, whose answers are not this person's.
      if (state !== "gone" && state !== "other_account") {
        // A question passed over is no question waiting.
        fact(list, tx("shell.start_first_question"), tx(facts.setup_answer_to_confirm ? "shell.start_question_to_confirm" :
             facts.setup_answered ? "shell.start_question_answered" :
             facts.setup_skipped ? "shell.start_question_skipped" :
             (facts.setup_asked ? "shell.start_question_waiting" : "shell.start_question_not_asked"))).id = "first-question-state";
      }
      root.appendChild(list);
      var activity = el("ul", "activity");
      activity.id = "activity";
      drawActivity(activity);
      root.appendChild(activity);
    },
    noteActivity: function (root, name) {
      recent.unshift({ at: new Date(), name: name });
      if (recent.length > 8) recent.length = 8;
      var list = root.querySelector("#activity");
      if (list) drawActivity(list);
    },
    clearActivity: function (root) {
      recent = [];
      var list = root.querySelector("#activity");
      if (list) drawActivity(list);
    }
  };
  window.FirstScreen = FirstScreen;
  // The first screen ("start") in the page's one registry: the shell draws
  // it in its own place from the stage it reads.
  addScreen("start", null, function (host, /** @type {PageApi} */ page) { page.refresh(); }, "first-screen");
})();
