// ==== sessions, engine and account ====
// The terminal pane, the sessions overview, the engine change and the agent account.

// ---- terminal pane ----------------------------------------------------
// The pane under the page where a session's terminal shows: the shell's
// session output written into it, the keys typed sent back, and the
// sign-in link of the output offered as a button.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page) return;
  var shell = window.__FENNICK__;
  var invoke = Page.invoke;
  var openWeb = Page.openWeb;
  var pane = byId("terminal-pane");
  var term = null;
  var fitter = null;
  var pieces = [];
  var linkTimer = null;
  var signIn = null;
  function fitTerminal() {
    if (!fitter || pane.hidden) return;
    try { fitter.fit(); } catch (e) { /* a pane without size yet */ }
  }
  // Calls of one command that must reach the app in the order the page made
  // them (calls that travel side by side may arrive in either order): one is
  // under way at a time, and what comes meanwhile is merged into the next.
  function oneAtATime(name, merge) {
    var pending = null, busy = false;
    function send() {
      if (busy || pending === null) return;
      var args = pending;
      pending = null;
      busy = true;
      invoke(name, args).catch(noop).then(function () { busy = false; send(); });
    }
    return function (args) {
      pending = pending === null ? args : merge(pending, args);
      send();
    };
  }
  // Typed keys go in the order typed; of sizes, the last one counts.
  var writeKeys = oneAtATime("session_write", function (waiting, next) { return { data: waiting.data + next.data }; });
  var resizeSession = oneAtATime("session_resize", function (waiting, next) { return next; });
  function terminal() {
    if (term) return term;
    pane.hidden = false;
    document.body.classList.add("with-pane");
    term = new window.Terminal({
      fontFamily: '"IBM Plex Mono", ui-monospace, monospace',
      fontSize: 13,
      lineHeight: 1.2,
      scrollback: 5000,
      cursorBlink: true,
      theme: { background: "#1d1a16", foreground: "#efe9dd", cursor: "#e1bd78", selectionBackground: "#4c4b48" }
    });
    fitter = new window.FitAddon.FitAddon();
    term.loadAddon(fitter);
    term.open(byId("terminal"));
    // Every key typed in the terminal is the session's (Tab, Escape and
    // Shift+Tab included, which the agents use), but F6, as between a
    // window's panes: it takes the keyboard out to the pane's own buttons,
    // and from there Tab goes on through the page.
    term.attachCustomKeyEventHandler(function (e) {
      if (e.key !== "F6") return true;
      if (e.type === "keydown") {
        e.preventDefault();
        byId("pane-hide").focus();
      }
      return false;
    });
    term.onData(function (data) { writeKeys({ data: data }); });
    term.onResize(function (size) { resizeSession({ cols: size.cols, rows: size.rows }); });
    fitTerminal();
    return term;
  }
  // What had the keyboard when the pane showed, for it to go back to.
  var opener = null;
  function showPane() {
    if (!term || pane.hidden) {
      var had = document.activeElement;
      if (had && had !== document.body && !pane.contains(had)) opener = had;
    }
    terminal();
    if (pane.hidden) {
      pane.hidden = false;
      document.body.classList.add("with-pane");
    }
    fitTerminal();
  }
  window.addEventListener("resize", fitTerminal);
  byId("pane-hide").addEventListener("click", function () {
    var inPane = pane.contains(document.activeElement);
    pane.hidden = true;
    document.body.classList.remove("with-pane");
    // The keyboard leaves with the pane, back to what had it when the pane
    // showed, else to the screen's heading: WebKit keeps it on the hidden
    // button, from where no Tab goes on.
    if (!inPane) return;
    var had = /** @type {HTMLElement} */ (document.activeElement);
    had.blur();
    Page.keepFocus(opener && opener.isConnected ? opener : had);
  });
  byId("pane-link").addEventListener("click", function () { if (signIn) openWeb(signIn); });
  // The sign-in link of the last 40 pieces of output, asked for once the
  // output paused a moment.
  function checkLink() {
    invoke("pane_link", { tail: pieces.join("") }).then(/** @param {PaneLinkReply} links */ function (links) {
      signIn = links && typeof links.sign_in === "string" ? links.sign_in : null;
      byId("pane-link").hidden = !signIn;
    }, noop);
  }
  shell.event.listen("session:data", function (event) {
    var text = typeof event.payload === "string" ? event.payload : "";
    showPane();
    term.write(text);
    pieces.push(text);
    if (pieces.length > 40) pieces.splice(0, pieces.length - 40);
    clearTimeout(linkTimer);
    linkTimer = setTimeout(checkLink, 250);
  });
  shell.event.listen("session:exit", function () {
    showPane();
    term.write("\r\n[session ended]\r\n");
  });
  // The pane for the screens that attach it: shown and fitted, its
  // terminal, and hidden again.
  Page.pane = {
    show: function () { showPane(); return term; },
    fit: fitTerminal,
    hide: function () { byId("pane-hide").click(); }
  };
})();

// ---- the sessions screen and the agent account ---------------------------
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || !Page.pane || !Page.el) return;
  function fill(text, values) {
    return str(text).replace(/\{(\w+)\}/g, function (whole, key) {
      return Object.prototype.hasOwnProperty.call(values, key) ? isolate(values[key]) : whole;
    });
  }
  function later(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }

  // ---- the pane attached to a session -------------------------------------
  // One session at a time: attaching starts a fresh tmux client in the pane
  // (the one before is let go first, so its end is not written over the new
  // screen); detaching lets the client go and leaves the session running;
  // ending asks the daemon to end the session itself.
  var attached = null;   // { name, step }
  var attaching = false;
  var header = document.querySelector("#terminal-pane .pane-header");
  var hideButton = byId("pane-hide");
  var detachButton = button(tx("shell.pane_detach"), "quiet on-dark", function () { detach(); });
  detachButton.id = "pane-detach";
  detachButton.setAttribute("data-tx", "shell.pane_detach");
  var endButton = button(tx("sessions.end_session"), "quiet on-dark", function () { endAttached(); });
  endButton.id = "pane-end";
  endButton.setAttribute("data-tx", "sessions.end_session");
  var nameTag = el("span", "pane-session");
  nameTag.dir = "auto";
  nameTag.id = "pane-session";
  header.insertBefore(nameTag, byId("pane-link"));
  header.insertBefore(detachButton, hideButton);
  header.insertBefore(endButton, hideButton);
  function markPane() {
    var on = !!attached;
    nameTag.textContent = on ? attached.name : "";
    detachButton.hidden = !on;
    endButton.hidden = !on;
    document.body.setAttribute("data-pane-session", on ? attached.name : "");
  }
  markPane();
  // The client of a session that was ended says so last: the pane, which
  // has nothing left to show, goes away after it.
  var hideOnExit = false;
  var noteOnExit = false;
  function writeDetachNote() {
    if (!noteOnExit) return;
    noteOnExit = false;
    if (!attached) Page.pane.show().write("\r\n[" + tx("shell.pane_detached") + "]\r\n");
  }
  window.__FENNICK__.event.listen("session:exit", function () {
    if (hideOnExit && !attached) Page.pane.hide();
    hideOnExit = false;
    writeDetachNote();
  });

  function attach(name, step) {
    if (attaching) return Promise.resolve();
    attaching = true;
    var before = attached ? Page.invoke("session_detach", {}).then(function () { return later(150); }) : Promise.resolve();
    return before.then(function () {
      hideOnExit = false;
      noteOnExit = false;
      var term = Page.pane.show();
      term.reset();
      Page.pane.fit();
      return Page.call("session_open", { program: "tmux", args: ["attach-session", "-t", name],
                                         cols: term.cols, rows: term.rows, workspace: "scratch" });
    }).then(function () {
      attached = { name: name, step: !!step };
      markPane();
      Page.pane.show().focus();
    }, noop).then(function () { attaching = false; });
  }
  function detach() {
    if (!attached) return Promise.resolve();
    attached = null;
    markPane();
    noteOnExit = true;
    return Page.invoke("session_detach", {}).catch(noop).then(function () {
      // The note follows the client's own end; a client that had already
      // ended sends none.
      setTimeout(writeDetachNote, 1500);
      redrawSessions();
    });
  }
  function endAttached() {
    if (!attached) return Promise.resolve();
    var was = attached;
    attached = null;
    hideOnExit = true;
    markPane();
    return Page.invoke("session_detach", {}).catch(noop).then(function () {
      return Page.call(was.step ? "step_end" : "session_end", { name: was.name });
    }).catch(noop).then(function () {
      // The session is gone: the pane has nothing left to show.
      if (!attached) Page.pane.hide();
      return redrawSessions();
    });
  }
  Page.attachSession = attach;

  // ---- the sessions screen ------------------------------------------------
  var screenHost = null;
  var pollTimer = null;
  // `byPoll`: the screen's own poll asks, and an overview the same as the
  // one drawn is left as it is (drawn again, it would be laid out and
  // painted for nothing every few seconds). The overview's `now`, which
  // the screen does not show, changes with every answer.
  var sessionsDrawn = "";
  /** @param {SessionsOverviewReply} answer */
  function drawnKey(answer) {
    if (!answer || typeof answer !== "object") return JSON.stringify(answer);
    var shown = Object.assign({}, answer);
    delete shown.now;
    return JSON.stringify(shown);
  }
  function redrawSessions(byPoll) {
    if (document.body.getAttribute("data-screen") !== "sessions" || !screenHost) return Promise.resolve();
    return Page.invoke("sessions_overview", { locale: systemLocale() }).then(function (answer) {
      var into = screenHost;
      if (!into || document.body.getAttribute("data-screen") !== "sessions") return;
      var key = drawnKey(answer);
      if (byPoll === true && key === sessionsDrawn && into.firstChild) return;
      sessionsDrawn = key;
      // The control the person is on keeps the focus.
      redrawKeepingFocus(into, function () { drawSessions(into, answer); });
    }, noop);
  }
  // The chrome's button asks for the overview; it is drawn in the screen host.
  Page.addScreen("sessions", "shell.sessions_title", function (host, page, args) {
    screenHost = host;
    var first = args && args.answer ? Promise.resolve(args.answer) : Page.invoke("sessions_overview", { locale: systemLocale() });
    return first.then(function (answer) {
      sessionsDrawn = drawnKey(answer);
      drawSessions(host, answer);
      // While the engine cannot run and no session is watched, ask again
      // every five seconds: a sign-in or an install finishing shows by itself.
      // Otherwise every thirty, so that the rows' ages ("just started",
      // "5 min ago") stay true while the screen stays open; an answer whose
      // words are the same is left as drawn.
      var ticks = 0;
      pollTimer = setInterval(function () {
        ticks += 1;
        if (!attached && (!lastCanRun || ticks % 6 === 0)) redrawSessions(true);
      }, 5000);
      // What the watch moves out of the person's own session, its end past
      // its memory ceiling, and a session paused or ended for its keeper
      // show at once.
      var stopFollowing = Page.follow(["own-session-moves-changed", "own-session-memory-ended", "session-keeper-changed",
                                       "dreamer-session-killed"], function () {
        return redrawSessions();
      }, 0, true);
      return function () { clearInterval(pollTimer); stopFollowing(); screenHost = null; };
    });
  });
  // The chrome has the way in; the screens row needs no second button.
  var rowButton = document.querySelector('#screens-nav button[data-screen="sessions"]');
  if (rowButton) rowButton.remove();

  var lastCanRun = false;
  /** @type {Record<string, TextKey>} */
  var STATE_LABELS = { working: "shell.liveness_working", parked: "sessions.badge_waiting_capacity", signed_out: "sessions.badge_needs_sign_in", setup: "sessions.row_setup_detail",
                       keeper_stopped: "sessions.badge_keeper_stopped", ended: "sessions.badge_ended" };
  /** @param {SessionsOverviewReply} o */
  function drawSessions(host, o) {
    o = o && typeof o === "object" ? o : {};
    var engine = o.engine && typeof o.engine === "object" ? o.engine : {};
    lastCanRun = engine.can_run === true;
    host.textContent = "";
    var page = el("section", "sessions");
    page.id = "sessions";
    page.setAttribute("data-what", str(o.what));
    var head = el("header", "screen-head");
    head.appendChild(el("p", "eyebrow", tx("shell.sessions_title")));
    head.appendChild(el("h1", null, tx("sessions.running_heading")));
    page.appendChild(head);

    if (!lastCanRun) page.appendChild(drawEngineBlock(engine));
    if (o.blocked && typeof o.blocked === "object") page.appendChild(drawRoundsBlocked(o.blocked));
    if (o.memory_ended && typeof o.memory_ended === "object") page.appendChild(drawOwnMoves(o.memory_ended, "memory-ended"));
    if (o.moved && typeof o.moved === "object") page.appendChild(drawOwnMoves(o.moved, "own-moves"));
    var rows = Array.isArray(o.rows) ? o.rows : [];
    var list = el("ul", "s-rows");
    rows.forEach(function (r) { list.appendChild(drawRow(r)); });
    if (rows.length) page.appendChild(list);
    else if (o.what === "stopped") page.appendChild(drawStopped(Array.isArray(o.stopped) ? o.stopped : []));
    // Nothing can run: the engine's block above says why.
    else if (o.what !== "cannot") page.appendChild(el("p", "placeholder s-empty", emptyLine(str(o.empty))));
    var start = el("div", "s-start");
    start.appendChild(button(tx("sessions.start_heading"), "primary", function () {
      // While nothing can run, the engine block's reason is said at once and
      // nothing is started; the screen is asked again in case that changed.
      if (!lastCanRun) {
        Page.notice(str(engine.title) || tx("sessions.cannot_title"), "warn");
        redrawSessions();
        return;
      }
      // The new session shows as a row; only a failure is said.
      Page.call("session_start", {}).catch(noop).then(redrawSessions);
    }));
    page.appendChild(start);

    var lower = el("div", "s-lower");
    lower.appendChild(drawEngineRow());
    lower.appendChild(drawAccount());
    page.appendChild(lower);
    var perms = el("section", "panel round-perms");
    perms.id = "round-perms";
    page.appendChild(perms);
    host.appendChild(page);
    if (!window.RoundPerms || !window.RoundPerms.show(perms, Page)) perms.remove();
  }
  // The rows' titles, ages and the empty line are the command's fixed
  // English, part of its reply: the page says them in the person's words,
  // keyed on those texts (a cadence before the age stays the round's name).
  /** @type {Record<string, TextKey>} */
  var ROW_TITLES = { "A session you started": "sessions.row_title_you_started",
                     "It hasn't said which period yet": "sessions.row_title_no_period" };
  var AGE = /^(?:(.+) · )?(just started|started at an unknown time|(\d+) min ago|about an hour ago|(\d+) hours ago|(\d+) days ago)$/;
  /** @param {RegExpExecArray} m */
  function ageWords(m) {
    if (m[2] === "just started") return tx("sessions.elapsed_just_started");
    if (m[2] === "started at an unknown time") return tx("sessions.age_unknown");
    if (m[2] === "about an hour ago") return tx("sessions.age_about_an_hour");
    if (m[3]) return tx("sessions.step_minutes_ago", { count: Number(m[3]) });
    if (m[4]) return tx("sessions.step_hours_ago", { count: Number(m[4]) });
    return tx("sessions.age_days_ago", { count: Number(m[5]) });
  }
  function rowTitle(title) {
    var key = ROW_TITLES[title];
    return key ? tx(key) : title;
  }
  function rowDetail(detail) {
    var m = AGE.exec(detail);
    return m ? (m[1] ? m[1] + " · " : "") + ageWords(m) : detail;
  }
  function emptyLine(text) {
    return !text || text === "Nothing is running right now." ? tx("sessions.nothing_title") : text;
  }
  /** @param {OverviewRow} r */
  function drawRow(r) {
    var li = el("li", "s-row state-" + str(r.state));
    li.setAttribute("data-name", str(r.name));
    var words = el("div", "s-words");
    words.appendChild(el("strong", "s-title", rowTitle(str(r.title))));
    // An ended row says how it ended and by when, in the person's words.
    var ended = r.state === "ended";
    var by = ended && r.ended_at && Page.stampText ? Page.stampText(str(r.ended_at)) : "";
    if (r.detail) words.appendChild(el("span", "s-detail", ended ? str(r.detail) + (by ? " · " + by : "") : rowDetail(str(r.detail))));
    if (r.why) words.appendChild(el("span", "s-why", str(r.why)));
    li.appendChild(words);
    li.appendChild(el("span", "chip s-state", STATE_LABELS[r.state] ? tx(STATE_LABELS[r.state]) : str(r.state)));
    // Nothing of it runs to open or end.
    if (ended) return li;
    var acts = el("div", "s-actions");
    var step = r.kind === "step";
    acts.appendChild(button(tx("sessions.open_here"), "quiet s-watch", function () { attach(str(r.name), step); }));
    if (!step) {
      acts.appendChild(button(tx("sessions.open_in_terminal"), "quiet s-window", function () {
        Page.call("session_terminal", { name: str(r.name) }).catch(noop);
      }));
    }
    acts.appendChild(button(tx("sessions.end_session"), "quiet s-end", function () {
      var ending = attached && attached.name === r.name ? endAttached() :
        Page.call(step ? "step_end" : "session_end", { name: str(r.name) }).catch(noop);
      Promise.resolve(ending).then(redrawSessions);
    }));
    li.appendChild(acts);
    return li;
  }
  function drawStopped(stopped) {
    var box = el("div", "s-stopped");
    stopped.forEach(function (s) {
      var row = el("div", "panel s-stalled");
      row.setAttribute("data-period", str(s.period));
      row.appendChild(el("h3", null, str(s.title)));
      (Array.isArray(s.attempts) ? s.attempts : []).forEach(function (a, n) {
        if (Array.isArray(a)) row.appendChild(el("p", "hint", fill(tx("sessions.attempt_line"), { count: n + 1, total: s.attempts.length }) + " · " + str(a[0]) + " → " + str(a[1])));
      });
      row.appendChild(button(str(s.open_label), "quiet", function () {
        document.body.setAttribute("data-period", str(s.period));
        if (document.querySelector('#screens-nav button[data-screen="books"]')) Page.openScreen("books", { books: s.books || "", period: str(s.period) });
      }));
      box.appendChild(row);
    });
    return box;
  }

  // The engine cannot run: what blocks it, and its step in the pane. The
  // step session lives as long as its line; the pane follows it and lets it
  // go once it is gone.
  /** @param {EngineHealth} engine */
  function drawEngineBlock(engine) {
    var box = el("section", "panel s-engine-blocked");
    box.setAttribute("data-status", str(engine.status));
    box.appendChild(el("h3", null, str(engine.title) || tx("sessions.cannot_title")));
    box.appendChild(el("p", "hint", tx("sessions.engine_blocked_body")));
    if (engine.line) box.appendChild(el("code", "s-line", str(engine.line)));
    if (engine.step && engine.run_line) {
      box.appendChild(button(tx("sessions.engine_blocked_action"), "primary", function () {
        runStep(str(engine.step), str(engine.run_line)).catch(function (error) {
          Page.notice(tx("shell.step_could_not_start", { error: String(error) }), "warn");
        });
      }));
    }
    return box;
  }
  // A folder no round starts for: which, and what the person can do.
  /** @param {RoundsBlocked} blocked */
  function drawRoundsBlocked(blocked) {
    var box = el("section", "panel s-rounds-blocked");
    box.id = "rounds-blocked";
    box.appendChild(el("h3", null, str(blocked.title)));
    box.appendChild(el("code", "s-line", str(blocked.folder)));
    box.appendChild(el("p", "hint", str(blocked.fix)));
    return box;
  }
  /**
   * @param {OwnSessionMoves} moved
   * @param {string} id
   */
  function drawOwnMoves(moved, id) {
    var box = el("section", "panel s-own-moves");
    box.id = id;
    box.appendChild(el("h3", null, str(moved.title)));
    var list = el("ul", "s-moved");
    // Each move the person may put back has its button here, in every
    // program: most have no Processing screen. A refusal (one that waits
    // while an agent writes the notes directly) is told by the call itself.
    if (Array.isArray(moved.entries)) moved.entries.forEach(function (entry) {
      var item = el("li");
      item.appendChild(el("span", "s-moved-line", str(entry.line)));
      if (entry.can_put_back) item.appendChild(button(tx("shell.spoken_put_back"), "quiet s-put-back", function () {
        Page.call("sessions_put_back", { path: str(entry.moved_to) }).then(function () {
          Page.notice(tx("shell.spoken_put_back_done", { path: str(entry.path) }), "quiet");
          redrawSessions();
        }, noop);
      }));
      list.appendChild(item);
    });
    else (Array.isArray(moved.lines) ? moved.lines : []).forEach(function (line) { list.appendChild(el("li", null, str(line))); });
    box.appendChild(list);
    box.appendChild(el("p", "hint", str(moved.hint)));
    return box;
  }
  var stepTimer = null;
  function runStep(name, line, whenAlive) {
    // The step's session is named for this vault; the pane attaches to
    // the name the command answers.
    return Page.invoke("step_start", { name: name, line: line, workspace: "scratch" }).then(function (session) {
      if (typeof session === "string" && session) name = session;
      return attach(name, true);
    }).then(function () {
      clearInterval(stepTimer);
      stepTimer = setInterval(function () {
        Page.invoke("step_alive", { name: name }).then(function (alive) {
          var done = alive !== true || (whenAlive && whenAlive());
          if (!done) return;
          clearInterval(stepTimer);
          if (alive === true) Page.invoke("step_end", { name: name }).catch(noop);
          if (attached && attached.name === name) detach();
          else redrawSessions();
        }, noop);
      }, 3000);
    });
  }

  // The engine row: what sessions run on, and the sheet that changes it.
  var lastOutcome = null;
  function drawEngineRow() {
    var box = el("section", "panel s-engine");
    box.id = "engine-row";
    box.appendChild(el("h3", null, tx("sessions.engine_row_heading")));
    Page.invoke("engine_change_sheet", { picked: null, locale: systemLocale() }).then(function (sheet) {
      sheet = sheet || {};
      box.setAttribute("data-current", str(sheet.current));
      var line = el("p", "s-engine-title");
      line.appendChild(el("strong", null, str(sheet.current_title)));
      line.appendChild(el("span", "chip", tx("sessions.engine_current_badge")));
      box.appendChild(line);
      if (lastOutcome) box.appendChild(drawOutcome(lastOutcome));
      if (sheet.floor) box.appendChild(el("p", "hint", str(sheet.floor)));
      box.appendChild(button(str(sheet.row_action), "quiet s-change", function () { openSheet(null); }));
    }, function (error) { box.appendChild(el("p", "hint", String(error))); });
    return box;
  }
  /** @param {EngineChangeVerdict} o */
  function drawOutcome(o) {
    var box = el("div", "s-outcome outcome-" + str(o.outcome));
    box.setAttribute("data-outcome", str(o.outcome));
    if (o.outcome === "failed") {
      box.appendChild(el("strong", null, str(o.failure_title)));
      box.appendChild(el("p", null, str(o.failure_body)));
      box.appendChild(button(str(o.put_back), "primary s-put-back", function () { applyEngine(str(o.previous)); }));
    } else {
      box.appendChild(el("p", null, str(o.detail)));
      if (o.outcome === "checking") {
        box.appendChild(button(tx("sessions.engine_check_again"), "quiet", function () {
          Page.call("engine_check", { previous: str(o.previous), locale: systemLocale() }).then(function (again) {
            lastOutcome = again;
            redrawSessions();
          }, noop);
        }));
      }
    }
    return box;
  }
  function applyEngine(backend) {
    return Page.call("engine_change_apply", { backend: backend, locale: systemLocale() }).then(function (outcome) {
      lastOutcome = outcome;
      return redrawSessions();
    }, noop);
  }
  function openSheet(picked) {
    return Page.invoke("engine_change_sheet", { picked: picked, locale: systemLocale() }).then(function (s) {
      s = s || {};
      var dialog = byId("sheet-dialog");
      var content = byId("sheet-dialog-content");
      var actions = byId("sheet-dialog-actions");
      dialog.classList.add("engine-sheet");
      byId("sheet-dialog-title").textContent = tx("sessions.engine_sheet_title");
      content.textContent = "";
      actions.textContent = "";
      content.appendChild(el("p", "hint", tx("sessions.engine_sheet_subtitle")));
      var current = el("div", "engine-option current");
      current.appendChild(el("strong", null, str(s.current_title)));
      current.appendChild(el("span", "chip", tx("sessions.engine_current_badge")));
      content.appendChild(current);
      (Array.isArray(s.alternatives) ? s.alternatives : []).forEach(function (a) {
        var option = el("button", "engine-option" + (a.picked ? " picked" : ""));
        option.type = "button";
        option.setAttribute("data-backend", str(a.backend));
        option.setAttribute("aria-pressed", a.picked ? "true" : "false");
        option.appendChild(el("strong", null, str(a.title)));
        option.appendChild(el("span", "engine-blurb", str(a.blurb)));
        if (a.cost) option.appendChild(el("span", "engine-cost", str(a.cost)));
        option.addEventListener("click", function () { openSheet(str(a.backend)); });
        content.appendChild(option);
      });
      content.appendChild(el("p", "engine-reassure", str(s.reassurance)));
      if (s.floor) content.appendChild(el("p", "hint", str(s.floor)));
      actions.appendChild(button(tx("sessions.engine_cancel"), "quiet", function () { dialog.close(); }));
      var confirm = button(str(s.confirm), "primary engine-confirm", function () {
        dialog.close();
        applyEngine(picked);
      });
      confirm.disabled = s.confirm_enabled !== true || !picked;
      actions.appendChild(confirm);
      if (!dialog.open) dialog.showModal();
    }, function (error) { Page.notice(String(error), "warn"); });
  }
  byId("sheet-dialog").addEventListener("close", function () { byId("sheet-dialog").classList.remove("engine-sheet"); });

  // The agent's account: who it is signed in as, and signing in with
  // another account as a step in the pane, watched until it is signed in.
  var accountNote = null;
  function drawAccount() {
    var box = el("section", "panel s-account");
    box.id = "agent-account";
    Page.invoke("claude_account", { locale: systemLocale() }).then(function (a) {
      a = a || {};
      box.setAttribute("data-signed-in", String(a.signed_in));
      box.appendChild(el("h3", null, str(a.heading)));
      if (a.line) box.appendChild(el("p", "s-account-line", str(a.line)));
      if (a.hint) box.appendChild(el("p", "hint", str(a.hint)));
      if (accountNote) box.appendChild(el("p", "s-account-note", accountNote));
      box.appendChild(button(str(a.action), "quiet s-switch", function () { switchAccount(a); }));
    }, function (error) { box.appendChild(el("p", "hint", String(error))); });
    return box;
  }
  function switchAccount(a) {
    var step = str(a.step);
    return Page.invoke("step_end", { name: step }).catch(noop).then(function () {
      return a.signed_in === false ? null : Page.invoke("claude_sign_out", {});
    }).then(function (out) {
      if (out && out.ok === false) throw str(out.error) || "the sign-out was refused";
      return later(2000);
    }).then(function () {
      var signedIn = false;
      accountNote = str(a.link_note) + " " + str(a.started);
      var watch = setInterval(function () {
        Page.invoke("claude_account", { locale: systemLocale() }).then(function (now) {
          if (now && now.signed_in === true) { signedIn = true; clearInterval(watch); accountNote = null; }
        }, noop);
      }, 3000);
      return runStep(step, str(a.run_line), function () { return signedIn; }).then(redrawSessions, function (error) {
        clearInterval(watch);
        throw error;
      });
    }).catch(function (error) {
      Page.notice(fill(str(a.failed), { why: String(error) }), "warn");
    });
  }
})();
