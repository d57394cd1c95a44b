// Starts the page: checks the shell's page global, draws the first screen
// from `stage`, keeps the status line and the first screen current from the
// daemon's progress relay, shows the daemon and consent banners and the
// close notice, and holds the one registry of screens: every screen of the
// page, whichever script draws it, is added with `Page.addScreen` and shown
// with `Page.openScreen`. Everything the page shows comes from the
// application's commands. The screens of each family follow this file in
// app.js, each in a function of its own.
(function () {
  "use strict";
  var shell = window.__FENNICK__;
  var letter = document.getElementById("letter");
  if (!shell || !shell.core || !shell.event || typeof shell.core.invoke !== "function" ||
      typeof shell.event.listen !== "function") {
    document.getElementById("first-run-root").hidden = true;
    document.getElementById("sheet").hidden = false;
    var field = document.createElement("p");
    field.className = "error-field";
    field.id = "missing-global";
    field.textContent = "This page runs inside the Tallyfern application only: the application's page object is missing.";
    letter.appendChild(field);
    return;
  }
  var core = shell.core;
  // A command's answer. Its failure reaches the screens in the person's
  // words where the application knows what went wrong (see `errorText`).
  /** @type {Invoke} */
  function invoke(name, args) {
    var answer;
    try {
      answer = Promise.resolve(core.invoke(name, args || {}));
    } catch (error) {
      answer = Promise.reject(error);
    }
    return answer.catch(function (error) {
      var said = errorText(error);
      throw said === String(error) ? error : said;
    });
  }

  // A short line over the page, in the quiet tone or the warning one: it
  // lies above the page rather than pushing it down, so nothing moves under
  // the pointer when it comes or goes; a click puts it away.
  var noticeTimer = null;
  function notice(text, tone) {
    var box = byId("notice");
    box.className = "notice " + (tone || "quiet");
    // A second line is the command's own words under the person's line.
    var lines = String(text).split("\n");
    box.textContent = "";
    box.appendChild(el("span", "notice-line", lines[0]));
    if (lines.length > 1) {
      box.appendChild(el("br"));
      box.appendChild(el("span", "notice-detail", lines.slice(1).join(" "))).dir = "auto";
    }
    box.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(function () { box.hidden = true; }, 8000);
  }
  byId("notice").addEventListener("click", function () {
    clearTimeout(noticeTimer);
    byId("notice").hidden = true;
  });
  // A failure as the person reads it: a system error's own words (English,
  // "… (os error 28)") and the application's own failures to find, reach or
  // start its helper become the message table's text of what to do, in the
  // window's language. A system error's words are the page's words alone:
  // the window's log keeps the command's own text ("config.json: …"). A
  // start's that names the log stays on the line below it.
  var SYSTEM_ERRORS = { 28: "error_disk_full", 122: "error_disk_full", 13: "error_no_access", 1: "error_no_access",
                        30: "error_no_access", 2: "error_missing" };
  /** @type {Array<[RegExp, string, boolean]>} */
  var LINK_ERRORS = [
    [/ is missing\. This installation is damaged/, "error_install_damaged", false],
    [/: Connection Failed: |^no daemon port file$/, "error_daemon_unreachable", false],
    [/: status code 5\d\d$|^the daemon's .*reply did not (parse|read)|^response too big for into_string$/, "error_daemon_failed", false],
    [/^the daemon (stopped as it started \(|did not answer within \d+s — its log is in )/, "error_daemon_failed", true],
  ];
  // The program's fixed sentences (FIXED_SENTENCES, written from its own
  // constants), whole, by the page's key for each: the text of that key.
  /** @param {Array<keyof typeof FIXED_SENTENCES>} keys @returns {Object<string, string>} */
  function sentencesByText(keys) {
    /** @type {Object<string, string>} */
    var out = {};
    keys.forEach(function (key) { out[FIXED_SENTENCES[key]] = key; });
    return out;
  }
  // Failures the window's commands give in fixed words of their own (kept
  // so in their replies).
  var FIXED_FAILURES = sentencesByText(["areas_workspace_own_window", "answer_card_answered_elsewhere",
                                        "answer_card_vault_moved", "answer_card_not_raised_here"]);
  // The daemon's fixed words of its index being rebuilt, whole, and of the
  // disk under the index, by their fixed opening with the place and sizes
  // they name: the page's text for each.
  var INDEX_TEXTS = sentencesByText(["index_damaged", "index_being_rebuilt"]);
  /** @type {Array<[RegExp, string]>} */
  var INDEX_DISK_TEXTS = [
    [/^The disk holding (.+) is full: (\S+ \S+) is free, and the daemon needs at least (\S+ \S+) to rebuild the vault's index\./, "index_disk_full"],
    [/^The disk holding (.+) reported read errors while the vault's index was read:/, "index_read_errors"],
  ];
  /** @param {string} text @returns {string | null} */
  function indexWords(text) {
    var key = Object.prototype.hasOwnProperty.call(INDEX_TEXTS, text) ? INDEX_TEXTS[text] : null;
    var whole = "shell." + key;
    if (key) return txHas(whole) ? tx(whole) : null;
    for (var i = 0; i < INDEX_DISK_TEXTS.length; i++) {
      var m = INDEX_DISK_TEXTS[i][0].exec(text);
      var ref = "shell." + INDEX_DISK_TEXTS[i][1];
      if (!m || !txHas(ref)) continue;
      // The daemon rounded its figures already (the free down, the needed
      // up); said again in the person's units they keep that way.
      return tx(ref, { path: isolate(m[1]), free: m[2] ? roomWords(roomBytes(m[2]), Math.floor) : "",
                       needed: m[3] ? roomWords(roomBytes(m[3]), Math.ceil) : "" });
    }
    return null;
  }
  function errorText(error) {
    var refusal = refusalOf(error);
    if (refusal !== null) return refusal;
    // The page's own link to the program failed (a served page whose
    // program is away, a reply cut off): the program's commands fail with
    // their words, never with an exception, whose text is no sentence.
    if (error instanceof Error) {
      console.warn(String(error));
      return tx("shell.status_not_connected");
    }
    var text = String(error);
    if (text.indexOf("\n") >= 0) return text;  // told already
    var index = indexWords(text);
    if (index !== null) return index;
    var key = Object.prototype.hasOwnProperty.call(FIXED_FAILURES, text) ? FIXED_FAILURES[text] : null;
    var raw = /\(os error (\d+)\)/.exec(text);
    var detail = false;
    if (raw) key = SYSTEM_ERRORS[raw[1]] || "error_system";
    for (var i = 0; !key && i < LINK_ERRORS.length; i++) {
      if (LINK_ERRORS[i][0].test(text)) { key = LINK_ERRORS[i][1]; detail = LINK_ERRORS[i][2]; }
    }
    var ref = "shell." + key;
    if (!key || !txHas(ref)) return text;
    console.warn(text);
    return detail ? tx(ref) + "\n" + text : tx(ref);
  }
  // The words of a reply that refuses: an object whose `ok` is false (the
  // page's own words for its `refused` reason where the table has them, else
  // its `error`, `message` or `reason`), or such an object handed on as its
  // JSON text, as the daemon wrote it; null for any other reply.
  var appName = "Tallyfern";  // the edition's, once the stage's facts name it
  function refusalOf(answer) {
    var reply = answer;
    if (typeof answer === "string" && /^\s*\{/.test(answer)) {
      try { reply = JSON.parse(answer); } catch (e) { return null; }
    }
    if (!reply || typeof reply !== "object" || reply.ok !== false) return null;
    var reason = typeof reply.refused === "string" ? "shell.refused_" + reply.refused.replace(/[^a-z0-9]+/gi, "_") : "";
    if (reason && txHas(reason)) {
      console.warn(String(reply.error || reply.refused));
      return tx(reason, { app: appName });
    }
    var why = [reply.error, reply.message, reply.reason].filter(function (w) { return typeof w === "string" && w.trim(); })[0];
    return why ? indexWords(why) || why : tx("shell.command_refused");
  }
  // A command the person asked for: a reply that refuses is its failure, so
  // that nothing reads a refusal as done; a failure is shown (as `tell`
  // words it), then passed on.
  /** @param {(error: unknown) => string} tell @returns {Invoke} */
  function told(tell) {
    return /** @type {Invoke} */ (function (name, args) {
      var pressed = /** @type {HTMLButtonElement | null} */ (document.activeElement);
      return invoke(name, args).then(function (answer) {
        var refused = refusalOf(answer);
        if (refused !== null) throw refused;
        return answer;
      }).catch(function (error) {
        notice(tell(error), "warn");
        keepFocus(pressed);
        throw error;
      });
    });
  }
  // After a refusal of something pressed, the focus is where the person
  // pressed, once what the press held back (a button waiting) is given back,
  // or else on the heading of the screen on show: never left on the page's
  // body. A call nothing had the focus for moves nothing.
  function keepFocus(pressed) {
    if (!pressed || pressed === document.body) return;
    setTimeout(function () {
      var now = document.activeElement;
      if (now && now !== document.body) return;
      if (pressed.isConnected && !pressed.disabled) {
        pressed.focus();
        if (document.activeElement === pressed) return;
      }
      var heading = /** @type {HTMLElement | null} */ (document.querySelector("#main h1, #main h2, #main .q-summary") || byId("main"));
      if (!heading) return;
      if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
      heading.focus();
    }, 0);
  }
  var call = told(errorText);
  // A press on a card answered by a refusal: the window's texts for a card
  // changed, answered first or faulty, and a system error or the daemon's
  // absence as `errorText` tells them, reach the person; a card the person
  // answered in another window, a vault that moved, or a card that claims
  // to grant what this computer never asked, which the commands
  // tell with fixed texts of their own (FIXED_FAILURES; the time of that
  // answer on the line after), in the page's words for them; a card no
  // longer open, which the commands tell with their fixed text ("no open
  // card with slug …", or the daemon's "no card with slug …"), is told in
  // the words of `gone` (what did not happen: "answer_card_gone" unless
  // given); any other words (the daemon's or the window's own, in English,
  // naming slugs) are the page's general text `fallback` ("answer_not_taken"
  // unless given), the words themselves going to the log.
  var PRESS_REFUSALS = ["answer_card_gone", "answer_card_changed", "answer_card_answered", "answer_card_faulty",
    "answer_card_answered_by_you", "answer_card_dismissed_by_you", "answer_card_dismissed_by_agent",
    "answer_card_dismissed_by_agent_no_reason", "answer_card_busy", "answer_card_vault_moved",
    "answer_card_not_raised_here", "answer_not_taken",
    "command_refused"]
    .concat(Object.keys(SYSTEM_ERRORS).map(function (n) { return SYSTEM_ERRORS[n]; }))
    .concat(LINK_ERRORS.map(function (pair) { return pair[1]; }));
  var CARD_GONE = ["no open card with slug ", "no card with slug "];
  // A time the window gives (UTC, RFC 3339) as the person reads a date and
  // time in their language; the text itself when it reads as none.
  /** @param {string} stamp */
  function stampText(stamp) {
    var at = Date.parse(stamp);
    if (isNaN(at)) return stamp;
    try {
      return new Intl.DateTimeFormat(pageWords.locale, { dateStyle: "medium", timeStyle: "short" }).format(new Date(at));
    } catch (e) { return new Date(at).toLocaleString(); }
  }
  /** @param {unknown} error @param {string} [fallback] @param {string} [gone] */
  function pressRefusalText(error, fallback, gone) {
    var said = errorText(error);
    var first = said.split("\n")[0];
    var fixed = Object.prototype.hasOwnProperty.call(FIXED_FAILURES, first) ? "shell." + FIXED_FAILURES[first] : "";
    if (fixed && txHas(fixed)) {
      console.warn(said);
      return tx(fixed, { time: stampText(said.slice(first.length + 1)) });
    }
    for (var g = 0; g < CARD_GONE.length; g++) {
      if (first.indexOf(CARD_GONE[g]) === 0) {
        console.warn(said);
        return tx(txKey("shell", gone || "answer_card_gone"));
      }
    }
    for (var i = 0; i < PRESS_REFUSALS.length; i++) {
      var ref = "shell." + PRESS_REFUSALS[i];
      if (txHas(ref) && first === tx(ref)) return said;
    }
    console.warn(said);
    return tx(txKey("shell", fallback || "answer_not_taken"));
  }
  // `call` for a press on a card: a refusal is told as `pressRefusalText`
  // tells it, a card no longer open in the words of what the command did
  // not do.
  /** @type {Object<string, string>} */
  var GONE_WORDS = { send_back_question: "send_back_card_gone" };
  var pressCall = /** @type {Invoke} */ (function (name, args) {
    return told(function (error) { return pressRefusalText(error, undefined, GONE_WORDS[name]); })(name, args);
  });

  // The `shell_words` answer: the page's texts (see `tx`), and what the
  // screens read beside them (`_session_keys`, `_app`, `a._max_bytes`).
  // `word(key)` is a text of the group `shell`, or of `sessions` ("s."),
  // `firstrun` ("f.") or `app` ("a.").
  var words = {};
  /** @type {Record<string, TextGroup>} */
  var PREFIXES = { "s.": "sessions", "f.": "firstrun", "a.": "app" };
  function word(key) {
    key = String(key);
    var group = PREFIXES[key.slice(0, 2)];
    return group ? tx(txKey(group, key.slice(2))) : tx(txKey("shell", key));
  }
  // Asks for the texts again (after the person chose a language) and fills
  // the page's own marked elements with them.
  var consentAsked = Promise.resolve();
  function askWords() {
    return invoke("shell_words", { locale: systemLocale() }).then(function (answer) {
      if (!answer || typeof answer !== "object") return;
      var spoke = words && words._locale;
      words = answer;
      Page.words = answer;
      setWords(answer);
      // The chrome's period label is the stepper's text: ask it again in
      // the new language.
      var period = document.body.getAttribute("data-period");
      if (period) drawStepper(period);
      // The acceptance banner's words are the daemon's answer in the
      // language asked for: ask again rather than wait for the next poll.
      // Asked so, the daemon also asks its consent card again in the
      // language chosen (`consentAsked` is answered once it has).
      consentAsked = askConsentBanner();
      // The first run's brief is the daemon's answer in the language it was
      // asked in: asked and drawn again in the new one (what is typed in its
      // box stays with the drafts and comes back).
      if (spoke && spoke !== answer._locale && briefShown && briefFacts) showBrief(briefFacts);
      // The status line (and Start, when it shows) is drawn from the stage's
      // facts in the words of its time: drawn again now, on any screen, not
      // at the next poll.
      refresh();
    }, noop);
  }
  // A web link opens in the person's browser. The window's own shell hands
  // it to the system; a page served to a browser is in one already (and the
  // program serving it may have no display to open another on), so it
  // opens there in a tab of its own.
  var inBrowser = !inOwnWindow();
  function openWeb(url) {
    var link = String(url);
    if (inBrowser && /^https?:\/\//i.test(link)) {
      window.open(link, "_blank", "noopener,noreferrer");
      return Promise.resolve();
    }
    return call("review_open_web", { url: link }).catch(noop);
  }

  // What the screens of the page share; the screen registry adds its part
  // below. A chrome button asks its command and, when a screen of that name
  // was added, opens it with the answer (`args.answer`). A sheet of that
  // name ("sheet/<name>" in the registry) opens over the screen on show
  // instead, with the answer, the arguments asked with (`args.asked`), the
  // opener's own extras (`args.extra`) and the element that had the focus
  // (`args.extra.opener`), to which the focus goes back when it closes.
  var Page = {
    invoke: invoke,
    call: call,
    pressCall: pressCall,
    pressRefusalText: pressRefusalText,
    refusalOf: refusalOf,
    notice: notice,
    keepFocus: keepFocus,
    errorText: errorText,
    word: word,
    askWords: askWords,
    languageStored: function (locale) { storedLocale = String(locale); },
    words: words,
    openWeb: openWeb,
    show: function (name, command, args, extra) {
      var opener = document.activeElement;
      return call(command, args).then(/** @param {unknown} answer */ function (answer) {
        var sheet = screenOf("sheet/" + name);
        if (sheet) sheet(null, Page, { answer: answer, asked: args || {}, extra: Object.assign({ opener: opener }, extra || {}) });
        else if (screenOf(name)) openScreen(name, { answer: answer });
        return answer;
      }, noop);
    }
  };
  window.Page = Page;

  // ---- first screen and status ----------------------------------------
  var status = byId("status");
  var root = byId("first-run-root");
  var refreshing = false;
  // A folder that is not made yet opens on the first run's brief, drawn
  // once; its button makes the folder and goes on to the setup screen.
  var briefShown = false;
  // The application holds back what must not interrupt the first run (the
  // update checks, the consent banner) while its screens are on show.
  var firstRunShown = null;
  function tellFirstRun(showing) {
    if (showing === firstRunShown) return;
    firstRunShown = showing;
    invoke("first_run_on_screen", { showing: showing }).catch(noop);
  }
  /** @param {FirstRunFacts} facts */
  var briefFacts = null;
  function showBrief(facts) {
    briefShown = true;
    briefFacts = facts;
    if (document.body.getAttribute("data-screen") === "start") tellFirstRun(true);
    var brief = byId("brief-host");
    invoke("first_run_brief", { locale: systemLocale() }).then(function (answer) {
      brief.hidden = document.body.getAttribute("data-screen") !== "start";
      window.FirstRun.show(brief, "brief", Page, { brief: answer || {}, facts: facts, onMade: function () {
        briefShown = false;
        brief.hidden = true;
        refresh();
        Page.openScreen("setup");
      } });
    }, noop);
  }
  // A first run that was quit, killed or restarted after the first answer
  // and before the hand-over opens on its setup screen again, with the
  // answer the setup card kept.
  function resumeFirstRun(facts) {
    if (!facts.vault_is_ours || facts.first_run_done || facts.setup_skipped) return;
    if (!facts.setup_answer && !facts.setup_waits_on_recording) return;
    if (document.body.getAttribute("data-screen") !== "start" || !window.FirstRun) return;
    window.FirstRun.resume(facts);
    openScreen("setup");
  }
  // How often the daemon was seen answering again after it was away (or on
  // another port): changes it made meanwhile may have gone untold, so a
  // screen that follows its changes asks again once after each return.
  var daemonSeenAt;
  Page.daemonReturns = 0;
  /** @param {FirstRunFacts} facts */
  function noteDaemon(facts) {
    var now = facts.daemon_ok ? String(facts.daemon_port) : null;
    if (now !== null && daemonSeenAt !== undefined && now !== daemonSeenAt) Page.daemonReturns += 1;
    daemonSeenAt = now;
  }
  // The folder's state of the last facts: a folder that became unusable
  // (gone, read-only, full, not the app's) brings the first screen, which
  // says so, forward once; a full disk that has room again goes on with the
  // first run.
  var vaultState = null;
  var firstDraftDropped = false;
  // The choice of language stored in the settings, as the last facts said
  // it (undefined before the first). One stored elsewhere (the terminal, a
  // tool, another window) is spoken as the page's own language step speaks
  // its choice: the words asked for again and the screen on show drawn anew
  // in them. The page's own choice is noted as it is made (`languageStored`),
  // so that it is not taken up a second time.
  var storedLocale;
  /** @param {FirstRunFacts} facts */
  function noteLocale(facts) {
    if (!("locale" in facts)) return;
    var locale = typeof facts.locale === "string" ? facts.locale : null;
    var was = storedLocale;
    storedLocale = locale;
    if (was !== undefined && was !== locale) speakStoredLanguage();
  }
  function speakStoredLanguage() {
    var name = String(document.body.getAttribute("data-screen"));
    var entry = pageScreens[name];
    // A screen that keeps its drawing for the person's return keeps it in
    // the words it was drawn in: it is left before they change.
    if (entry && entry.place === null) leaveScreen();
    // The screen is drawn anew once the daemon has asked its consent card
    // again in the new language, so that a card it shows is in it too,
    // not only from its next read.
    return askWords().then(function () { return consentAsked; }).then(function () {
      if (!entry || String(document.body.getAttribute("data-screen")) !== name) return;
      // The first screen is drawn from the facts in the words in force
      // (`refresh`); the setup screen asks its own parts again, so that its
      // checks are not run anew; any other screen is opened again as it was.
      if (entry.place === "first-run") {
        if (window.FirstRun && window.FirstRun.languageStored) window.FirstRun.languageStored(Page);
      } else if (entry.place === null) {
        openScreen(name, shownArgs);
      }
    });
  }
  /** @param {FirstRunFacts} facts */
  function showFacts(facts) {
    noteDaemon(facts);
    noteLocale(facts);
    var state = window.FirstScreen.stateOf(facts);
    var was = vaultState;
    vaultState = state;
    setOnce(document.body, "data-vault-state", state);
    var problem = window.FirstScreen.isProblem(facts);
    var on = document.body.getAttribute("data-screen");
    // The setup screen tells the folder's state over itself, and takes up
    // its checks again once the folder can be used; any other screen gives
    // way to the first screen, which says it.
    var wasProblem = was !== null && window.FirstScreen.isProblem({ vault_state: was });
    if (on === "setup") {
      if ((problem || wasProblem) && state !== was) openScreen("setup");
    } else if (problem && state !== was && on !== "start") {
      openScreen("start");
    }
    if (document.body.getAttribute("data-screen") === "start") window.FirstScreen.draw(root, facts);
    // The first run's brief: over a folder not made yet or not finished,
    // and over a full disk under one not made (the answer can be typed
    // meanwhile); never over a folder it may not write, nor over one the
    // first run made, whatever its disk says.
    // The folder is made as the question shows, so a first run quit or
    // killed while its question waited finds it ready with the card still
    // open: the question shows again over it until the card is answered or
    // passed over.
    var questionWaits = state === "ready" && facts.vault_is_ours === true && !facts.first_run_done &&
                        facts.setup_asked === true && !facts.setup_answered && !facts.setup_skipped &&
                        !facts.setup_waits_on_recording;
    var briefFits = state === "absent" || state === "unfinished" || questionWaits ||
                    (state === "out_of_space" && !facts.first_run_done && facts.vault_made !== true);
    if (briefFits && !briefShown) showBrief(facts);
    // A question answered or passed over meanwhile (from the terminal, while
    // the window was away) leaves its typed answer no box to come back to:
    // kept, the close dialog would count it for ever.
    if ((facts.setup_answered || facts.setup_skipped || facts.first_run_done) && !firstDraftDropped && Page.drafts) {
      firstDraftDropped = true;
      Page.drafts.read.then(function () { Page.drafts.setFirst(""); });
    }
    if (!briefFits && briefShown && state !== "ready") {
      briefShown = false;
      byId("brief-host").hidden = true;
    }
    if (was === "out_of_space" && briefFits && state !== "out_of_space" && window.FirstRun && window.FirstRun.roomBack) window.FirstRun.roomBack();
    // While the brief shows, its question is a card in the folder: an
    // answer written there from elsewhere moves it on.
    if (briefShown && window.FirstRun && window.FirstRun.briefFacts) window.FirstRun.briefFacts(facts);
    if (!briefShown) startWhenReady(facts);
    // Gone while agent sessions ran that only its watch held: they are
    // paused until it runs again, and the person is told so.
    var away = problem ? tx("shell.start_folder_problem", { app: facts.app_name || "Tallyfern" })
      : facts.sessions_wait ? tx("shell.status_sessions_wait")
      : tx("shell.status_not_connected");
    // Where nothing here can judge what agents write, they only read the
    // notes: said while the daemon answers.
    var reading = facts.agents_read_only ? tx("shell.status_agents_read_only", { port: String(facts.daemon_port) })
      : tx("shell.status_reading", { port: String(facts.daemon_port) });
    showStatus("status " + (facts.daemon_ok && !problem ? "ok" : "away"),
               facts.daemon_ok && !problem ? reading : away, null);
    setOnce(document.body, "data-daemon", facts.daemon_ok ? "answering" : "away");
    if (facts.app_name) appName = String(facts.app_name);
    if (facts.app_name) setOnce(document.documentElement, "data-brand", String(facts.app_name).toLowerCase());
    // The window names its vault, so that two vaults' windows are told apart.
    if (facts.window_title && document.title !== String(facts.window_title)) document.title = String(facts.window_title);
  }
  // The stage is read every few seconds and mostly says the same: what is
  // unchanged is left as it is, so that an idle window is not laid out,
  // painted and retitled anew for nothing.
  function setOnce(node, name, value) {
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  }
  function showStatus(className, text, dir) {
    if (status.className !== className) status.className = className;
    if (status.textContent !== text) status.textContent = text;
    if (dir !== null) status.dir = dir;
  }
  function refresh() {
    if (refreshing) return Promise.resolve();
    refreshing = true;
    return invoke("stage", {}).then(showFacts, function (error) {
      noteDaemon({ daemon_ok: false });
      showStatus("status away", errorText(error), "auto");
    }).then(function () { refreshing = false; });
  }

  // ---- banners --------------------------------------------------------------
  // The banners, and the notice on its line above them, lie over the
  // window's foot: the page keeps room at its end for the most they have
  // taken (never given back, so that a banner going away never shortens the
  // page under a still pointer).
  var footBanners = byId("foot-banners");
  var bannerRoom = 0;
  function fitBannerRoom() {
    var height = Math.ceil(footBanners.getBoundingClientRect().height);
    var style = document.documentElement.style;
    style.setProperty("--banners-now", height + "px");
    if (height > bannerRoom) {
      bannerRoom = height;
      style.setProperty("--banner-room", height + "px");
    }
  }
  if (window.ResizeObserver) new ResizeObserver(fitBannerRoom).observe(footBanners);
  window.addEventListener("resize", fitBannerRoom);
  // Whatever has the keyboard's focus stays clear of what lies over the
  // window's foot (the banners, and the terminal pane under them): the page
  // scrolls it up into the room kept at its end, as a Tab, or a focus the
  // page sets, reaches it. Nothing is laid out anew for it, so nothing
  // moves but by the scroll, which the press guard sees as any other.
  // Gives whether it had to scroll.
  function clearOfFoot(target) {
    if (!target || target === document.body || typeof target.getBoundingClientRect !== "function") return false;
    if (footBanners.contains(target)) return false;
    var foot = footBanners.getBoundingClientRect().top;
    var r = target.getBoundingClientRect();
    if (!r.height || r.bottom <= foot) return false;
    // Never so far that its top leaves the window's top.
    var by = Math.min(Math.ceil(r.bottom - foot) + 12, Math.max(0, Math.floor(r.top)));
    if (by <= 0) return false;
    scrollWindowBy(by);
    return true;
  }
  // The window's page scrolled by `by` pixels down. WebKitGTK at a zoom
  // other than 1 (the desktop's larger text scales the page) draws a
  // relative scroll at a fraction of its length, while the page lays out,
  // takes presses and answers `scrollY` as if it had gone the whole way:
  // what the person sees is not where the page is. A scroll to a place is
  // drawn where it goes.
  function scrollWindowBy(by) {
    window.scrollTo(window.scrollX, window.scrollY + by);
  }
  // The same holds for WebKit's own scroll of the window that brings an
  // element the Tab key reached into view: the page is scrolled there, but
  // drawn short of it, a box below the fold left out of sight under the
  // window's foot. Once the focus has moved, the window is scrolled to the
  // place it holds, which draws it there; a place unchanged moves nothing.
  function showScrolled() {
    window.scrollTo(window.scrollX, window.scrollY);
  }
  // Only a focus the keyboard moved (a Tab) is brought clear of the foot:
  // a focus the page sets keeps its place, so that nothing moves under a
  // resting pointer.
  var tabbing = false;
  document.addEventListener("keydown", function (e) {
    if (e.key !== "Tab") return;
    tabbing = true;
    setTimeout(function () { tabbing = false; }, 0);
  }, true);
  document.addEventListener("focusin", function (e) {
    showScrolled();
    if (tabbing) clearOfFoot(e.target);
  });
  Page.clearOfFoot = clearOfFoot;
  Page.stampText = stampText;
  Page.scrollWindowBy = scrollWindowBy;
  // Each banner redraws only when its answer changed; null hides it.
  function bannerDrawer(id, draw) {
    var last = "null";
    return function (answer) {
      var key = JSON.stringify(answer === undefined ? null : answer);
      if (key === last) return;
      last = key;
      var box = byId(id);
      var actions = byId(id + "-actions");
      actions.textContent = "";
      if (!answer || typeof answer !== "object") {
        box.hidden = true;
        return;
      }
      draw(box, answer, actions);
      box.hidden = false;
    };
  }
  var LEVELS = { info: 1, warn: 1, stopped: 1 };
  var drawDaemonBanner = bannerDrawer("daemon-banner", /** @param {DaemonBanner} b */ function (box, b, actions) {
    box.className = "banner daemon-banner level-" + (LEVELS[b.level] ? b.level : "info");
    byId("daemon-banner-title").textContent = b.title || "";
    byId("daemon-banner-detail").textContent = b.detail || "";
    if (b.action === "restart") {
      actions.appendChild(button(tx("shell.banner_restart"), "primary", function () {
        call("daemon_banner_restart").catch(noop).then(askDaemonBanner);
      }));
    }
    if (b.reveal_log) {
      actions.appendChild(button(tx("shell.banner_reveal_log"), "quiet", function () {
        call("daemon_banner_reveal_log").catch(noop);
      }));
    }
    if (b.report) {
      actions.appendChild(button(tx("shell.banner_report_problem"), "quiet", function () {
        var where = reportPlace();
        Page.show("problem-report", "problem_report_open", { place: where.place, period: where.period, answers: null, locale: systemLocale() });
      }));
    }
  });
  // The screen a report is asked from, as the report names it: the books'
  // letter with its period, the sessions or the account, the setup screen
  // as the first run, any other as home.
  function reportPlace() {
    var screen = document.body.getAttribute("data-screen");
    if (screen === "sessions" || screen === "account") return { place: screen, period: null };
    if (screen === "setup") return { place: "first-run", period: null };
    return { place: "home", period: screen === "books" ? document.body.getAttribute("data-period") : null };
  }
  function askDaemonBanner() {
    return invoke("daemon_banner", { locale: systemLocale() }).then(drawDaemonBanner, function () { drawDaemonBanner(null); });
  }

  var consentAnswer = null;
  var drawConsentBanner = bannerDrawer("consent-banner", function (box, c, actions) {
    consentAnswer = c;
    byId("consent-banner-title").textContent = c.title || "";
    byId("consent-banner-detail").textContent = c.standing || c.detail || "";
    box.setAttribute("data-standing", c.standing ? "asked" : "none");
    // An acceptance that stands without this computer's seal: the person
    // says whether it is theirs, or answers the card anew.
    if (c.standing) {
      var yes = actions.appendChild(button(tx("firstrun.answer_confirm_yes"), "primary", function () {
        yes.disabled = true;
        invoke("consent_confirm", {}).catch(noop).then(askConsentBanner);
      }));
      yes.id = "consent-confirm-yes";
      actions.appendChild(button(tx("firstrun.answer_confirm_change"), "quiet", function () {
        showConsentCopy(consentAnswer);
      })).id = "consent-confirm-change";
      return;
    }
    actions.appendChild(button(c.read || tx("shell.consent_banner_read"), "primary", function () {
      showConsentCopy(consentAnswer);
    }));
  });
  function askConsentBanner() {
    return invoke("consent_banner", { locale: systemLocale() }).then(drawConsentBanner, function () { drawConsentBanner(null); });
  }
  // The acceptance card's words in the sheet dialog, answered from there.
  /** @param {ConsentBannerReply} c */
  function showConsentCopy(c) {
    var dialog = byId("sheet-dialog");
    var content = byId("sheet-dialog-content");
    var actions = byId("sheet-dialog-actions");
    var copy = c.copy && typeof c.copy === "object" ? c.copy : null;
    byId("sheet-dialog-title").textContent = c.title || "";
    content.textContent = "";
    actions.textContent = "";
    if (copy && copy.opening) content.appendChild(window.CardText.draw(el("div"), copy.opening, { own: true }));
    if (copy && Array.isArray(copy.points)) {
      var list = el("ul", "consent-points");
      copy.points.forEach(function (point, n) {
        var li = window.CardText.draw(el("li"), point, { own: true });
        if (n === copy.withhold_index) li.classList.add("withhold");
        list.appendChild(li);
      });
      content.appendChild(list);
    }
    if (copy && Array.isArray(copy.terms)) {
      var terms = el("p", "consent-terms");
      copy.terms.forEach(function (term) {
        var url = term && window.CardText.webLink(term.url);
        var piece = el(url ? "a" : "span", url ? "card-link" : null, term && term.text);
        if (url) {
          piece.setAttribute("data-href", url);
          piece.setAttribute("role", "link");
          piece.setAttribute("tabindex", "0");
        }
        terms.appendChild(piece);
      });
      content.appendChild(terms);
    }
    if (!copy) content.appendChild(el("p", null, c.detail || ""));
    function answer(accept) {
      dialog.close();
      call("consent_banner_answer", { accept: accept }).catch(noop).then(askConsentBanner);
    }
    if (copy) {
      actions.appendChild(button(copy.decline_label || tx("shell.perm_not_now"), "quiet", function () { answer(false); }));
      actions.appendChild(button(copy.accept_label || tx("sessions.acceptance_accept"), "primary", function () { answer(true); }));
    } else {
      actions.appendChild(button(tx("shell.dialog_close"), "quiet", function () { dialog.close(); }));
    }
    dialog.showModal();
  }

  // Links drawn from card words open in the person's browser.
  document.addEventListener("click", function (event) {
    var target = event.target && event.target.closest ? event.target.closest("[data-href]") : null;
    if (!target) return;
    event.preventDefault();
    openWeb(target.getAttribute("data-href"));
  });
  document.addEventListener("keydown", function (event) {
    if (event.key !== "Enter") return;
    var target = event.target && event.target.closest ? event.target.closest("[data-href]") : null;
    if (target) openWeb(target.getAttribute("data-href"));
  });

  // ---- close notice -----------------------------------------------------
  var closeNotice = byId("close-notice");
  /** @param {CloseNotice} n */
  function showCloseNotice(n) {
    n = n || {};
    byId("close-notice-title").textContent = n.title || "";
    byId("close-notice-body").textContent = n.body || "";
    // Words typed and not sent are kept on disk; the person is told so.
    var unsent = byId("close-notice-drafts");
    var kept = Page.drafts ? Page.drafts.count() : 0;
    unsent.hidden = !kept;
    unsent.textContent = kept ? tx("shell.close_drafts_kept") : "";
    byId("close-notice-keep").textContent = n.keep || "";
    byId("close-notice-quit").textContent = n.quit || "";
    if (!closeNotice.open) closeNotice.showModal();
  }
  byId("close-notice-keep").addEventListener("click", function () {
    closeNotice.close();
    call("window_close_keep_running", { remember: true }).catch(noop);
  });
  byId("close-notice-quit").addEventListener("click", function () {
    closeNotice.close();
    call("quit_app").catch(noop);
  });
  // Esc closes the dialog (the browser's own cancel) and changes nothing else.
  shell.event.listen("app:first-close", function () {
    invoke("close_notice").then(showCloseNotice, function () {
      invoke("window_close_keep_running", { remember: false }).catch(noop);
    });
  });

  // The name of the daemon's change a "progress:changed" carries.
  Page.progressName = function (event) {
    return String(event && event.payload);
  };

  // ---- one way to learn of a change -----------------------------------------
  // A follower reads what it shows again when a change it names comes, and
  // every `poll` ms once the daemon has been silent that long. The changes
  // of one burst are gathered until the relay is quiet for a moment (or a
  // second has passed), so a burst costs one read; a follower whose read is
  // still pending is not asked again until it is answered, then once more
  // when the burst named it meanwhile. A follower that asks to `lead` reads
  // at the burst's first change it names, not at its end, and again at the
  // end only when the burst named it once more after that read began: for
  // a screen that someone waits on, where one change is the usual burst.
  // A follower hears only the changes that come after it began to follow:
  // what it first read already holds those of a burst under way.
  // `Page.follow` gives back the stop.
  var kBurstQuiet = 250, kBurstLongest = 1000;
  var followers = [];
  var burstTimer = null, burstStarted = 0;
  // `read` is told whether the poll asks (true) or a change does (false).
  function readAgain(f, byPoll) {
    if (f.stopped) return;
    clearTimeout(f.pollTimer);
    if (f.pending) { f.again = true; return; }
    f.pending = true;
    Promise.resolve(byPoll === true).then(f.read).catch(noop).then(function () {
      f.pending = false;
      if (f.again) { f.again = false; readAgain(f); return; }
      waitForSilence(f);
    });
  }
  function waitForSilence(f) {
    clearTimeout(f.pollTimer);
    if (f.poll && !f.stopped && !f.pending) f.pollTimer = setTimeout(function () { readAgain(f, true); }, f.poll);
  }
  function endBurst() {
    burstTimer = null;
    followers.slice().forEach(function (f) {
      var led = f.led, heard = f.heard;
      f.led = false;
      f.heard = {};
      if (!led && f.names.some(function (n) { return heard[n]; })) readAgain(f);
    });
  }
  function noteChange(name) {
    // A change told proves the daemon answers: a status line that says it
    // is away reads the stage again at a burst's first change, not after
    // the quiet its poll waits for, which a busy daemon never leaves.
    if (burstTimer === null && document.body.getAttribute("data-daemon") !== "answering") refresh();
    followers.forEach(function (f) { f.heard[name] = true; });
    // Any change proves the daemon lives: every poll waits for silence again.
    followers.forEach(waitForSilence);
    followers.slice().forEach(function (f) {
      if (f.names.indexOf(name) < 0) return;
      // The first change of a burst is read at once; a later one is read at
      // the burst's end.
      if (f.lead && burstTimer === null) { f.led = true; readAgain(f); } else { f.led = false; }
    });
    var now = Date.now();
    if (burstTimer === null) burstStarted = now;
    clearTimeout(burstTimer);
    burstTimer = setTimeout(endBurst, now - burstStarted >= kBurstLongest ? 0 : kBurstQuiet);
  }
  Page.follow = function (names, read, poll, lead) {
    var f = { names: names || [], read: read, poll: poll || 0, lead: lead === true, led: false, heard: {}, pending: false, again: false,
              stopped: false, pollTimer: null };
    followers.push(f);
    waitForSilence(f);
    return function () {
      f.stopped = true;
      clearTimeout(f.pollTimer);
      var at = followers.indexOf(f);
      if (at >= 0) followers.splice(at, 1);
    };
  };

  // The page's element and button makers, for the screens of the other parts.
  Page.el = el;
  Page.button = button;

  // ---- chrome buttons and progress ----------------------------------------
  byId("sessions-button").addEventListener("click", function () { Page.show("sessions", "sessions_overview", {}); });

  // The payload is the name of the daemon's change: the first screen lists
  // it, and the followers it concerns read again.
  shell.event.listen("progress:changed", function (event) {
    var name = Page.progressName(event);
    window.FirstScreen.noteActivity(root, name);
    document.body.setAttribute("data-last-progress", name);
    noteChange(name);
  });

  // ---- screens ------------------------------------------------------------
  // A row of screen buttons under the chrome; each screen draws into the
  // screen host from its command's answer. The first run's two screens, the
  // first screen ("start", firstscreen.js) and the setup screen (firstrun.js),
  // are in the registry too, with the places they draw in.
  var host = byId("screen-host");
  var screenTimer = null;
  // Screens the parts of the page add: a button in the screens row (the
  // page's own row has some already) and a drawing into the screen host,
  // `open(host, Page, args)`, which may give back what to do when the
  // person leaves it.
  var leaving = null;
  function navButton(name) {
    return Array.prototype.find.call(document.querySelectorAll("#screens-nav button"), function (b) {
      return b.getAttribute("data-screen") === name;
    });
  }
  // `label` names the screen's text in the table ("shell.tab_map"); a
  // screen without one is reached from a chrome button only (the account),
  // so it takes no place in the row.
  function addNavButton(name) {
    var label = pageScreens[name].label;
    if (label === null || navButton(name)) return;
    var b = el("button", null, tx(label));
    b.setAttribute("data-tx", label);
    b.type = "button";
    b.setAttribute("data-screen", name);
    b.addEventListener("click", function () { openScreen(name); });
    byId("screens-nav").appendChild(b);
  }
  Page.addScreen = addScreen;
  // Screens added before the shell started get their buttons now, later
  // ones as they come.
  Object.keys(pageScreens).forEach(addNavButton);
  onScreenAdded = addNavButton;
  // The screen on show stops what it follows and keeps what it keeps.
  function leaveScreen() {
    var leave = leaving;
    leaving = null;
    if (typeof leave === "function") { try { leave(); } catch (error) { noop(error); } }
  }
  // What the screen on show was opened with, but for a command's answer
  // (in the words it was asked in): a screen drawn anew asks again.
  var shownArgs;
  var screenVisits = 0;
  function openScreen(name, args) {
    clearInterval(screenTimer);
    shownArgs = args && typeof args === "object" ? Object.assign({}, args) : undefined;
    if (shownArgs) delete shownArgs.answer;
    if (window.FirstRun && window.FirstRun.stop) window.FirstRun.stop();
    leaveScreen();
    // Another screen starts at its top, as a page newly opened does; the
    // screen on show drawn again (after a press on it, or a step of the
    // period) stays where the person scrolled.
    if (document.body.getAttribute("data-screen") !== String(name)) window.scrollTo(0, 0);
    Array.prototype.forEach.call(document.querySelectorAll("#screens-nav button"), function (b) {
      b.classList.toggle("on", b.getAttribute("data-screen") === name);
      // The row scrolls sideways where an edition has more tabs than fit.
      if (b.classList.contains("on") && b.scrollIntoView) b.scrollIntoView({ block: "nearest", inline: "nearest" });
    });
    document.body.setAttribute("data-screen", name);
    var entry = pageScreens[String(name)];
    var place = entry ? entry.place : null;
    tellFirstRun(place === "first-run" || (place === "first-screen" && briefShown));
    root.hidden = place !== "first-screen";
    byId("brief-host").hidden = place !== "first-screen" || !briefShown;
    host.hidden = place === "first-screen";
    host.textContent = "";
    var visit = ++screenVisits;
    var open = screenOf(name);
    if (open && place) return Promise.resolve(open(host, Page, args));
    if (open) {
      // Each opening draws into a node of its own: what a screen draws from
      // an answer that came after the person moved on (or opened it again)
      // lands in a node no longer on the page, never over the screen shown.
      var into = el("div", "screen-visit");
      host.appendChild(into);
      var current = function () { return visit === screenVisits; };
      // A screen draws its labels from the texts: on a slow start it waits
      // for them rather than draw empty labels that stay until its next
      // redraw, and draws nothing if the person moved on meanwhile.
      return Promise.resolve(Page.wordsReady).then(function () {
        if (current()) return open(into, Page, args);
      }).then(function (leave) {
        if (current()) leaving = typeof leave === "function" ? leave : null;
        // Left before its drawing was done, a screen stops what the drawing
        // started (its polls) once it is: unless it is on show again, whose
        // opening now keeps the screen's own state.
        else if (typeof leave === "function" && document.body.getAttribute("data-screen") !== name) {
          try { leave(); } catch (stop) { noop(stop); }
        }
      }, function (error) {
        if (!current()) return;
        into.textContent = "";
        into.appendChild(el("p", "placeholder", errorText(error)));
      });
    }
    return Promise.resolve();
  }
  Page.openScreen = openScreen;
  // The first screen draws from the stage the shell reads (`refresh`).
  Page.refresh = refresh;
  // A row of tabs wider than the window scrolls sideways; the side where
  // tabs lie out of sight is marked (and fades out), in either direction
  // of writing.
  var screensRow = byId("screens-nav");
  function markRowSides() {
    var tabs = screensRow.querySelectorAll("button");
    if (!tabs.length) return;
    var row = screensRow.getBoundingClientRect();
    var first = tabs[0].getBoundingClientRect(), last = tabs[tabs.length - 1].getBoundingClientRect();
    screensRow.classList.toggle("more-left", Math.min(first.left, last.left) < row.left - 1);
    screensRow.classList.toggle("more-right", Math.max(first.right, last.right) > row.right + 1);
  }
  screensRow.addEventListener("scroll", markRowSides, { passive: true });
  window.addEventListener("resize", markRowSides);
  if (window.ResizeObserver) new ResizeObserver(markRowSides).observe(screensRow);
  if (window.MutationObserver) new MutationObserver(markRowSides).observe(screensRow, { childList: true, subtree: true, characterData: true });
  Page.hasScreen = function (name) { return screenOf(name) !== null; };
  // A screen that asks again every `ms` while it is on show; opening any
  // screen stops it.
  Page.every = function (ms, again) {
    clearInterval(screenTimer);
    screenTimer = setInterval(again, ms);
  };
  Array.prototype.forEach.call(document.querySelectorAll("#screens-nav button"), function (b) {
    b.addEventListener("click", function () { openScreen(b.getAttribute("data-screen")); });
  });

  // ---- period close --------------------------------------------------------
  // The close button of the period on show asks the daemon to start the
  // period-close round; the daemon's answer says whether it started.
  var closeButton = button(tx("shell.close_period"), "quiet close-period", function () {
    var period = document.body.getAttribute("data-period") || new Date().toISOString().slice(0, 7);
    closeButton.disabled = true;
    // A refusal is the call's failure, shown as it says.
    call("start_close", { period: period, books: null, locale: systemLocale() }).then(function (text) {
      var reply = null;
      try { reply = JSON.parse(String(text)); } catch (e) { reply = null; }
      // The daemon's message is its own English: a round started is said
      // in the page's words.
      var said = reply && reply.outcome === "started" ? tx("shell.books_started") :
        reply && typeof reply.message === "string" ? reply.message : String(text);
      closeButton.setAttribute("data-said", said);
      document.body.setAttribute("data-close", "started");
      notice(said, "quiet");
    }, function (error) {
      closeButton.setAttribute("data-said", errorText(error));
      document.body.setAttribute("data-close", "refused");
    }).then(function () { closeButton.disabled = false; });
  });
  closeButton.id = "close-period";
  closeButton.setAttribute("data-tx", "shell.close_period");
  byId("stepper").appendChild(closeButton);

  // ---- period arrows -------------------------------------------------------
  // The chrome's arrows step between the periods the books have a close
  // for (the stepper's answer); an arrow with nowhere to go is disabled. The
  // books screen on show follows the period.
  var steps = { back: null, forward: null };
  function drawStepper(period) {
    return invoke("stepper", { books: "", period: period, locale: systemLocale() }).then(function (s) {
      if (document.body.getAttribute("data-period") !== period) return;
      s = s && typeof s === "object" ? s : {};
      steps.back = typeof s.back === "string" && s.back ? s.back : null;
      steps.forward = typeof s.forward === "string" && s.forward ? s.forward : null;
      if (typeof s.label === "string" && s.label) {
        byId("step-label").removeAttribute("data-tx");
        byId("step-label").textContent = s.label;
      }
      byId("prev").disabled = !steps.back;
      byId("next").disabled = !steps.forward;
      byId("prev").title = steps.back || "";
      byId("next").title = steps.forward || "";
    }, noop);
  }
  function stepTo(period) {
    if (!period) return;
    document.body.setAttribute("data-period", period);
    byId("step-label").removeAttribute("data-tx");
    byId("step-label").textContent = period;
    drawStepper(period);
    if (document.body.getAttribute("data-screen") === "books" && Page.hasScreen("books")) openScreen("books", { period: period });
  }
  byId("prev").addEventListener("click", function () { stepTo(steps.back); });
  byId("next").addEventListener("click", function () { stepTo(steps.forward); });

  // ---- start ----------------------------------------------------------------
  var wordsAsked = askWords();
  Page.wordsReady = wordsAsked;
  // The money screens join the row once their commands answer.
  var moneyStart = screenOf("money/start");
  if (moneyStart) moneyStart(byId("main"), Page);
  document.body.setAttribute("data-screen", "start");
  // The period the page opens on: the last one closed, else this month.
  var thisMonth = new Date().toISOString().slice(0, 7);
  document.body.setAttribute("data-period", thisMonth);
  invoke("opening_period", { books: "", chosen: null, fallback: thisMonth }).then(function (p) {
    if (!p || typeof p.period !== "string") return;
    document.body.setAttribute("data-period", p.period);
    if (p.period === thisMonth) return;
    byId("step-label").removeAttribute("data-tx");
    byId("step-label").textContent = p.period;
  }, noop).then(function () { drawStepper(document.body.getAttribute("data-period")); });
  wordsAsked.then(refresh).then(function () { document.body.setAttribute("data-ready", "true"); });
  // The vault's daemon is started (or adopted) at every launch, so nobody
  // waits for the watchdog, but only on a ready vault: a folder not made or
  // not finished starts it from the first run's button, and one that is not
  // the app's, gone, read-only or full gets none. Asked once each time the
  // folder becomes ready.
  var startAsked = false;
  /** @param {FirstRunFacts} facts */
  function startWhenReady(facts) {
    if (!facts || window.FirstScreen.stateOf(facts) !== "ready") {
      startAsked = false;
      return null;
    }
    if (startAsked) return null;
    startAsked = true;
    // The setup screen's checks ask the daemon: it opens once the daemon
    // was started (or could not be).
    return call("start_daemon", {}).then(showFacts).then(function () { resumeFirstRun(facts); },
                                                        function () { resumeFirstRun(facts); });
  }
  invoke("stage", {}).then(startWhenReady).catch(noop);
  askDaemonBanner();
  askConsentBanner();
  // The daemon may come and go; the status line follows it (no change the
  // daemon tells of is the stage's, so it is read after three quiet
  // seconds), the banners are asked for every five seconds.
  Page.follow([], refresh, 3000);
  setInterval(function () { askDaemonBanner(); askConsentBanner(); }, 5000);
})();
