// The first-run flow: the steps a new person goes through (language, folder,
// engine, the first question…). Each step is a part of the page's one
// registry ("first-run/<step>"); `FirstRun.show` draws one into the
// first-run root. The two steps
// drawn here are the brief (the
// step rail, the question and the folder it makes) and the setup screen
// (its rows, checks, answer panel, hand-over and report), both drawn only
// from what the application's commands answer.
(function () {
  "use strict";
  var FirstRun = {
    // draw(root, page, data) draws the step; what it returns is handed back.
    show: /** @param {PageApi} page */ function (root, name, page, data) {
      root.textContent = "";
      root.setAttribute("data-step", name);
      return screenOf("first-run/" + name)(root, page, data);
    }
  };
  window.FirstRun = FirstRun;

  // ---- the brief ----------------------------------------------------------
  // The step rail of the journey, the line above the headline, the mic and
  // clip controls of the chrome and the question; its button makes the
  // folder and starts the reader, then hands over to the setup screen.
  /** @param {FirstRunJourney} journey */
  function drawRail(journey) {
    var rail = el("ol", "step-rail");
    rail.id = "step-rail";
    (journey && Array.isArray(journey.steps) ? journey.steps : []).forEach(function (s, n) {
      var li = el("li", n === 0 ? "current" : null);
      li.appendChild(el("span", "step-n", n + 1));
      var words = el("span", "step-words");
      words.appendChild(el("strong", null, str(s.title)));
      if (s.detail) words.appendChild(el("span", "step-detail", s.detail));
      if (s.time) words.appendChild(el("span", "step-time", s.time));
      li.appendChild(words);
      rail.appendChild(li);
    });
    return rail;
  }
  // Why the folder could not be made, in the person's language: a folder
  // that is not a vault is named in the table's sentence, its path held
  // apart from the sentence's direction.
  var NOT_OURS = /^(.+) already exists and is not a (\S+) folder\. I have not touched it\.$/;
  // The refusal of an answer to a card that was answered first by another
  // road, in the words the person's channel gives.
  var ANSWERED_ALREADY = /^the card was answered already; /;
  /** @param {PageApi} page */
  function folderProblemWords(page, error) {
    var m = NOT_OURS.exec(String(error));
    return m ? tx("firstrun.folder_not_ours", { path: m[1], app: m[2] }) : page.errorText(error);
  }
  addScreen("first-run/brief", null, /** @param {PageApi} page */ function (root, page, data) {
    var brief = data.brief || {};
    var screen = brief.screenA || {};
    var words = brief.words || {};
    var card = el("div", "fr-card");
    if (brief.compact) card.appendChild(el("p", "eyebrow", brief.compact)).id = "fr-compact";
    card.appendChild(el("h1", null, brief.headline || ""));
    if (brief.explainer) card.appendChild(el("p", "lede", brief.explainer));
    var layout = el("div", "fr-layout");
    layout.appendChild(drawRail(screen.journey));
    var ask = el("div", "fr-ask");
    ask.appendChild(el("h2", null, screen.question_title || brief.question || ""));
    var chrome = screen.chrome && typeof screen.chrome === "object" ? screen.chrome : {};
    // Speaking the answer: the hold-to-record button, where this web view can
    // record and a recorder is there; typing it: the field below.
    var controls = el("div", "fr-controls");
    if (chrome.talk && window.Hold && window.Hold.canRecord()) {
      var talk = button(chrome.talk, "quiet fr-talk", noop);
      talk.setAttribute("data-control", "talk");
      if (window.Hold.attach("first-answer", talk, page, { answersSetup: true }) !== null) {
        controls.appendChild(talk);
        if (chrome.talk_hint) controls.appendChild(el("span", "hint", chrome.talk_hint));
      }
    }
    if (controls.childNodes.length) ask.appendChild(controls);
    var box = el("textarea", "answer-box");
    box.id = "fr-answer";
    box.rows = 3;
    box.placeholder = str(chrome.type_placeholder) || str(brief.answerPlaceholder) || str(words.restingPlaceholder);
    // What is typed and not yet given stays with the window's drafts, so
    // that a quit, a kill or a reload before the press loses none of it; it
    // is back in the box when the question shows again. The drafts are the
    // main page's, whose script loads after this one.
    box.addEventListener("input", function () { if (page.drafts) page.drafts.setFirst(box.value); });
    whenDrafts(page, function (kept) {
      if (!box.value) box.value = kept.first();
      if (!box.value) kept.read.then(function () { if (!box.value && !movedOn && !answerSeen) box.value = kept.first(); });
    });
    ask.appendChild(box);
    // An answer stands in the card that no receipt of this computer proves
    // (the vault came from another computer, or its settings folder was
    // lost or put back): shown, and the person says whether it is theirs.
    // Nothing goes over it unless they change it.
    var confirm = el("div", "panel fr-confirm");
    confirm.id = "fr-confirm";
    confirm.hidden = true;
    confirm.appendChild(el("h3", null, tx("firstrun.answer_confirm_ask")));
    var standing = confirm.appendChild(el("blockquote", "fr-confirm-answer"));
    standing.id = "fr-confirm-answer";
    var confirmActions = confirm.appendChild(el("div", "panel-actions"));
    var changing = false;
    var yes = button(tx("firstrun.answer_confirm_yes"), "primary", function () {
      yes.disabled = true;
      page.invoke("confirm_setup_answer", {}).then(function (stage) {
        yes.disabled = false;
        if (answeredOnCard(stage)) goOn(takeCardsAnswer(stage), true);
        else showStanding(stage);
      }, function (error) {
        yes.disabled = false;
        window.Page.notice(page.errorText(error), "warn");
      });
    });
    yes.id = "fr-confirm-yes";
    var change = button(tx("firstrun.answer_confirm_change"), "quiet", function () {
      changing = true;
      box.value = standing.textContent || "";
      showStanding(lastStage);
      box.focus();
    });
    change.id = "fr-confirm-change";
    confirmActions.appendChild(yes);
    confirmActions.appendChild(change);
    ask.appendChild(confirm);
    // While the standing answer asks for the person's word, the question's
    // box and button wait under it.
    function showStanding(stage) {
      var said = stage && typeof stage.setup_answer_to_confirm === "string" ? stage.setup_answer_to_confirm : "";
      var asks = !!said.trim() && !changing && !movedOn;
      if (asks) standing.textContent = said;
      confirm.hidden = !asks;
      box.hidden = asks;
      controls.hidden = asks;
      if (go) go.hidden = asks;
      root.setAttribute("data-standing-answer", asks ? "asked" : changing ? "changing" : "none");
    }
    if (words.noForm) ask.appendChild(el("p", "fine", words.noForm));
    var example = el("div", "fr-example");
    example.appendChild(el("p", "eyebrow", str(chrome.example_lead) || str(words.exampleEyebrow)));
    example.appendChild(el("p", "fr-example-quoted", str(words.exampleQuoted) || str(brief.exampleLine)));
    // Why the folder could not be made, beside the button, until the person
    // acts: their words, and a way to choose another folder.
    var problem = el("div", "fr-folder-problem");
    problem.id = "fr-folder-problem";
    problem.setAttribute("role", "alert");
    problem.hidden = true;
    var problemWords = el("p", "error-field");
    problem.appendChild(problemWords);
    var other = button(tx("firstrun.folder_choose_other"), "quiet", function () {
      other.disabled = true;
      page.invoke("vault_choose_folder", {}).then(function () { other.disabled = false; }, function (error) {
        problemWords.textContent = folderProblemWords(page, error);
        other.disabled = false;
      });
    });
    other.id = "fr-choose-folder";
    problem.appendChild(other);
    // A full disk refused the folder: once there is room again, the first
    // run goes on by itself with what was typed.
    var waitingForRoom = false;
    FirstRun.roomBack = function () {
      if (!waitingForRoom || go.disabled || !root.isConnected) return;
      waitingForRoom = false;
      go.click();
    };
    // While the question shows, the first run makes the folder, asks the
    // question as an open card in it and starts its daemon, so that an
    // answer given from elsewhere (the terminal's `app first-answer`, which
    // the daemon takes) finds it waiting. Asked again while the stage says no
    // card is there; what failed is tried again, and said, at the press.
    var asking = null;
    var ready = false;
    var movedOn = false;
    var answerSeen = false;
    // A folder the first run made already is not made again, whatever its
    // disk says now (full, read-only): its settings are the person's and the
    // daemon's by then.
    function madeAlready(stage) {
      return !!stage && stage.vault_is_ours === true && (stage.vault_state === "ready" || stage.vault_made === true);
    }
    function askCard(stage) {
      if (asking) return asking;
      asking = (madeAlready(stage) ? Promise.resolve(null) : page.invoke("create_vault", {})).then(function () {
        return page.invoke("ask_setup_question", { locale: systemLocale() });
      }).then(function () {
        root.setAttribute("data-setup-card", "open");
        return page.invoke("start_daemon", {});
      }).then(function () { ready = true; }, noop).then(function () { asking = null; });
      return asking;
    }
    var lastStage = data.facts;
    askCard(lastStage);
    function answeredOnCard(stage) {
      return !!stage && stage.setup_answered === true && typeof stage.setup_answer === "string" &&
             !!stage.setup_answer.trim();
    }
    // The card's answer counts; words the person was typing meanwhile are
    // kept for the setup screen to show, not wiped without a word.
    function takeCardsAnswer(stage) {
      answerSeen = true;
      var typed = box.value.trim();
      typedNotUsed = typed && typed !== stage.setup_answer.trim() ? typed : null;
      box.value = stage.setup_answer;
      return stage.setup_answer;
    }
    // Taken once: should the folder or the daemon fail then, the person's
    // press tries again, with the answer in the field.
    FirstRun.briefFacts = function (stage) {
      if (!stage) return;
      lastStage = stage;
      if (movedOn || answerSeen || go.disabled) return;
      showStanding(stage);
      if (answeredOnCard(stage)) {
        goOn(takeCardsAnswer(stage), true);
      } else if (stage.setup_asked !== true && stage.vault_state !== "out_of_space") {
        askCard(stage);
      }
    };
    // The answer: typed here it goes into the card the moment it is given,
    // so that a quit or a kill before setup is done does not lose it; given
    // elsewhere it is there already; nothing typed dismisses the card, so
    // that the question counts as skipped, not as never asked.
    function keepAnswer(typed, answeredElsewhere) {
      if (answeredElsewhere) {
        facts.answer = { text: typed, origin: "typed", seconds: null, has_clip: false };
        return null;
      }
      if (!typed.trim()) {
        // The card is asked first where it could not be while the question
        // showed; the skip says why when there is none.
        return page.invoke("ask_setup_question", { locale: systemLocale() }).catch(noop).then(function () {
          return page.invoke("skip_setup_question", {});
        });
      }
      return page.invoke("answer_setup_question", { text: typed, locale: systemLocale() }).then(function (state) {
        if (!state || state.setup_answered !== true) throw tx("firstrun.answer_not_kept");
        facts.answer = { text: typed, origin: "typed", seconds: null, has_clip: false };
      }, function (error) {
        // Answered from elsewhere (the terminal) since the page last looked:
        // that answer stands, and the press goes on with it as a look would.
        if (!ANSWERED_ALREADY.test(String(error))) throw error;
        return page.invoke("stage", {}).then(function (stage) {
          if (!answeredOnCard(stage)) throw error;
          facts.answer = { text: takeCardsAnswer(stage), origin: "typed", seconds: null, has_clip: false };
        });
      });
    }
    function goOn(typed, answeredElsewhere) {
      go.disabled = true;
      waitingForRoom = false;
      problem.hidden = true;
      go.textContent = str(words.starting) || go.textContent;
      // Another folder helps only when the folder could not be made; a
      // daemon that cannot start is not the folder's fault.
      var folderMade = false;
      // What the question's showing made already is not made again: the
      // folder's settings are the daemon's by now.
      (asking || Promise.resolve()).then(function () {
        return ready || madeAlready(lastStage) ? null : page.invoke("create_vault", {});
      }).then(function () {
        folderMade = true;
        return keepAnswer(typed, answeredElsewhere);
      }).then(function () {
        return ready ? null : page.invoke("start_daemon", {});
      }).then(function () {
        movedOn = true;
        // Given (or taken from elsewhere), the words are no draft any more.
        if (page.drafts) page.drafts.setFirst("");
        if (typeof data.onMade === "function") data.onMade(typed);
      }, function (error) {
        go.disabled = false;
        go.textContent = str(words.submit) || tx("firstrun.screen_a_submit");
        problemWords.textContent = folderMade ? page.errorText(error) : folderProblemWords(page, error);
        other.hidden = folderMade;
        problem.hidden = false;
        if (problem.scrollIntoView) problem.scrollIntoView({ block: "nearest" });
        if (folderMade) return;
        // What the folder's state says is the plain reason (a full disk, a
        // folder it may not write), in the person's language.
        page.invoke("stage", {}).then(function (stage) {
          if (!stage || !window.FirstScreen.isProblem(stage)) return;
          problemWords.textContent = window.FirstScreen.folderWords(stage);
          waitingForRoom = window.FirstScreen.stateOf(stage) === "out_of_space";
          other.hidden = waitingForRoom;
        }, noop);
      });
    }
    var go = button(str(words.submit) || tx("firstrun.screen_a_submit"), "primary big", function () { goOn(box.value, false); });
    go.id = "fr-start";
    ask.appendChild(go);
    showStanding(lastStage);
    ask.appendChild(problem);
    ask.appendChild(example);
    if (screen.responsibility) ask.appendChild(el("p", "fine", screen.responsibility));
    layout.appendChild(ask);
    card.appendChild(layout);
    root.appendChild(card);
    return card;
  });

  // Calls `use` with the page's drafts once there are: at once, or when the
  // page's scripts have all run.
  /** @param {PageApi} page */
  function whenDrafts(page, use) {
    if (page.drafts) use(page.drafts);
    else if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", function () { if (page.drafts) use(page.drafts); });
    }
  }

  // ---- setup ----------------------------------------------------------------
  // The facts record the setup screen is drawn from; the checks' replies are
  // stored in it as they come.
  var facts = { mic_granted: false, browser_withheld: false, engine_check_running: false,
                browser_check_running: false, acceptance_owed: false, engine_choice_pressed: false };
  // What the person had typed in the question's box when an answer given
  // elsewhere took its place: shown on the setup screen so they can copy it.
  var typedNotUsed = null;
  var setupTimer = null;
  var engineTimer = null;
  var checksStarted = null;
  var checksEnded = null;
  // The checks' run while it goes on (a promise), else null.
  var checksRun = null;
  function since(at) { return at === null ? null : Math.floor((Date.now() - at) / 1000); }

  // The setup screen is asked for anew every few seconds and drawn again
  // when what it is drawn from changed (the answer, the facts but for the
  // seconds that pass, the engine step, the report line, the language): a
  // screen drawn again for nothing is laid out and painted for nothing.
  // The control the person is on keeps the focus.
  var setupDrawn = "";
  /** @param {PageApi} page */
  function drawSetup(root, page, s) {
    var shownFacts = {};
    Object.keys(facts).forEach(function (key) { if (!/_ago$/.test(key)) shownFacts[key] = facts[key]; });
    var key = JSON.stringify([s, shownFacts, !!checksRun, engineStep, reportLine, typedNotUsed, document.documentElement.lang]);
    if (key === setupDrawn && root.getAttribute("data-step") === "setup" && root.querySelector(".setup")) return;
    setupDrawn = key;
    redrawKeepingFocus(root, function () { drawSetupRows(root, page, s); });
  }
  /**
   * @param {SetupScreenReply} s
   * @param {PageApi} page
   */
  function drawSetupRows(root, page, s) {
    root.textContent = "";
    root.setAttribute("data-step", "setup");
    var card = el("div", "setup");
    var heading = s.heading || {};
    card.appendChild(el("h1", null, typeof heading === "string" ? heading : str(heading.title)));
    if (heading.sub) card.appendChild(el("p", "lede", heading.sub));
    var rows = el("ol", "setup-rows");
    rows.id = "setup-rows";
    (Array.isArray(s.rows) ? s.rows : []).forEach(function (r) {
      var li = el("li", "setup-row kind-" + str(r.kind) + (r.active ? " active" : ""));
      if (r.kind === "gate") {
        li.setAttribute("data-gate", str(r.gate));
        li.appendChild(el("strong", null, r.title));
        if (r.phrase) li.appendChild(el("span", "phrase", r.phrase));
      } else {
        li.appendChild(el("span", null, r.text || r.title || ""));
      }
      rows.appendChild(li);
    });
    card.appendChild(rows);
    var checks = el("ul", "checks");
    checks.id = "setup-checks";
    (Array.isArray(s.checks) ? s.checks : []).forEach(function (c) {
      var state = c.running ? "running" : c.skipped ? "skipped" : c.ok === true ? "passed" : c.ok === false ? "failed" : "waiting";
      var li = el("li", "check " + state);
      li.setAttribute("data-check", str(c.kind));
      li.appendChild(el("span", "mark", { running: "…", skipped: "–", passed: "✓", failed: "✕", waiting: "·" }[state]));
      var w = el("span", "check-words");
      w.appendChild(el("strong", null, c.label));
      if (c.phrase) w.appendChild(el("span", "phrase", c.phrase));
      if (c.note) w.appendChild(el("span", "note", c.note));
      // A check that did not pass says what its reply said.
      var reply = facts[str(c.kind) + "_check"];
      if (!c.note && state === "failed" && reply && reply.message) w.appendChild(el("span", "note verdict", verdictWords(reply)));
      li.appendChild(w);
      // A check that did not pass can be run again from its row; while the
      // checks run, the press waits.
      if (state === "failed" || state === "skipped") {
        var again = button(str(s.words && s.words.check_try_again), "quiet check-again", function () {
          again.disabled = true;
          runChecks(root, page, false);
        });
        again.disabled = !!checksRun || facts.engine_check_running || facts.browser_check_running;
        li.appendChild(again);
      }
      checks.appendChild(li);
    });
    card.appendChild(checks);
    // What would set the engine right is a kind, not words: it styles the screen.
    card.setAttribute("data-remedy", str(s.remedy));
    // The engine step shows only while the engine or its sign-in is open.
    var engineOpen = (Array.isArray(s.rows) ? s.rows : []).some(function (r) {
      return r.kind === "gate" && (r.gate === "engine" || r.gate === "funding");
    });
    if (engineOpen) drawEngineStep(card, page, s.words || {});
    var answer = s.answer;
    if (answer && typeof answer === "object") {
      // What the person said before setup began, kept until it is done; a
      // recording without words yet says how reading it back goes.
      var panel = el("div", "answer-panel");
      panel.id = "setup-answer";
      panel.appendChild(el("p", "eyebrow a-heading", str(answer.heading)));
      // In the quotation marks of the person's language, as the example is.
      if (answer.quoted) panel.appendChild(el("p", "a-quoted", tx("firstrun.screen_a_example_quoted", { hint: answer.quoted })));
      if (answer.length) panel.appendChild(el("span", "a-length chip", answer.length));
      if (answer.note) panel.appendChild(el("p", "note a-note", answer.note));
      if (typeof answer.fraction === "number") {
        var bar = panel.appendChild(el("span", "r-bar"));
        bar.appendChild(el("span")).style.width = Math.max(1, Math.round(Math.max(0, Math.min(1, answer.fraction)) * 100)) + "%";
      }
      if (answer.re_ask && clip && clip.line) panel.appendChild(el("p", "note a-clip", clip.line));
      card.appendChild(panel);
    }
    if (typedNotUsed) {
      var unused = el("div", "answer-panel");
      unused.id = "setup-typed-not-used";
      unused.setAttribute("role", "status");
      unused.appendChild(el("p", "note", tx("firstrun.answer_typed_not_used")));
      var typedWords = unused.appendChild(el("p", "a-typed", typedNotUsed));
      typedWords.style.whiteSpace = "pre-wrap";
      typedWords.dir = "auto";  // the words in their own direction, whatever the page's
      card.appendChild(unused);
    }
    var hand = s.handover || {};
    var foot = el("div", "setup-foot");
    var handButton = button(str(hand.label) || tx("app.language_step_continue"), "primary big", function () {
      handButton.disabled = true;
      // The hand-over: the first run is marked done, and the first work
      // starts on the answer the setup card kept.
      page.call("first_run_finished_now", {}).then(function () {
        root.setAttribute("data-handed-over", "true");
        return page.invoke("start_first_work", {}).then(function (cadence) {
          root.setAttribute("data-first-work", str(cadence));
        }, function () {
          // The command has logged why already.
          root.setAttribute("data-first-work", "failed");
        });
      }, function () { handButton.disabled = false; });
    });
    handButton.id = "setup-handover";
    handButton.disabled = !hand.enabled;
    foot.appendChild(handButton);
    if (hand.note) foot.appendChild(el("span", "hint", hand.note));
    if (hand.caveat) foot.appendChild(el("span", "hint", hand.caveat));
    card.appendChild(foot);
    // The setup model's report line, else the first run's own.
    var report = s.report && s.report.lead ? s.report : reportLine;
    if (report) drawReport(card, page, report);
    var hatch = s.escape_hatch || {};
    if (hatch.link) {
      var under = el("p", "fine escape-hatch");
      under.appendChild(document.createTextNode(str(hatch.lead) + " "));
      under.appendChild(button(str(hatch.link), "link", function () { page.show("sessions", "sessions_overview", {}); }));
      card.appendChild(under);
    }
    if (facts.account_email) {
      card.appendChild(button(str(s.words && s.words.signin_other_account_button) || tx("firstrun.signin_other_account_button"), "quiet", function () {
        page.call("claude_sign_out", {}).then(/** @param {SignOutReply} r */ function (r) {
          if (r && r.ok === false) page.notice(str(r.error), "warn");
          else { delete facts.account_email; askSetup(root, page); }
        }, noop);
      }));
    }
    drawLanguage(card, root, page);
    root.appendChild(card);
  }
  // The language of the interface and the country the person mainly lives
  // in, at the foot of the setup screen: the choice in force, or what the
  // browser's languages propose. Asked once per setup screen; the person's
  // picks survive the screen's redraws until they are saved.
  var language = null;
  /** @param {PageApi} page */
  function askLanguage(page) {
    var langs = Array.isArray(navigator.languages) ? navigator.languages.slice(0, 8).map(String) : [];
    var tagged = /^[A-Za-z]{2,3}-([A-Za-z]{2})$/.exec(langs[0] || "");
    return page.invoke("locale_step", { osLanguages: langs, osRegion: tagged ? tagged[1].toUpperCase() : null }).then(/** @param {LocaleStepReply} m */ function (m) {
      if (m && typeof m === "object") language = { model: m, language: str(m.language), region: m.region ? str(m.region) : "" };
    }, noop);
  }
  /** @param {PageApi} page */
  function drawLanguage(card, root, page) {
    if (!language) return;
    var m = language.model;
    var box = el("section", "setup-language");
    box.id = "language-step";
    box.appendChild(el("h2", null, str(m.title)));
    if (m.body) box.appendChild(el("p", "lede", str(m.body)));
    // Each choice named in the person's language beside the code it stores.
    function pick(label, name, values, chosen, blank, type) {
      var wrap = el("label", "language-pick");
      wrap.appendChild(el("span", null, label));
      var select = el("select");
      select.name = name;
      if (blank) select.appendChild(el("option", null, ""));
      (Array.isArray(values) ? values : []).forEach(function (v) {
        var named = txName(type, String(v));
        var o = el("option", null, named ? named + " (" + String(v) + ")" : String(v));
        o.value = String(v);
        select.appendChild(o);
      });
      select.value = chosen;
      select.addEventListener("change", function () { language[name] = select.value; });
      wrap.appendChild(select);
      return wrap;
    }
    box.appendChild(pick(str(m.language_label), "language", m.languages, language.language, false, "language"));
    box.appendChild(pick(str(m.country_label), "region", m.markets, language.region, true, "region"));
    var go = box.appendChild(button(str(m.continue), "primary", function () {
      // The screen is drawn anew in the language chosen, its texts longer
      // or shorter than before: the step is kept where it stood on the
      // screen, so that Continue does not move under the resting pointer.
      var stood = go.getBoundingClientRect().top;
      var keepPlace = function () {
        var again = document.querySelector("#language-step button.primary");
        var by = again ? Math.round(again.getBoundingClientRect().top - stood) : 0;
        if (by && page.scrollWindowBy) page.scrollWindowBy(by);
      };
      var shown = language;
      var picked = shown.language !== str(m.language) || (shown.region || "") !== (m.region ? str(m.region) : "");
      // A choice stored elsewhere since the step was drawn is not written
      // over with the one it showed: without a pick of the person's, the
      // step shows the stored choice instead.
      (picked ? Promise.resolve() : askLanguage(page)).then(function () {
        if (!picked && language !== shown && language &&
            (language.language !== shown.language || language.region !== shown.region)) {
          return speakLanguage(root, page, false);
        }
        return page.call("locale_choose", { language: shown.language, region: shown.region || "" }).then(function (r) {
          if (r && r.stored) root.setAttribute("data-locale", str(r.stored));
          if (r && r.stored && page.languageStored) page.languageStored(str(r.stored));
          // The whole page speaks the new language from here on.
          return speakLanguage(root, page, true);
        });
      }).then(keepPlace).catch(noop);
    }));
    card.appendChild(box);
  }
  // The setup screen in the language just stored: the page's words (when
  // `words`), the step's choice, the engine's sentence and the rows asked
  // again rather than left in the old language until the next poll.
  /** @param {PageApi} page */
  function speakLanguage(root, page, words) {
    return (words && page.askWords ? page.askWords() : Promise.resolve()).then(function () {
      return askLanguage(page);
    }).then(function () {
      return pollEngine(root, page);
    }).then(function () {
      // A check that was passed over says why in the words it was asked
      // in: it is asked again (passing over costs nothing), the others
      // show no words of their own.
      ["engine", "browser"].forEach(function (kind) {
        var fact = facts[kind + "_check"];
        if (fact && fact.skipped && !facts[kind + "_check_running"]) runCheck(root, page, kind);
      });
      setupDrawn = "";
      return askSetup(root, page);
    });
  }
  // A language stored elsewhere while the setup screen shows (the page has
  // asked its words again already): the step shows the stored choice, and
  // the person's picks not saved give way to it.
  FirstRun.languageStored = /** @param {PageApi} page */ function (page) {
    var root = byId("screen-host");
    if (root.getAttribute("data-step") !== "setup") return Promise.resolve();
    return speakLanguage(root, page, false);
  };
  // The invitation to report a problem: the lead, the link that opens the
  // problem report with the line's own context, and the trailer (none for
  // some phases). The follow-up is offered once the engine check passed:
  // only then can the coding agent look into it.
  var reportLine = null;
  /**
   * @param {ReportLineReply} report
   * @param {PageApi} page
   */
  function drawReport(card, page, report) {
    var p = el("p", "fine report");
    p.appendChild(document.createTextNode(str(report.lead) + " "));
    p.appendChild(button(str(report.link), "link", function () {
      var answers = !!(facts.engine_check && facts.engine_check.ok === true);
      page.show("problem-report", "problem_report_open", { place: "first-run", period: null, answers: answers, locale: systemLocale() },
                { context: str(report.context) });
    }));
    if (report.trailer) p.appendChild(document.createTextNode(" " + report.trailer));
    card.appendChild(p);
  }
  /** @param {PageApi} page */
  function askSetup(root, page) {
    facts.checks_started_ago = since(checksStarted);
    if (checksEnded === null) delete facts.checks_ended_ago;
    else facts.checks_ended_ago = since(checksEnded);
    return page.invoke("setup_screen", { facts: facts, locale: systemLocale() }).then(function (s) {
      // An answer that comes after the person went to another screen is not
      // drawn over it: the screens share one host.
      if (document.body.getAttribute("data-screen") === "setup") drawSetup(root, page, s || {});
      return s;
    }, function (error) { page.notice(String(error), "warn"); });
  }
  // A check's verdict in the language on show: its text of the table when
  // the check named one that needs no values of its own (the language may
  // have changed since the check answered), else the words it answered.
  function verdictWords(reply) {
    var ref = reply.key ? "shell." + reply.key : "";
    if (ref && txHas(ref) && tx(ref).indexOf("{") < 0) return tx(ref);
    return reply.message;
  }
  // One check: its reply goes into the facts, and the screen is drawn again.
  /** @param {PageApi} page */
  function runCheck(root, page, kind) {
    facts[kind + "_check_running"] = true;
    askSetup(root, page);
    // The check's words come in the language chosen when it was asked: one
    // that was passed over, answering after the person chose another, is
    // asked again (passing over costs nothing).
    var askedIn = document.documentElement.lang;
    return page.invoke("verify_check", { kind: kind, locale: systemLocale() }).then(/** @param {CheckVerdictReply} r */ function (r) {
      if (document.documentElement.lang !== askedIn && r && r.skipped) {
        facts[kind + "_check_running"] = false;
        return runCheck(root, page, kind);
      }
      r = r || {};
      facts[kind + "_check"] = { ok: r.ok === true, skipped: !!r.skipped, message: typeof r.message === "string" ? r.message : null,
                                 reached_daemon: r.reached_daemon === false ? false : true };
      if (typeof r.key === "string") facts[kind + "_check"].key = r.key;
      if (kind === "engine" && typeof r.account_email === "string") facts.account_email = r.account_email;
      if (kind === "browser") facts.engine_when_browser_checked = !!(facts.engine_check && facts.engine_check.ok);
    }, function (error) {
      facts[kind + "_check"] = { ok: false, skipped: false, message: String(error), reached_daemon: false };
    }).then(function () {
      facts[kind + "_check_running"] = false;
      return askSetup(root, page);
    });
  }
  // The engine step: "unknown" means it could not be asked, and the last
  // answer stands.
  var engineStep = null;
  var stepRuns = {};
  // Whether the person asked to see the install's or the sign-in's command.
  /** @type {Object<string, boolean>} */
  var commandShown = {};
  /** @param {PageApi} page */
  function pollEngine(root, page) {
    return page.invoke("engine_step", { locale: systemLocale() }).then(/** @param {EngineStepReply} step */ function (step) {
      if (!step || typeof step.kind !== "string" || step.kind === "unknown") return;
      engineStep = step;
      facts.engine_kind = step.kind;
      if (typeof step.claude_installed === "boolean") facts.claude_installed = step.claude_installed;
      if (root.getAttribute("data-engine") !== step.kind) root.setAttribute("data-engine", step.kind);
    }, noop).then(function () { return watchRuns(page); });
  }
  // What the engine needs: its sentence, and the install or the sign-in run
  // in a step session of its own (or the command to run by hand).
  /** @param {PageApi} page */
  function drawEngineStep(card, page, words) {
    var step = engineStep;
    if (!step || step.kind === "ready" || !step.line) return;
    var box = el("div", "engine-step kind-" + step.kind);
    box.id = "engine-step";
    if (step.lead) box.appendChild(el("p", null, step.lead));
    box.appendChild(el("p", "engine-line", step.line));
    if (step.still_missing) box.appendChild(el("p", "note", step.still_missing));
    var which = step.kind === "install" ? "install" : step.kind === "signin" ? "signin" : null;
    var command = which === "install" ? str(step.command) : which === "signin" ? str(step.login_command) : "";
    if (which && command) {
      var acts = el("div", "panel-actions");
      var running = facts[which + "_run"] === "running";
      var label = which === "install" ? (running ? words.engine_installing : words.engine_install_here) : words.win_signin_button;
      var go = acts.appendChild(button(str(label), "primary", function () { startRun(page, which, command); }));
      go.disabled = running;
      // Shown, the command stays until the person hides it: the step is
      // drawn again each second while its run goes on.
      var shown = el("pre", "engine-command", command);
      var copy = button(str(words.engine_copy), "link engine-copy", function () {
        copyText(command).then(function (ok) {
          page.notice(ok ? tx("shell.books_copied") : tx("shell.books_copy_failed"), ok ? "quiet" : "warn");
        });
      });
      var toggle = button("", "link engine-show-command", function () {
        commandShown[which] = !commandShown[which];
        showCommand();
      });
      var showCommand = function () {
        var on = !!commandShown[which];
        shown.hidden = !on;
        copy.hidden = !on;
        toggle.textContent = str(on ? words.engine_hide_command : words.engine_run_in_terminal);
        toggle.setAttribute("aria-expanded", String(on));
      };
      showCommand();
      acts.appendChild(toggle);
      acts.appendChild(copy);
      box.appendChild(acts);
      box.appendChild(shown);
      if (running && step.expect_silence) box.appendChild(el("p", "note", step.expect_silence));
    }
    card.appendChild(box);
  }
  /** @param {PageApi} page */
  function startRun(page, which, line) {
    var name = "tf-setup-" + which;
    stepRuns[which] = { name: name, started: Date.now() };
    facts[which + "_run"] = "running";
    facts[which + "_ago"] = 0;
    return page.call("step_start", { name: name, line: line, workspace: null }).catch(function () {
      facts[which + "_run"] = "not_started";
      delete stepRuns[which];
    });
  }
  // A run whose session is gone has ended ("finished" for the install,
  // "ended" for the sign-in); until then its time goes on.
  /** @param {PageApi} page */
  function watchRuns(page) {
    return Promise.all(Object.keys(stepRuns).map(function (which) {
      var run = stepRuns[which];
      facts[which + "_ago"] = since(run.started);
      if (facts[which + "_run"] !== "running") return null;
      return page.invoke("step_alive", { name: run.name }).then(function (alive) {
        if (alive === false) facts[which + "_run"] = which === "install" ? "finished" : "ended";
      }, noop);
    }));
  }
  // The checks in their order, the engine's and then the browser's: all of
  // them (as the setup screen opens), or those that have not passed (when
  // the person tries again). One run at a time.
  /** @param {PageApi} page */
  function runChecks(root, page, all) {
    if (checksRun) return checksRun;
    var kinds = ["engine", "browser"].filter(function (kind) {
      var fact = facts[kind + "_check"];
      return all || !(fact && fact.ok === true);
    });
    checksStarted = Date.now();
    checksEnded = null;
    root.setAttribute("data-checks", "running");
    var run = kinds.reduce(function (before, kind) {
      return before.then(function () { return runCheck(root, page, kind); });
    }, Promise.resolve());
    checksRun = run.then(null, noop).then(function () {
      checksRun = null;
      checksEnded = Date.now();
      root.setAttribute("data-checks", "done");
      return askSetup(root, page);
    });
    return checksRun;
  }
  // The setup screen: over a folder that cannot be used as it is (read-only,
  // gone, full…) it says so, with the way on, and runs no check that could
  // only fail for it; otherwise it is drawn now, the engine step asked every
  // 3 seconds, the engine check and then the browser check run.
  FirstRun.setup = /** @param {PageApi} page */ function (root, page) {
    clearInterval(setupTimer);
    clearInterval(engineTimer);
    return page.invoke("stage", {}).then(function (stage) {
      if (!stage || !window.FirstScreen.isProblem(stage)) return openSetup(root, page);
      root.textContent = "";
      root.setAttribute("data-step", "setup-folder");
      var card = root.appendChild(el("div", "setup"));
      window.FirstScreen.drawProblem(card, stage, "setup-");
      return null;
    }, function () { return openSetup(root, page); });
  };
  /** @param {PageApi} page */
  function openSetup(root, page) {
    language = null;
    setupDrawn = "";
    askLanguage(page).then(function () { if (root.getAttribute("data-step") === "setup") askSetup(root, page); });
    askSetup(root, page);
    pollEngine(root, page);
    engineTimer = setInterval(function () { pollEngine(root, page); }, 3000);
    setupTimer = setInterval(function () {
      if (root.getAttribute("data-step") === "setup") askSetup(root, page);
    }, 3000);
    page.invoke("first_run_report_line", { phase: "setup", locale: systemLocale() }).then(/** @param {ReportLineReply} line */ function (line) {
      if (!line || !line.lead) return;
      reportLine = line;
      root.setAttribute("data-report-line", [line.lead, line.link, line.trailer].filter(Boolean).join(" "));
    }, noop);
    return runChecks(root, page, true);
  }
  // The setup screen in the page's one registry, a screen of the first run.
  addScreen("setup", null, function (host, /** @type {PageApi} */ page) { return FirstRun.setup(host, page); }, "first-run");
  // A later start of a first run that was not handed over: the answer the
  // setup card kept is the setup screen's again.
  FirstRun.resume = function (stage) {
    if (!stage || facts.answer) return;
    if (typeof stage.setup_answer === "string" && stage.setup_answer.trim()) {
      facts.answer = { text: stage.setup_answer, origin: "typed", seconds: null, has_clip: false };
    } else if (stage.setup_waits_on_recording === true) {
      facts.answer = { text: null, origin: "voice", seconds: null, has_clip: true };
    }
  };
  FirstRun.stop = function () { clearInterval(setupTimer); clearInterval(engineTimer); clearInterval(clipTimer); };
  FirstRun.facts = function () { return facts; };

  // Waiting for a clip's words, and a voice model that stopped moving.
  FirstRun.clipWait = /** @param {PageApi} page */ function (page, status, elapsedSecs, transcriptPresent) {
    return page.invoke("clip_wait_verdict", { status: status, elapsedSecs: elapsedSecs, transcriptPresent: transcriptPresent });
  };
  FirstRun.voiceStalled = /** @param {PageApi} page */ function (page, samples) {
    return page.invoke("voice_model_stalled", { samples: samples });
  };

  // The recorded first answer: its note is read back every 3 seconds until
  // the verdict says to show the words or to stop; the line of the verdict
  // (or of a voice model that stopped downloading) shows on the setup screen.
  var clip = null;
  var clipTimer = null;
  var voiceSamples = [];
  /** @param {PageApi} page */
  function clipTick(root, page) {
    if (!clip) return Promise.resolve();
    var elapsed = Math.max(0, Math.floor((Date.now() - clip.started) / 1000));
    return page.invoke("clip_transcript", { filePath: clip.path }).then(/** @param {ClipTranscriptReply} t */ function (t) {
      t = t || {};
      var words = typeof t.transcript === "string" && t.transcript.trim() ? t.transcript : null;
      return FirstRun.clipWait(page, str(t.audio_status), elapsed, !!words).then(/** @param {ClipWaitReply} v */ function (v) {
        v = v || {};
        clip.action = str(v.action);
        clip.line = typeof v.line === "string" ? v.line : null;
        root.setAttribute("data-clip", clip.action);
        if (v.action === "show" && facts.answer) facts.answer.text = words;
        if (v.action === "stop") facts.clip_read = "failed";
        if (v.action !== "keep") clearInterval(clipTimer);
      });
    }, function (error) {
      clip.action = "stop";
      clip.line = String(error);
      clearInterval(clipTimer);
    }).then(function () {
      return page.invoke("voice_model_status", {}).then(/** @param {VoiceModelView} m */ function (m) {
        if (!m || m.ready) { delete facts.voice; return; }
        var present = typeof m.bytes_present === "number" ? m.bytes_present : 0;
        voiceSamples.push(present);
        if (voiceSamples.length > 8) voiceSamples.shift();
        facts.voice = { bytes_label: (present / 1e9).toFixed(1) + " GB",
                        fraction: typeof m.bytes_expected === "number" && m.bytes_expected > 0 ? present / m.bytes_expected : 0 };
        return FirstRun.voiceStalled(page, voiceSamples).then(/** @param {VoiceStallReply} st */ function (st) {
          if (st && st.stalled && typeof st.line === "string") clip.line = st.line;
        });
      }, noop);
    }).then(function () {
      if (root.getAttribute("data-step") === "setup") return askSetup(root, page);
    });
  }
  // `note`: the vault path of the recording's note; `seconds`: its length.
  FirstRun.watchClip = /** @param {PageApi} page */ function (root, page, note, seconds) {
    clearInterval(clipTimer);
    clip = { path: String(note), started: Date.now(), action: "keep", line: null };
    voiceSamples = [];
    facts.answer = { text: null, origin: "voice", seconds: typeof seconds === "number" ? seconds : null, has_clip: true };
    delete facts.clip_read;
    clipTimer = setInterval(function () { clipTick(root, page); }, 3000);
    return clipTick(root, page);
  };
})();
