// Starts the page: checks the shell's page global, draws the first screen
// from `stage`, keeps the status line and the first screen current from the
// daemon's progress relay, shows the daemon and consent banners, the close
// notice and the terminal pane, and mounts the screens the other scripts
// register. Everything the page shows comes from the application's commands;
// a command that is not there yet is said calmly and nothing breaks.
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
  var NOT_BUILT = / is not built yet$/;
  function byId(id) { return document.getElementById(id); }
  function noop() {}
  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }
  function invoke(name, args) {
    try {
      return Promise.resolve(core.invoke(name, args || {}));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // A short line under the banners; a part that is still to come is said in
  // the quiet tone, a failure in the warning one.
  var noticeTimer = null;
  function notice(text, tone) {
    var box = byId("notice");
    box.className = "notice " + (tone || "quiet");
    box.textContent = String(text);
    box.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(function () { box.hidden = true; }, 8000);
  }
  function isNotBuilt(error) { return NOT_BUILT.test(String(error)); }
  // A command the person asked for: its failure is shown, then passed on.
  function call(name, args) {
    return invoke(name, args).catch(function (error) {
      if (isNotBuilt(error)) notice("Not ready yet: " + String(error) + ".", "quiet");
      else notice(String(error), "warn");
      throw error;
    });
  }

  // The interface texts of the shell, when the application has them.
  var words = {};
  function word(key, fallback) {
    var value = words[key];
    return typeof value === "string" && value ? value : fallback;
  }
  function openWeb(url) {
    return call("review_open_web", { url: String(url) }).catch(noop);
  }

  // Screens that the other scripts register by name; a chrome button shows
  // its screen with the command's answer.
  var screens = {};
  var Page = {
    invoke: invoke,
    call: call,
    notice: notice,
    word: word,
    openWeb: openWeb,
    isNotBuilt: isNotBuilt,
    register: function (name, draw) { screens[name] = draw; },
    show: function (name, command, args) {
      return call(command, args).then(function (answer) {
        if (typeof screens[name] === "function") screens[name](byId("main"), answer, Page);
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
  function showBrief() {
    briefShown = true;
    if (document.body.getAttribute("data-screen") === "start") tellFirstRun(true);
    var brief = byId("brief-host");
    invoke("first_run_brief", { locale: null }).then(function (answer) {
      brief.hidden = document.body.getAttribute("data-screen") !== "start";
      window.FirstRun.show(brief, "brief", Page, { brief: answer || {}, onMade: function () {
        briefShown = false;
        brief.hidden = true;
        refresh();
        Page.openScreen("setup");
      } });
    }, noop);
  }
  function showFacts(facts) {
    if (document.body.getAttribute("data-screen") === "start") window.FirstScreen.draw(root, facts);
    if (!facts.vault_exists && !briefShown) showBrief();
    status.className = "status " + (facts.daemon_ok ? "ok" : "away");
    status.textContent = facts.daemon_ok ? "Reading your folder · port " + facts.daemon_port : "Not connected";
    document.body.setAttribute("data-daemon", facts.daemon_ok ? "answering" : "away");
    if (facts.app_name) document.documentElement.setAttribute("data-brand", String(facts.app_name).toLowerCase());
  }
  function refresh() {
    if (refreshing) return Promise.resolve();
    refreshing = true;
    return invoke("stage", {}).then(showFacts, function (error) {
      status.className = "status away";
      status.textContent = String(error);
    }).then(function () { refreshing = false; });
  }

  // ---- banners --------------------------------------------------------------
  function button(label, cls, onClick) {
    var b = el("button", cls || "quiet", label);
    b.type = "button";
    b.addEventListener("click", onClick);
    return b;
  }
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
  var drawDaemonBanner = bannerDrawer("daemon-banner", function (box, b, actions) {
    box.className = "banner daemon-banner level-" + (LEVELS[b.level] ? b.level : "info");
    byId("daemon-banner-title").textContent = b.title || "";
    byId("daemon-banner-detail").textContent = b.detail || "";
    if (b.action === "restart") {
      actions.appendChild(button(word("banner_restart", "Restart"), "primary", function () {
        call("daemon_banner_restart").catch(noop).then(askDaemonBanner);
      }));
    }
    if (b.reveal_log) {
      actions.appendChild(button(word("banner_reveal_log", "Show the log"), "quiet", function () {
        call("daemon_banner_reveal_log").catch(noop);
      }));
    }
    if (b.report) {
      actions.appendChild(button(word("banner_report_problem", "Report a problem"), "quiet", function () {
        Page.show("problem-report", "problem_report_open", { place: "banner", period: null, answers: null, locale: null });
      }));
    }
  });
  function askDaemonBanner() {
    return invoke("daemon_banner").then(drawDaemonBanner, function () { drawDaemonBanner(null); });
  }

  var consentAnswer = null;
  var drawConsentBanner = bannerDrawer("consent-banner", function (box, c, actions) {
    consentAnswer = c;
    byId("consent-banner-title").textContent = c.title || "";
    byId("consent-banner-detail").textContent = c.detail || "";
    actions.appendChild(button(c.read || word("consent_banner_read", "Read it"), "primary", function () {
      showConsentCopy(consentAnswer);
    }));
  });
  function askConsentBanner() {
    return invoke("consent_banner", { locale: null }).then(drawConsentBanner, function () { drawConsentBanner(null); });
  }
  // The acceptance card's words in the sheet dialog, answered from there.
  function showConsentCopy(c) {
    var dialog = byId("sheet-dialog");
    var content = byId("sheet-dialog-content");
    var actions = byId("sheet-dialog-actions");
    var copy = c.copy && typeof c.copy === "object" ? c.copy : null;
    byId("sheet-dialog-title").textContent = c.title || "";
    content.textContent = "";
    actions.textContent = "";
    if (copy && copy.opening) content.appendChild(window.CardText.draw(el("div"), copy.opening));
    if (copy && Array.isArray(copy.points)) {
      var list = el("ul", "consent-points");
      copy.points.forEach(function (point, n) {
        var li = window.CardText.draw(el("li"), point);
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
      actions.appendChild(button(copy.decline_label || "Not now", "quiet", function () { answer(false); }));
      actions.appendChild(button(copy.accept_label || "I agree", "primary", function () { answer(true); }));
    } else {
      actions.appendChild(button(word("dialog_close", "Close"), "quiet", function () { dialog.close(); }));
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
  function showCloseNotice(n) {
    n = n || {};
    byId("close-notice-title").textContent = n.title || "";
    byId("close-notice-body").textContent = n.body || "";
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

  // ---- terminal pane ----------------------------------------------------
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
    term.onData(function (data) { writeKeys({ data: data }); });
    term.onResize(function (size) { resizeSession({ cols: size.cols, rows: size.rows }); });
    fitTerminal();
    return term;
  }
  function showPane() {
    terminal();
    if (pane.hidden) {
      pane.hidden = false;
      document.body.classList.add("with-pane");
    }
    fitTerminal();
  }
  window.addEventListener("resize", fitTerminal);
  byId("pane-hide").addEventListener("click", function () {
    pane.hidden = true;
    document.body.classList.remove("with-pane");
  });
  byId("pane-link").addEventListener("click", function () { if (signIn) openWeb(signIn); });
  // The sign-in link of the last 40 pieces of output, asked for once the
  // output paused a moment.
  function checkLink() {
    invoke("pane_link", { tail: pieces.join("") }).then(function (links) {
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
  // The page's element and button makers, for the screens of the other parts.
  Page.el = el;
  Page.button = button;
  // The pane for the screens that attach it: shown and fitted, its
  // terminal, and hidden again.
  Page.pane = {
    show: function () { showPane(); return term; },
    fit: fitTerminal,
    hide: function () { byId("pane-hide").click(); }
  };

  // ---- chrome buttons and progress ----------------------------------------
  byId("sessions-button").addEventListener("click", function () { Page.show("sessions", "sessions_overview", {}); });
  byId("account-button").addEventListener("click", function () { Page.show("account", "account", {}); });

  shell.event.listen("progress:changed", function (event) {
    window.FirstScreen.noteActivity(root, String(event.payload));
    document.body.setAttribute("data-last-progress", String(event.payload));
    refresh();
  });

  // ---- screens: setup, questions, map, areas, week ------------------------
  // A row of screen buttons under the chrome; each screen draws into the
  // screen host from its command's answer.
  var host = byId("screen-host");
  var screenTimer = null;
  function str(v) { return typeof v === "string" ? v : ""; }
  function today() { return new Date().toISOString().slice(0, 10); }
  // Screens the other parts of the page add: a button in the screens row
  // and a drawing into the screen host, which may give back what to do
  // when the person leaves it.
  var added = {};
  var leaving = null;
  Page.addScreen = function (name, label, open) {
    name = String(name);
    if (!added[name]) {
      var b = el("button", null, label);
      b.type = "button";
      b.setAttribute("data-screen", name);
      b.addEventListener("click", function () { openScreen(name); });
      byId("screens-nav").appendChild(b);
    }
    added[name] = open;
  };
  function openScreen(name, args) {
    clearInterval(screenTimer);
    if (window.FirstRun && window.FirstRun.stop) window.FirstRun.stop();
    if (typeof leaving === "function") { try { leaving(); } catch (error) { noop(error); } }
    leaving = null;
    Array.prototype.forEach.call(document.querySelectorAll("#screens-nav button"), function (b) {
      b.classList.toggle("on", b.getAttribute("data-screen") === name);
    });
    document.body.setAttribute("data-screen", name);
    tellFirstRun(name === "setup" || (name === "start" && briefShown));
    root.hidden = name !== "start";
    byId("brief-host").hidden = name !== "start" || !briefShown;
    host.hidden = name === "start";
    host.textContent = "";
    if (name === "setup") return window.FirstRun.setup(host, Page);
    if (name === "start") { refresh(); return Promise.resolve(); }
    if (typeof added[name] === "function") {
      return Promise.resolve().then(function () { return added[name](host, Page, args); }).then(function (leave) {
        if (document.body.getAttribute("data-screen") === name) leaving = typeof leave === "function" ? leave : null;
      }, function (error) {
        host.textContent = "";
        host.appendChild(el("p", "placeholder", String(error)));
      });
    }
    var open = { inbox: drawInbox, map: drawMapHome, areas: drawAreas, week: drawWeek }[name];
    return open ? open() : Promise.resolve();
  }
  Page.openScreen = openScreen;
  Array.prototype.forEach.call(document.querySelectorAll("#screens-nav button"), function (b) {
    b.addEventListener("click", function () { openScreen(b.getAttribute("data-screen")); });
  });
  function heading(title, sub) {
    var head = el("header", "screen-head");
    head.appendChild(el("h1", null, title));
    if (sub) head.appendChild(el("p", "lede", sub));
    return head;
  }

  // The question inbox: each open card with its row summary, age, triage
  // label and answer; "Something's off?" sends it back with reasons.
  function ageText(age) {
    if (!age || typeof age.n !== "number") return "";
    return age.unit === "now" ? "just now" : age.n + " " + age.unit + (age.n === 1 ? "" : "s") + " ago";
  }
  function showAge(into, askedAt) {
    if (!askedAt) return;
    var secs = Math.max(0, Math.floor((Date.now() - Date.parse(askedAt)) / 1000));
    if (!isNaN(secs)) invoke("relative_age", { secs: secs }).then(function (a) { into.textContent = ageText(a); }, noop);
  }
  function drawCard(card) {
    var box = el("article", "q-card tone-" + str(card.tone));
    box.setAttribute("data-slug", str(card.slug));
    var top = el("div", "q-top");
    top.appendChild(el("strong", "q-summary", card.row_summary));
    var age = el("span", "q-age");
    top.appendChild(age);
    if (card.triage_label) top.appendChild(el("span", "chip q-triage", card.triage_label));
    box.appendChild(top);
    showAge(age, card.asked_at);
    // A short question is its own summary: it is said once.
    if (str(card.question).trim() !== str(card.row_summary).trim()) {
      box.appendChild(window.CardText.draw(el("div", "q-question"), str(card.question)));
    }
    if (card.note) box.appendChild(window.CardText.draw(el("div", "q-note"), card.note));
    if (Array.isArray(card.payment_checks)) {
      var pc = el("ul", "q-checks");
      card.payment_checks.forEach(function (c) { pc.appendChild(el("li", null, str(c.mark) + " " + str(c.text))); });
      box.appendChild(pc);
    }
    var form = el("div", "q-answer");
    var text = el("textarea", "answer-box");
    text.rows = 2;
    text.placeholder = str(card.answer_placeholder);
    function send(words) {
      if (!String(words).trim()) return;
      call("answer_question", { slug: card.slug, text: String(words), attachments: null }).then(function () {
        box.classList.add("answered");
        notice(word("card_answered", "Answer kept."), "quiet");
        drawInbox();
      }, noop);
    }
    (Array.isArray(card.suggested_actions) ? card.suggested_actions : []).forEach(function (label, n) {
      form.appendChild(button(label, "quiet", function () { send((card.suggested_answers || [])[n] || label); }));
    });
    if (!card.tap_only) {
      form.appendChild(text);
      form.appendChild(button(card.send_label || "Send", "primary q-send", function () { send(text.value); }));
    }
    box.appendChild(form);
    var off = button(word("something_off", "Something's off?"), "link q-off", function () {
      var reasons = el("div", "q-reasons");
      (card.off_reasons || []).forEach(function (r) {
        var label = el("label", null);
        var tick = el("input");
        tick.type = "checkbox";
        tick.value = r;
        label.appendChild(tick);
        label.appendChild(document.createTextNode(" " + r.replace(/_/g, " ")));
        reasons.appendChild(label);
      });
      reasons.appendChild(button(word("send_back", "Send it back"), "primary", function () {
        var picked = Array.prototype.map.call(reasons.querySelectorAll("input:checked"), function (i) { return i.value; });
        call("send_back_question", { slug: card.slug, send: picked, locale: null, attachments: null }).then(function (r) {
          box.textContent = "";
          box.classList.add("sent-back");
          box.appendChild(el("p", "q-receipt", r && r.receipt));
        }, noop);
      }));
      off.replaceWith(reasons);
    });
    box.appendChild(off);
    return box;
  }
  // One card open (the newest, or the one the person picked), the others as
  // rows under it, and the rest behind a "more" line until asked for.
  var inboxFocus = null;
  var inboxExpanded = false;
  function drawRow(card) {
    var row = button("", "q-row tone-" + str(card.tone), function () {
      inboxFocus = str(card.slug);
      drawInbox();
    });
    row.setAttribute("data-slug", str(card.slug));
    row.appendChild(el("strong", "q-summary", card.row_summary));
    var age = row.appendChild(el("span", "q-age"));
    showAge(age, card.asked_at);
    if (card.triage_label) row.appendChild(el("span", "chip q-triage", card.triage_label));
    return row;
  }
  function drawInbox() {
    return invoke("inbox", { books: "", period: "", status: null }).then(function (answer) {
      var cards = Array.isArray(answer.cards) ? answer.cards : [];
      var bySlug = Object.create(null);
      cards.forEach(function (c) { bySlug[c.slug] = c; });
      if (inboxFocus && !bySlug[inboxFocus]) inboxFocus = null;
      return invoke("inbox_layout", { slugs: cards.map(function (c) { return c.slug; }), focused: inboxFocus, expanded: inboxExpanded })
        .then(function (layout) { return layout; }, function () { return { cards: cards.map(function (c) { return c.slug; }), rows: [], hidden: 0 }; })
        .then(function (layout) {
          if (document.body.getAttribute("data-screen") !== "inbox") return;
          host.textContent = "";
          var page = el("section", "inbox");
          page.id = "inbox";
          page.appendChild(heading(word("inbox_title", "Questions for you"), answer.remaining_work || ""));
          if (answer.demo_note) page.appendChild(el("p", "hint", answer.demo_note));
          if (!cards.length) page.appendChild(el("p", "placeholder", word("inbox_empty", "Nothing is waiting for you.")));
          var list = el("div", "q-list");
          (Array.isArray(layout.cards) ? layout.cards : []).forEach(function (slug) { if (bySlug[slug]) list.appendChild(drawCard(bySlug[slug])); });
          (Array.isArray(layout.rows) ? layout.rows : []).forEach(function (slug) { if (bySlug[slug]) list.appendChild(drawRow(bySlug[slug])); });
          page.appendChild(list);
          host.appendChild(page);
          var hidden = typeof layout.hidden === "number" ? layout.hidden : 0;
          if (!hidden) return;
          return invoke("inbox_more_label", { hidden: hidden }).then(function (label) {
            page.appendChild(button(String(label), "link q-more", function () {
              inboxExpanded = true;
              drawInbox();
            }));
          }, noop);
        });
    }, function (error) { notice(String(error), "warn"); });
  }

  // Map home, its views (the drawing the application made, placed without
  // script) with each view's own panels, a party, and words to the map or a
  // studio. The view options live here and go with every map_view call; the
  // view is asked again every five seconds and redrawn only when it changed.
  // A panel's record: its words as lines, its lists as rows, its nested
  // records as panels of their own (a few levels deep at most).
  var SKIP = { svg: 1, path: 1, file: 1, slug: 1, slugs: 1, key: 1, owner_key: 1, kind: 1, heading: 1, horizon: 1, side: 1, state: 1 };
  function drawRecord(into, value, depth) {
    if (value === null || value === undefined || depth > 3) return;
    if (typeof value === "string" || typeof value === "number") { into.appendChild(el("span", "r-text", value)); return; }
    if (typeof value === "boolean") return;
    if (Array.isArray(value)) {
      // A list of bare keys (events, sectors) is for the code, not the person.
      if (value.length && value.every(function (x) { return typeof x === "string" && /^[a-z0-9_]+$/.test(x); })) return;
      var ul = el("ul", "panel-rows");
      // A long list folds away under its count.
      if (value.length > 8) {
        var fold = el("details", "panel-fold");
        fold.appendChild(el("summary", null, value.length + " …"));
        fold.appendChild(ul);
        into.appendChild(fold);
        into = fold;
      }
      value.forEach(function (item) {
        var li = el("li");
        if (item && typeof item === "object" && !Array.isArray(item) && item.on === true) li.className = "on";
        drawRecord(li, item, depth + 1);
        if (li.childNodes.length) ul.appendChild(li);
      });
      if (ul.childNodes.length && ul.parentNode !== into) into.appendChild(ul);
      return;
    }
    if (typeof value.bar === "number") {
      var bar = el("span", "r-bar");
      bar.appendChild(el("span")).style.width = Math.round(Math.max(0, Math.min(1, value.bar)) * 100) + "%";
      into.appendChild(bar);
    }
    // Its name first, then the rest in the order the answer gives.
    var FIRST = { label: 1, name: 1, title: 1 };
    Object.keys(value).sort(function (a, b) { return (FIRST[b] || 0) - (FIRST[a] || 0); }).forEach(function (k) {
      if (SKIP[k]) return;
      var v = value[k];
      if (typeof v === "string" && v) into.appendChild(el("span", "r-" + k, v));
      else if (typeof v === "number" && /count|n$/.test(k)) into.appendChild(el("span", "r-" + k, v));
      else if (v && typeof v === "object") {
        var sub = el("div", "r-group r-" + k);
        drawRecord(sub, v, depth + 1);
        if (sub.childNodes.length) into.appendChild(sub);
      }
    });
  }
  function drawPanel(name, p) {
    var box = el("section", "panel");
    box.setAttribute("data-panel", name);
    if (p && typeof p === "object" && !Array.isArray(p) && typeof p.heading === "string") box.appendChild(el("h3", null, p.heading));
    drawRecord(box, p, 0);
    return box.childNodes.length ? box : null;
  }
  function freshOpts() {
    return { kind: null, who_pays: false, inner_open: false, selection: null, show_people: false,
             show_archived: false, focus_party: null, expanded: [], sector: null };
  }
  var mapShown = { slug: null, view: null, opts: freshOpts(), last: "", boardMode: "by_date", say: null };
  function localClock(unix) {
    var d = new Date(unix * 1000);
    return ("0" + d.getHours()).slice(-2) + ":" + ("0" + d.getMinutes()).slice(-2);
  }
  // Words the person starts in the talk box (an ask about a party or a sector).
  function prefill(words) {
    var box = mapShown.say;
    if (!box) return;
    box.value = String(words || "");
    box.focus();
  }
  function panelBox(name, title) {
    var box = el("section", "panel");
    box.setAttribute("data-panel", name);
    if (title) box.appendChild(el("h3", null, title));
    return box;
  }
  function chipRow(chips, onPick) {
    var row = el("div", "chips");
    (Array.isArray(chips) ? chips : []).forEach(function (c) {
      var b = button(str(c.label), "chip-button" + (c.on ? " on" : ""), function () { onPick(c.key === undefined ? null : c.key); });
      b.setAttribute("aria-pressed", c.on ? "true" : "false");
      if (c.key !== null && c.key !== undefined) b.setAttribute("data-key", String(c.key));
      row.appendChild(b);
    });
    return row;
  }
  function tickBox(name, box, onChange) {
    var label = el("label", "tick");
    var input = el("input");
    input.type = "checkbox";
    input.name = name;
    input.checked = !!(box && box.on);
    input.addEventListener("change", function () { onChange(input.checked); });
    label.appendChild(input);
    label.appendChild(document.createTextNode(" " + str(box && box.label)));
    return label;
  }
  function setOpt(key, value) {
    mapShown.opts[key] = value;
    return drawMapView();
  }
  // A row of tabs ({label, key, on, pick}; the key under `attr`) ending in
  // a field and a button that adds one with the field's words.
  function tabRow(cls, attr, tabs, add) {
    var row = el("nav", "map-tabs" + (cls ? " " + cls : ""));
    tabs.forEach(function (t) {
      row.appendChild(button(t.label, "tab" + (t.on ? " on" : ""), t.pick)).setAttribute(attr, t.key);
    });
    var field = el("input", "answer-line " + add.field);
    field.placeholder = add.placeholder;
    row.appendChild(field);
    row.appendChild(button(add.label, "quiet " + add.button, function () {
      if (field.value.trim()) add.go(field.value);
    }));
    return row;
  }
  function headTail(into, head) {
    if (!head || typeof head !== "object") return;
    var h = el("h3", null, str(head.title));
    if (head.tail) h.appendChild(el("span", "tail", " " + head.tail));
    into.appendChild(h);
  }

  // The radar: its controls, the inspector of what is selected, one button
  // per sector, the side column and what could not be read.
  function radarPanels(p) {
    var out = [];
    var c = p.controls || {};
    var controls = panelBox("controls");
    controls.appendChild(chipRow(c.kinds, function (k) { setOpt("kind", k); }));
    var ticks = el("div", "ticks");
    if (c.who_pays) ticks.appendChild(tickBox("who_pays", c.who_pays, function (on) { setOpt("who_pays", on); }));
    if (c.inner) ticks.appendChild(tickBox("inner_open", c.inner, function (on) { setOpt("inner_open", on); }));
    controls.appendChild(ticks);
    out.push(controls);
    var i = p.inspector || {};
    var inspector = panelBox("inspector", str(i.title));
    inspector.classList.add("kind-" + str(i.kind));
    if (i.detail) inspector.appendChild(el("p", "hint", i.detail));
    var acts = el("div", "panel-actions");
    if (i.open_sector && typeof i.open_sector === "object") {
      acts.appendChild(button(str(i.open_sector.label), "quiet", function () {
        mapShown.opts.sector = str(i.open_sector.sector) || null;
        openMapView("stages");
      }));
    }
    if (i.ask && typeof i.ask === "object") acts.appendChild(button(str(i.ask.label), "quiet", function () { prefill(str(i.ask.prefix)); }));
    if (acts.childNodes.length) inspector.appendChild(acts);
    out.push(inspector);
    if (Array.isArray(p.sector_buttons) && p.sector_buttons.length) {
      var sectors = panelBox("sector_buttons");
      var grid = el("div", "sector-grid");
      p.sector_buttons.forEach(function (s) {
        var b = button("", "sector-button" + (mapShown.opts.sector === s.sector ? " on" : ""), function () {
          setOpt("sector", mapShown.opts.sector === s.sector ? null : str(s.sector) || null);
        });
        b.setAttribute("data-sector", str(s.sector));
        b.appendChild(el("span", "s-title", str(s.title)));
        b.appendChild(el("span", "s-value" + (s.unknown ? " unknown" : ""), str(s.value)));
        if (s.sub) b.appendChild(el("span", "s-sub", s.sub));
        grid.appendChild(b);
      });
      sectors.appendChild(grid);
      out.push(sectors);
    }
    var side = p.side || {};
    var moved = panelBox("side");
    headTail(moved, side.moved);
    if (side.nobody_moved) moved.appendChild(el("p", "hint", side.nobody_moved));
    var moves = el("ul", "panel-rows moves");
    (Array.isArray(side.moves) ? side.moves : []).forEach(function (m) {
      var li = el("li", m.inward ? "inward" : "outward");
      li.appendChild(el("span", "initials", str(m.initials)));
      var words = el("span", "move-words");
      var name = words.appendChild(el("strong", "party-link", str(m.name)));
      name.setAttribute("data-party", str(m.slug));
      words.appendChild(el("span", "change", " " + str(m.change)));
      if (m.because) words.appendChild(el("span", "note", m.because));
      if (m.cite) words.appendChild(el("span", "note cite", m.cite));
      li.appendChild(words);
      moves.appendChild(li);
    });
    if (moves.childNodes.length) moved.appendChild(moves);
    if (side.flow && typeof side.flow === "object") {
      headTail(moved, side.flow.head);
      (Array.isArray(side.flow.bars) ? side.flow.bars : []).forEach(function (b) {
        var row = el("div", "flow-bar" + (b.outward ? " outward" : ""));
        row.appendChild(el("span", "flow-label", str(b.label)));
        var bar = row.appendChild(el("span", "r-bar"));
        bar.appendChild(el("span")).style.width = Math.max(1, Math.round(Math.max(0, Math.min(1, Number(b.fraction) || 0)) * 100)) + "%";
        row.appendChild(el("span", "flow-count", b.count));
        moved.appendChild(row);
      });
      if (side.flow.not_counted) moved.appendChild(el("p", "hint", side.flow.not_counted));
    }
    if (side.sources && typeof side.sources === "object") {
      headTail(moved, side.sources.head);
      if (side.sources.shared) moved.appendChild(el("p", "hint", side.sources.shared));
      var places = el("ul", "panel-rows");
      (Array.isArray(side.sources.places) ? side.sources.places : []).forEach(function (x) { places.appendChild(el("li", null, x)); });
      if (places.childNodes.length) moved.appendChild(places);
    }
    out.push(moved);
    if (p.problems && typeof p.problems === "object") {
      var problems = panelBox("problems");
      var fold = el("details", "panel-fold");
      fold.appendChild(el("summary", null, str(p.problems.toggle)));
      fold.appendChild(el("h3", null, str(p.problems.title)));
      var lines = el("ul", "panel-rows");
      (Array.isArray(p.problems.lines) ? p.problems.lines : []).forEach(function (x) { lines.appendChild(el("li", null, x)); });
      fold.appendChild(lines);
      problems.appendChild(fold);
      out.push(problems);
    }
    return out;
  }
  // The bets of the growth plan, per sector; a bet opens for review.
  function betsPanel(b) {
    var box = panelBox("bets", str(b.heading));
    (Array.isArray(b.rows) ? b.rows : []).forEach(function (r) {
      var row = el("div", "bet-sector");
      row.setAttribute("data-sector", str(r.sector));
      var head = row.appendChild(el("p", "bet-head"));
      head.appendChild(el("strong", null, str(r.sector_title)));
      if (r.standing_label) head.appendChild(el("span", "chip" + (r.standing === "focus" ? " focus" : ""), r.standing_label));
      var list = el("ul", "panel-rows");
      (Array.isArray(r.bets) ? r.bets : []).forEach(function (bet) {
        var li = el("li", bet.due ? "due" : null);
        li.appendChild(button(str(bet.title), "link", function () { Page.openReview(str(bet.path)); }));
        if (bet.when) li.appendChild(el("span", "r-when", bet.when));
        list.appendChild(li);
      });
      if (list.childNodes.length) row.appendChild(list);
      else if (r.empty) row.appendChild(el("p", "hint", r.empty));
      box.appendChild(row);
    });
    if (b.note) box.appendChild(el("p", "fine", b.note));
    return box;
  }
  // The stages: chips for sector and kind, then one stage per ring with its
  // count, its bar, who moved in and the named parties.
  function stagesPanels(p) {
    var chips = panelBox("stage_chips");
    chips.appendChild(chipRow(p.sectors, function (k) { setOpt("sector", k); }));
    chips.appendChild(chipRow(p.kinds, function (k) { setOpt("kind", k); }));
    var box = panelBox("stages");
    var list = el("ol", "stage-list");
    (Array.isArray(p.stages) ? p.stages : []).forEach(function (s) {
      var li = el("li", "stage count-" + str(s.count && s.count.state));
      li.setAttribute("data-ring", String(s.ring));
      var head = li.appendChild(el("div", "stage-head"));
      head.appendChild(el("strong", "stage-name", str(s.name)));
      head.appendChild(el("span", "stage-count", str(s.count_label)));
      if (s.moved_in_text) head.appendChild(el("span", "chip moved-in", s.moved_in_text));
      var bar = li.appendChild(el("span", "r-bar"));
      bar.appendChild(el("span")).style.width = Math.max(1, Math.round(Math.max(0, Math.min(1, Number(s.bar) || 0)) * 100)) + "%";
      if (s.hint) li.appendChild(el("p", "hint", s.hint));
      if (s.not_counted_text) li.appendChild(el("p", "note", s.not_counted_text));
      var rows = el("ul", "panel-rows");
      (Array.isArray(s.rows) ? s.rows : []).forEach(function (r) {
        var row = el("li", (r.needs_you ? "needs-you " : "") + (r.late ? "late" : ""));
        var name = row.appendChild(el("strong", "party-link", str(r.name)));
        name.setAttribute("data-party", str(r.slug));
        if (r.sub) row.appendChild(el("span", "r-sub", r.sub));
        if (r.next) row.appendChild(el("span", "r-next", r.next));
        (Array.isArray(r.tags) ? r.tags : []).forEach(function (t) {
          var tag = row.appendChild(el("span", "chip", str(t.label)));
          if (t.help) tag.title = t.help;
        });
        rows.appendChild(row);
      });
      if (rows.childNodes.length) li.appendChild(rows);
      if (s.more_not_named_text) li.appendChild(el("p", "fine", s.more_not_named_text));
      list.appendChild(li);
    });
    box.appendChild(list);
    if (p.footer) box.appendChild(el("p", "fine", p.footer));
    return [chips, box];
  }
  // The commitments board, by date (what happened, who is stuck, what is
  // due, per horizon) or one row per party.
  function boardPanels(p) {
    var modes = p.modes || {};
    var box = panelBox("board");
    var toggle = el("div", "chips board-modes");
    ["by_date", "everyone"].forEach(function (m) {
      var b = button(str(modes[m]) || m, "chip-button" + (mapShown.boardMode === m ? " on" : ""), function () {
        mapShown.boardMode = m;
        mapShown.last = "";
        drawMapView();
      });
      b.setAttribute("data-mode", m);
      toggle.appendChild(b);
    });
    box.appendChild(toggle);
    if (mapShown.boardMode === "everyone") {
      var rows = el("ul", "panel-rows everyone");
      (Array.isArray(p.everyone) ? p.everyone : []).forEach(function (r) {
        var li = el("li", r.overdue ? "late" : null);
        var name = li.appendChild(el("strong", "party-link", str(r.name)));
        name.setAttribute("data-party", str(r.slug));
        li.appendChild(el("span", "r-ring", str(r.ring_name)));
        li.appendChild(el("span", "r-when", str(r.when_text)));
        if (r.next_step) li.appendChild(el("span", "r-next", r.next_step));
        if (r.talk) li.appendChild(el("span", "chip", r.talk));
        if (r.from_deal) li.appendChild(el("span", "note", r.from_deal));
        li.appendChild(el("span", "note", str(r.last_touch)));
        if (r.ask_for_one) {
          li.appendChild(button(r.ask_for_one, "link", function () { prefill(str(p.asks && p.asks[r.slug])); }));
        }
        rows.appendChild(li);
      });
      box.appendChild(rows);
      if (p.everyone_empty) box.appendChild(el("p", "placeholder", p.everyone_empty));
      return [box];
    }
    var heads = p.heads || {};
    var grid = el("div", "board-grid");
    [["past", heads.past], ["now", heads.now], ["future", heads.future]].forEach(function (h) {
      grid.appendChild(el("span", "board-head " + h[0], str(h[1])));
    });
    (Array.isArray(p.by_date) ? p.by_date : []).forEach(function (h) {
      var label = el("p", "board-horizon", str(h.label));
      label.setAttribute("data-horizon", str(h.horizon));
      grid.appendChild(label);
      var past = el("ul", "board-cell past");
      (Array.isArray(h.past) ? h.past : []).forEach(function (m) {
        var li = past.appendChild(el("li", m.inward ? "inward" : "outward", str(m.line)));
        if (m.because) li.appendChild(el("span", "note", m.because));
      });
      var stuck = el("ul", "board-cell now");
      (Array.isArray(h.stuck) ? h.stuck : []).forEach(function (s) { stuck.appendChild(el("li", null, str(s.text))); });
      var future = el("ul", "board-cell future");
      (Array.isArray(h.future) ? h.future : []).forEach(function (f) {
        var li = future.appendChild(el("li", "owner-" + str(f.owner_key)));
        li.appendChild(el("span", "chip", str(f.owner_label)));
        li.appendChild(el("span", "r-when", str(f.due_text)));
        var title = li.appendChild(el("strong", null, str(f.title)));
        if (Array.isArray(f.slugs) && f.slugs.length) {
          title.className = "party-link";
          title.setAttribute("data-party", str(f.slugs[0]));
        }
        if (f.next_step) li.appendChild(el("span", "note", f.next_step));
        if (f.do_not_contact) li.appendChild(el("span", "note verdict", f.do_not_contact));
      });
      grid.appendChild(past);
      grid.appendChild(stuck);
      grid.appendChild(future);
    });
    box.appendChild(grid);
    return [box];
  }
  // Paths and timeline: their check boxes, the legend and the hint.
  function pathsPanels(p) {
    var box = panelBox("paths");
    if (p.show_people) box.appendChild(tickBox("show_people", p.show_people, function (on) { setOpt("show_people", on); }));
    if (p.show_archived) box.appendChild(tickBox("show_archived", p.show_archived, function (on) { setOpt("show_archived", on); }));
    if (p.legend) box.appendChild(el("p", "fine", p.legend));
    if (p.hint) box.appendChild(el("p", "hint", p.hint));
    return [box];
  }
  var VIEW_PANELS = { map: radarPanels, stages: stagesPanels, board: boardPanels, network: pathsPanels, lifelines: pathsPanels };
  function openMapView(view) {
    var views = document.querySelector("#map-home .map-views");
    if (views) Array.prototype.forEach.call(views.children, function (x) { x.classList.toggle("on", x.getAttribute("data-view") === view); });
    mapShown.view = view;
    mapShown.last = "";
    return drawMapView();
  }
  // A press in the drawing changes the view options or opens a party.
  function pressMap(press) {
    var o = mapShown.opts;
    if (press.kind === "party") return showParty(press.party);
    if (press.kind === "expand") {
      var at = o.expanded.indexOf(press.entry);
      if (at >= 0) o.expanded.splice(at, 1);
      else o.expanded.push(press.entry);
      return drawMapView();
    }
    if (press.kind === "sector") return setOpt("sector", o.sector === press.sector ? null : press.sector || null);
    if (press.kind === "select") return setOpt("selection", press.selection);
  }
  function showParty(party) {
    return call("map_party", { map: mapShown.slug, party: String(party), today: today(), locale: null }).then(function (answer) {
      var box = byId("map-party") || byId("map-view").appendChild(el("section", "panel party"));
      box.id = "map-party";
      box.textContent = "";
      box.setAttribute("data-party", String(party));
      drawRecord(box, answer, 0);
    }, noop);
  }
  function drawMapView() {
    var slug = mapShown.slug;
    var view = mapShown.view;
    if (!view) return Promise.resolve();
    return call("map_view", { map: slug, view: view, today: today(), locale: null, opts: mapShown.opts }).then(function (v) {
      if (mapShown.view !== view || !byId("map-home")) return;
      var key = JSON.stringify([v, mapShown.boardMode]);
      if (key === mapShown.last && byId("map-view")) return;
      mapShown.last = key;
      var box = byId("map-view") || byId("map-home").appendChild(el("section", "map-view"));
      box.id = "map-view";
      box.textContent = "";
      box.setAttribute("data-view", view);
      var drawing = el("div", "map-drawing");
      if (v && v.svg) {
        window.MapViews.place(drawing, v.svg);
        box.appendChild(drawing);
        window.MapViews.listen(drawing, pressMap);
      }
      var panels = el("div", "panels view-" + view);
      var shown = v && v.panels && typeof v.panels === "object" ? v.panels : null;
      if (shown && VIEW_PANELS[view]) VIEW_PANELS[view](shown).forEach(function (x) { panels.appendChild(x); });
      if (v && v.bets && typeof v.bets === "object") panels.appendChild(betsPanel(v.bets));
      if (!shown && !(v && v.svg)) panels.appendChild(el("p", "placeholder", word("map_view_empty", "Nothing to show on this view yet.")));
      box.appendChild(panels);
      // Names in the panels open their party, as in the drawing.
      window.MapViews.listen(panels, pressMap);
    }, noop);
  }
  // What the running round is doing, its recent rounds and their messages.
  function progressPanel(m) {
    var box = panelBox("progress", str(m.progress_heading));
    if (m.progress && m.progress.now) box.appendChild(el("p", "progress-now", m.progress.now));
    if (m.quiet_since) box.appendChild(el("p", "note", word("map_quiet_since", "Quiet since") + " " + m.quiet_since));
    var rounds = m.progress_rounds;
    if (rounds && typeof rounds === "object") {
      var list = Array.isArray(rounds.rounds) ? rounds.rounds : [];
      if (!list.length) box.appendChild(el("p", "hint", str(rounds.nothing)));
      list.forEach(function (r) {
        var round = el("div", "round");
        round.setAttribute("data-session", str(r.session));
        round.appendChild(el("strong", "mono", str(r.session)));
        if (r.timing) round.appendChild(el("span", "note", r.timing));
        if (r.now) round.appendChild(el("p", null, r.now));
        if (!r.transcript) round.appendChild(el("span", "note", str(r.no_transcript)));
        var msgs = Array.isArray(r.messages) ? r.messages : [];
        if (msgs.length) {
          round.appendChild(el("p", "eyebrow", str(rounds.last_messages)));
          var ul = el("ul", "panel-rows messages");
          msgs.forEach(function (x) { ul.appendChild(el("li", "kind-" + str(x.kind), str(x.line))); });
          round.appendChild(ul);
        }
        box.appendChild(round);
      });
    }
    if (m.map && m.update_button) {
      box.appendChild(button(str(m.update_button), "quiet", function () {
        call("map_say", { map: m.map, words: str(m.update_ask), about: null }).then(function () {
          notice(str(m.to_sent) || "Sent.", "quiet");
        }, noop);
      }));
    }
    return box;
  }
  function drawMapHome(chosen) {
    var askHome = function () {
      return invoke("map_home", { map: chosen === undefined ? mapShown.slug : chosen, today: today(),
                                  offsetMin: -new Date().getTimezoneOffset(), dismissed: mapShown.dismissed || null });
    };
    return askHome().then(function (m) {
      // An answer that comes after the person left the map is not drawn.
      if (document.body.getAttribute("data-screen") !== "map") return;
      m = m || {};
      host.textContent = "";
      var page = el("section", "map-home");
      page.id = "map-home";
      var slug = typeof m.map === "string" && m.map ? m.map : null;
      if (slug !== mapShown.slug) mapShown.opts = freshOpts();
      mapShown.slug = slug;
      mapShown.last = "";
      page.setAttribute("data-map", slug || "");
      page.setAttribute("data-paused", m.paused_map ? "true" : "false");
      // The maps, one tab each, and a new one.
      var tabs = tabRow("", "data-map", (Array.isArray(m.map_names) ? m.map_names : []).map(function (n) {
        return { label: str(n.name) || str(n.slug), key: str(n.slug), on: n.slug === slug, pick: function () { drawMapHome(str(n.slug)); } };
      }), { field: "map-new-name", button: "map-new", label: word("map_new", "New map"),
            placeholder: word("map_new_placeholder", "A new map: the product's name"), go: function (name) {
        Page.mapManage("create", name.trim(), null, true).then(function (r) {
          notice(str(r && r.message) || word("map_made", "The map is made."), "quiet");
          drawMapHome(r && typeof r.map === "string" ? r.map : undefined);
        }, noop);
      } });
      page.appendChild(tabs);
      var head = m.headline && typeof m.headline === "object" ? m.headline : {};
      page.appendChild(el("p", "eyebrow", str(m.name) || word("map_title", "Your map")));
      page.appendChild(heading(str(head.title) || str(m.name) || word("map_title", "Your map"), str(m.activity)));
      if (m.shows_reply) {
        page.appendChild(button(word("dialog_close", "Close"), "link map-dismiss", function () {
          mapShown.dismissed = m.asked_at;
          drawMapHome();
        }));
      }
      // The chosen map's own line, its pause and its scan.
      if (slug) {
        var line = el("div", "map-line");
        if (m.page_line) {
          var text = String(m.page_line);
          if (typeof m.page_when_unix === "number") text = text.split("{when}").join(localClock(m.page_when_unix));
          line.appendChild(el("p", "hint page-line", text));
        }
        if (m.paused_map) line.appendChild(el("p", "note paused-note", str(m.paused_note)));
        var pause = button(m.paused_map ? str(m.resume_label) : str(m.pause_label), "quiet map-pause", function () {
          Page.mapManage(m.paused_map ? "resume" : "pause", null, slug, null).then(function () { drawMapHome(); }, noop);
        });
        if (!m.paused_map && m.pause_help) pause.title = m.pause_help;
        line.appendChild(pause);
        line.appendChild(button(word("map_archive", "Archive this map"), "link map-archive", function () {
          Page.mapManage("archive", null, slug, null).then(function () { drawMapHome(null); }, noop);
        }));
        page.appendChild(line);
      }
      var idle = Array.isArray(m.idle) ? m.idle : [];
      if (idle.length) {
        var ib = panelBox("idle", str(m.idle_heading));
        idle.forEach(function (l) {
          var row = el("p", "idle-line" + (l.running ? " running" : "") + (l.paused ? " paused" : ""));
          if (l.slug) row.setAttribute("data-map", str(l.slug));
          if (l.studio) row.setAttribute("data-studio", str(l.studio));
          row.appendChild(el("strong", null, str(l.name)));
          var said = str(l.line);
          if (typeof l.when_unix === "number") said = said.split("{when}").join(localClock(l.when_unix));
          row.appendChild(document.createTextNode(" " + said));
          if (l.action === "now" && l.slug) {
            row.appendChild(button(str(l.action_label), "link", function () {
              var go = l.paused ? Page.mapManage("resume", null, str(l.slug), null) : Promise.resolve();
              go.then(function () { return Page.mapManage("scan", null, str(l.slug), null); }).then(function () {
                notice(str(m.starting_label), "quiet");
                drawMapHome();
              }, noop);
            }));
          }
          ib.appendChild(row);
        });
        page.appendChild(ib);
      }
      (Array.isArray(m.from_studios) ? m.from_studios : []).forEach(function (f) {
        var row = page.appendChild(el("p", "hint from-studio"));
        row.setAttribute("data-map", str(f.slug));
        row.appendChild(el("strong", null, str(f.name)));
        row.appendChild(document.createTextNode(" " + str(f.line)));
      });
      var views = el("nav", "map-views");
      (Array.isArray(m.views) ? m.views : []).forEach(function (v) {
        var key = str(v.key);
        var b = views.appendChild(button(str(v.label) || key, "quiet", function () { openMapView(key); }));
        b.setAttribute("data-view", key);
      });
      page.appendChild(views);
      var say = el("div", "map-say");
      var words = el("textarea", "answer-box");
      words.rows = 2;
      words.placeholder = str(m.placeholder) || str(m.to_placeholder);
      mapShown.say = words;
      say.appendChild(words);
      say.appendChild(button(word("card_send", "Send"), "primary", function () {
        if (!slug || !words.value.trim()) return;
        call("map_say", { map: slug, words: words.value, about: null }).then(function () {
          words.value = "";
          notice(str(m.to_sent) || "Sent.", "quiet");
        }, noop);
      }));
      page.appendChild(say);
      (Array.isArray(m.studios) ? m.studios : []).forEach(function (s) {
        var sb = panelBox("studio", str(s.title) || str(s.name));
        sb.classList.add("studio");
        sb.setAttribute("data-studio", str(s.name));
        if (s.line) sb.appendChild(el("p", "hint", s.line));
        if (typeof s.cards === "number" && s.cards) sb.appendChild(el("span", "chip", s.cards));
        var sw = el("input", "answer-line");
        sw.placeholder = str(m.to_placeholder);
        sb.appendChild(sw);
        sb.appendChild(button(word("card_send", "Send"), "quiet", function () {
          call("studio_say", { studio: str(s.name), words: sw.value, map: slug }).then(function () {
            sw.value = "";
            notice(str(m.to_sent) || "Sent.", "quiet");
          }, noop);
        }));
        page.appendChild(sb);
      });
      if (m.progress_rounds || m.progress) page.appendChild(progressPanel(m));
      host.appendChild(page);
      // The home view is named by its key or its label.
      var first = null;
      var known = (Array.isArray(m.views) ? m.views : []).map(function (v) { return str(v.key); });
      if (mapShown.view && known.indexOf(mapShown.view) >= 0) first = mapShown.view;
      (Array.isArray(m.views) ? m.views : []).forEach(function (v) {
        if (first === null && (v.key === m.home_view || v.label === m.home_view)) first = str(v.key);
      });
      if (first === null && known.length) first = known[0];
      clearInterval(screenTimer);
      screenTimer = setInterval(drawMapView, 5000);
      if (first) return openMapView(first);
    }, function (error) { notice(String(error), "warn"); });
  }
  Page.mapManage = function (action, name, map, scan) { return call("map_manage", { action: action, name: name, map: map, scan: scan }); };
  // A draft the map names opens on the review screen when one is there.
  Page.openReview = function (path) {
    if (typeof added.review === "function") return openScreen("review", { path: path });
    notice(String(path), "quiet");
    return Promise.resolve();
  };

  // Areas (the Hearthly edition's home) and the week. The areas home draws
  // the daemon's screen (sets, cards waiting, areas run here, areas handed
  // to another app) and, under it, the tick list of what the assistant may
  // take on; its ticks and words become one answer: on the card that asked
  // for the list when one waits, else the person's saved help list.
  var areasSet = null;
  // Keyed by names from the vault: no inherited keys.
  var areasLists = Object.create(null);
  var areasTicks = Object.create(null);
  function areasListOf(name) {
    if (areasLists[name]) return Promise.resolve(areasLists[name]);
    return invoke("areas_list", { list: name }).then(function (l) {
      areasLists[name] = l;
      return l;
    });
  }
  function drawAreas() {
    var again = function () {
      // A person typing or ticking is not redrawn under their hands.
      var page = byId("areas");
      if (page && page.contains(document.activeElement) && document.activeElement !== document.body) return Promise.resolve();
      return paintAreas();
    };
    screenTimer = setInterval(again, 5000);
    return paintAreas();
  }
  function paintAreas() {
    return invoke("areas_screen", { set: areasSet }).then(function (a) { return { screen: a || {}, refused: null }; },
                                                     function (error) { return { screen: {}, refused: String(error) }; })
      .then(function (got) {
        var a = got.screen;
        var cards = Array.isArray(a.needs_you) ? a.needs_you : [];
        var listCard = null;
        cards.forEach(function (c) { if (!listCard && c && typeof c.list === "string" && c.list) listCard = c; });
        var listName = listCard ? listCard.list : (areasSet ? "business" : "life");
        return areasListOf(listName).then(function (list) { paintAreasPage(got, list, listName, listCard); });
      }, function (error) {
        host.textContent = "";
        host.appendChild(el("p", "placeholder", String(error)));
      });
  }
  function paintAreasPage(got, list, listName, listCard) {
    if (document.body.getAttribute("data-screen") !== "areas") return;
    var a = got.screen;
    host.textContent = "";
    var page = el("section", "areas");
    page.id = "areas";
    page.appendChild(heading(str(a.title) || word("areas_title", "Your areas"), str(a.sub) || str(a.setting_up) || str(a.getting_ready)));
    if (got.refused) page.appendChild(el("p", "note verdict areas-refused", got.refused));
    // The sets: the person's own life, then one tab per set, and a new one.
    var sets = [{ label: word("areas_own_life", "My life"), key: "", on: !areasSet, pick: function () { areasSet = null; paintAreas(); } }];
    (Array.isArray(a.sets) ? a.sets : []).forEach(function (s) {
      sets.push({ label: str(s.name) + (typeof s.waiting === "number" && s.waiting ? " · " + s.waiting : ""), key: str(s.slug),
                  on: areasSet === s.slug, pick: function () { areasSet = str(s.slug) || null; paintAreas(); } });
    });
    var tabs = tabRow("areas-sets", "data-set", sets, { field: "areas-set-name", button: "areas-add-set", label: word("areas_add", "Add"),
                                                         placeholder: word("areas_new_set", "A company or another part of your work"), go: function (name) {
      call("areas_add_set", { name: name }).then(function (slug) {
        areasSet = typeof slug === "string" && slug ? slug : areasSet;
        notice(word("areas_set_added", "Added. It has its own list to tick."), "quiet");
        paintAreas();
      }, noop);
    } });
    page.appendChild(tabs);
    // The cards that wait for the person.
    var cards = Array.isArray(a.needs_you) ? a.needs_you : [];
    if (cards.length) {
      var waiting = panelBox("needs_you", word("areas_needs_you", "Waiting for you"));
      cards.forEach(function (c) { if (c !== listCard) waiting.appendChild(drawAreaCard(c)); });
      if (waiting.childNodes.length > 1) page.appendChild(waiting);
    }
    // The areas run here, each with its workstreams.
    (Array.isArray(a.run_here) ? a.run_here : []).forEach(function (area) {
      var box = panelBox("area", str(area.name) || str(area.slug));
      box.classList.add("area");
      box.setAttribute("data-area", str(area.slug));
      if (typeof area.waiting === "number" && area.waiting) box.appendChild(el("span", "chip", area.waiting));
      var streams = el("ul", "panel-rows");
      (Array.isArray(area.workstreams) ? area.workstreams : []).forEach(function (w) {
        var li = streams.appendChild(el("li", w.working ? "running" : null));
        li.appendChild(el("strong", null, str(w.title) || str(w.name)));
        if (w.purpose) li.appendChild(el("span", "note", w.purpose));
        if (w.wake) li.appendChild(el("span", "r-when", w.wake));
        if (w.last) li.appendChild(el("span", "note", w.last));
      });
      if (streams.childNodes.length) box.appendChild(streams);
      box.appendChild(button(word("areas_run", "Run now"), "quiet", function () {
        call("areas_run", { area: str(area.slug) }).then(paintAreas, noop);
      }));
      page.appendChild(box);
    });
    (Array.isArray(a.still_tabs) ? a.still_tabs : []).forEach(function (t) {
      var box = panelBox("still_tabs", str(t.name));
      box.appendChild(el("p", "hint", Array.isArray(t.tabs) ? t.tabs.join(" · ") : str(t.tabs)));
      page.appendChild(box);
    });
    (Array.isArray(a.handed_to) ? a.handed_to : []).forEach(function (h) {
      var box = panelBox("handed_to", str(h.app_name));
      box.setAttribute("data-app", str(h.app));
      box.appendChild(el("p", "hint", Array.isArray(h.areas) ? h.areas.join(", ") : ""));
      if (h.waiting_words) box.appendChild(el("span", "chip", h.waiting_words));
      if (h.installed) box.appendChild(button(word("areas_open_app", "Open") + " " + str(h.app_name), "quiet", function () { openEditionApp(str(h.app)); }));
      page.appendChild(box);
    });
    page.appendChild(drawTickList(list, listName, listCard));
    page.appendChild(drawWorkspaceForm());
    host.appendChild(page);
  }
  function openEditionApp(app) {
    return call("areas_open_app", { app: app }).then(function () { notice(word("areas_app_opened", "Opened."), "quiet"); }, noop);
  }
  // A waiting card of the areas home: its question, its buttons or a line.
  function drawAreaCard(c) {
    var box = el("article", "q-card");
    box.setAttribute("data-slug", str(c.slug));
    box.appendChild(el("strong", "q-summary", str(c.question)));
    if (c.note) box.appendChild(window.CardText.draw(el("div", "q-note"), str(c.note)));
    var form = el("div", "q-answer");
    function send(text) {
      if (!String(text).trim()) return;
      call("answer_question", { slug: str(c.slug), text: String(text), attachments: null }).then(paintAreas, noop);
    }
    (Array.isArray(c.suggested_actions) ? c.suggested_actions : []).forEach(function (label, n) {
      form.appendChild(button(label, "quiet", function () { send((c.suggested_answers || [])[n] || label); }));
    });
    if (!c.tap_only) {
      var line = el("input", "answer-line");
      form.appendChild(line);
      form.appendChild(button(word("card_send", "Send"), "primary", function () { send(line.value); }));
    }
    box.appendChild(form);
    return box;
  }
  // The tick list: grouped by part or by rhythm, a few ticked to start,
  // the words bar under it, and the button whose label follows what is
  // ticked and said.
  var tickGrouping = "part";
  var EDITION_NAMES = { quillmoor: "Quillmoor", tonewell: "Tonewell", fennickai: "Fennick.AI", hearthly: "Hearthly",
                        pennyrook: "Pennyrook", lurewell: "Lurewell", tallyfern: "Tallyfern" };
  function drawTickList(list, listName, card) {
    list = list || {};
    var things = Array.isArray(list.things) ? list.things : [];
    var key = (card ? "card:" + card.slug : "list:") + listName;
    if (!areasTicks[key]) areasTicks[key] = { ids: (Array.isArray(list.ticked) ? list.ticked : []).slice(), words: "" };
    var state = areasTicks[key];
    var box = panelBox("help_list");
    box.classList.add("tick-list");
    box.setAttribute("data-list", listName);
    box.appendChild(el("h2", null, str(list.question)));
    if (list.question_sub) box.appendChild(el("p", "hint", list.question_sub));
    var bar = el("div", "chips tick-tools");
    [["part", list.by_part], ["rhythm", list.by_rhythm]].forEach(function (g) {
      var b = bar.appendChild(button(str(g[1]), "chip-button" + (tickGrouping === g[0] ? " on" : ""), function () { tickGrouping = g[0]; paintAreas(); }));
      b.setAttribute("data-group", g[0]);
    });
    var all = bar.appendChild(button(str(list.tick_all), "link tick-all", function () {
      state.ids = state.ids.length === things.length ? [] : things.map(function (t) { return t.id; });
      paintAreas();
    }));
    all.textContent = state.ids.length === things.length ? str(list.untick_all) : str(list.tick_all);
    box.appendChild(bar);
    var groups = tickGrouping === "part" ? (Array.isArray(list.parts) ? list.parts : []) : (Array.isArray(list.rhythms) ? list.rhythms : []);
    var submit = button("", "primary big tick-submit", function () { sendTicks(); });
    function relabel() {
      var kind = state.words.trim() ? "wrote" : null;
      invoke("hy_submit_label", { ticked: state.ids.length, words: kind }).then(function (label) {
        submit.textContent = String(label);
      }, noop);
      submit.disabled = !state.ids.length && !state.words.trim();
    }
    groups.forEach(function (g) {
      var mine = things.filter(function (t) { return (tickGrouping === "part" ? t.part : t.rhythm) === g.id; });
      if (!mine.length) return;
      var group = el("fieldset", "tick-group");
      group.setAttribute("data-group", str(g.id));
      var legend = group.appendChild(el("legend", null, str(g.title)));
      if (g.tag) legend.appendChild(el("span", "chip", g.tag));
      mine.forEach(function (t) {
        var row = el("label", "tick-thing");
        row.setAttribute("data-thing", str(t.id));
        var input = el("input");
        input.type = "checkbox";
        input.value = str(t.id);
        input.checked = state.ids.indexOf(t.id) >= 0;
        input.addEventListener("change", function () {
          var at = state.ids.indexOf(t.id);
          if (input.checked && at < 0) state.ids.push(t.id);
          if (!input.checked && at >= 0) state.ids.splice(at, 1);
          relabel();
        });
        row.appendChild(input);
        var words = row.appendChild(el("span", "tick-words"));
        words.appendChild(el("strong", null, str(t.title)));
        if (t.detail) words.appendChild(el("span", "note", t.detail));
        row.appendChild(words);
        // Work of another edition opens in that edition's own app.
        if (t.app) {
          var app = row.appendChild(button((Object.prototype.hasOwnProperty.call(EDITION_NAMES, t.app) ? EDITION_NAMES[t.app] : str(t.app)), "link tick-app", function (event) {
            event.preventDefault();
            openEditionApp(str(t.app));
          }));
          app.setAttribute("data-app", str(t.app));
        }
        group.appendChild(row);
      });
      box.appendChild(group);
    });
    box.appendChild(el("h3", null, str(list.bar_title)));
    var words = el("textarea", "answer-box tick-words-box");
    words.rows = 2;
    words.placeholder = str(list.bar_hint);
    words.value = state.words;
    words.addEventListener("input", function () { state.words = words.value; relabel(); });
    box.appendChild(words);
    box.appendChild(submit);
    relabel();
    function sendTicks() {
      // The ids in the list's own order.
      var ids = things.map(function (t) { return t.id; }).filter(function (id) { return state.ids.indexOf(id) >= 0; });
      submit.disabled = true;
      invoke("hy_answer_text", { tickedIds: ids, typed: state.words }).then(function (text) {
        if (card) return call("answer_question", { slug: str(card.slug), text: String(text), attachments: null });
        var lines = things.map(function (t) { return { text: str(t.title), ticked: ids.indexOf(t.id) >= 0 }; });
        return call("help_list_save", { lines: lines, words: state.words.trim() ? state.words : null });
      }).then(function () {
        notice(word("areas_list_kept", "Kept. I'll start on what you ticked."), "quiet");
        box.setAttribute("data-sent", "true");
      }, function () { box.setAttribute("data-sent", "failed"); }).then(function () { submit.disabled = false; });
    }
    return box;
  }
  // A separate workspace for a team or a client: its project folder, its
  // name, and whether it signs in with an AI account of its own.
  function drawWorkspaceForm() {
    var box = panelBox("workspace", word("areas_workspace_title", "A separate workspace"));
    box.appendChild(el("p", "hint", word("areas_workspace_hint", "For work with a team or a client: kept in the project's own folder, with its own list and its own window.")));
    var project = el("input", "answer-line ws-project");
    project.placeholder = word("areas_workspace_folder", "The project's own folder");
    var name = el("input", "answer-line ws-name");
    name.placeholder = word("areas_workspace_name", "Its name (the folder's, unless you say)");
    box.appendChild(project);
    box.appendChild(name);
    var own = box.appendChild(tickBox("own_claude", { label: word("areas_workspace_own", "Its own AI account"), on: false }, noop));
    box.appendChild(button(word("areas_workspace_make", "Make the workspace"), "quiet ws-make", function () {
      call("areas_new_workspace", { name: name.value, ownClaude: own.querySelector("input").checked, project: project.value.trim() ? project.value : null })
        .then(function (w) {
          if (w) notice(word("areas_workspace_made", "The workspace is made."), "quiet");
        }, noop);
    }));
    return box;
  }
  function drawWeek() {
    return invoke("week_screen", {}).then(function (w) {
      host.textContent = "";
      var page = el("section", "week");
      page.id = "week";
      page.appendChild(heading(str(w && w.title) || "Your week", str(w && w.sub)));
      if (w && w.set_up === false) {
        page.appendChild(button("Set up my week", "primary", function () { call("week_set_up", {}).then(drawWeek, noop); }));
      }
      var weekPanel = w && typeof w === "object" ? drawPanel("week", w) : null;
      if (weekPanel) page.appendChild(weekPanel);
      host.appendChild(page);
    }, function (error) {
      host.textContent = "";
      host.appendChild(el("p", "placeholder", String(error)));
    });
  }

  // ---- period close --------------------------------------------------------
  // The close button of the period on show asks the daemon to start the
  // period-close round; the daemon's answer says whether it started.
  var closeButton = button(word("close_period", "Close this period"), "quiet close-period", function () {
    var period = document.body.getAttribute("data-period") || new Date().toISOString().slice(0, 7);
    closeButton.disabled = true;
    call("start_close", { period: period, books: null }).then(function (text) {
      var reply = null;
      try { reply = JSON.parse(String(text)); } catch (e) { reply = null; }
      var started = !!(reply && reply.ok === true);
      var said = reply && typeof (started ? reply.message : reply.error) === "string" ? (started ? reply.message : reply.error) : String(text);
      closeButton.setAttribute("data-said", said);
      document.body.setAttribute("data-close", started ? "started" : "refused");
      notice(said, started ? "quiet" : "warn");
    }, noop).then(function () { closeButton.disabled = false; });
  });
  closeButton.id = "close-period";
  byId("stepper").appendChild(closeButton);

  // ---- start ----------------------------------------------------------------
  invoke("shell_words", { locale: null }).then(function (answer) {
    if (!answer || typeof answer !== "object") return;
    words = answer;
    byId("pane-title").textContent = word("pane_header", "Session");
    byId("pane-link").textContent = word("pane_link_sign_in", "Open the sign-in page");
  }, noop);
  if (typeof window.mountMoneyScreens === "function") window.mountMoneyScreens(byId("main"), Page);
  document.body.setAttribute("data-screen", "start");
  // The period the page opens on: the last one closed, else this month.
  var thisMonth = new Date().toISOString().slice(0, 7);
  document.body.setAttribute("data-period", thisMonth);
  invoke("opening_period", { books: "", chosen: null, fallback: thisMonth }).then(function (p) {
    if (!p || typeof p.period !== "string") return;
    document.body.setAttribute("data-period", p.period);
    if (p.period !== thisMonth) byId("step-label").textContent = p.period;
  }, noop);
  refresh().then(function () { document.body.setAttribute("data-ready", "true"); });
  askDaemonBanner();
  askConsentBanner();
  // The daemon may come and go; the status line follows it, the banners are
  // asked for every five seconds.
  setInterval(refresh, 3000);
  setInterval(function () { askDaemonBanner(); askConsentBanner(); }, 5000);
})();

// ==== life archive and review ====
// The life archive's screens (home, knowledge, book and eras, story months, years, films, photos, the life map, trails, questions).
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function" || !Page.el) return;
  var el = Page.el;
  function str(v) { return typeof v === "string" ? v : ""; }
  function list(v) { return Array.isArray(v) ? v : []; }
  function noop() {}
  var btn = Page.button;
  // Counts as the archive writes them: digits with "," between groups of three.
  function count(n) {
    var s = String(Math.max(0, Math.floor(Number(n) || 0)));
    return s.replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  }
  function plural(n, one, many) { return count(n) + " " + (Number(n) === 1 ? one : many); }
  function page(host, id, title, sub) {
    var box = el("section", "life-screen");
    box.id = id;
    box.appendChild(el("p", "eyebrow", "Life archive"));
    var head = el("header", "screen-head");
    head.appendChild(el("h1", null, title));
    head.appendChild(el("p", "lede", sub || ""));
    box.appendChild(head);
    host.appendChild(box);
    return box;
  }
  function panel(into, title, cls) {
    var box = el("section", "panel life-panel" + (cls ? " " + cls : ""));
    if (title) box.appendChild(el("h3", null, title));
    into.appendChild(box);
    return box;
  }
  function failed(into) {
    return function (error) { into.appendChild(el("p", "placeholder", String(error))); };
  }
  function thisMonth() { return new Date().toISOString().slice(0, 7); }

  // ---- home ------------------------------------------------------------
  function drawHome(host) {
    var box = page(host, "life-home", "Your archive", "");
    box.setAttribute("data-year", "");
    return Promise.all([Page.invoke("qm_home_copy", {}).catch(function () { return {}; }),
                        Page.invoke("qm_story", { now: thisMonth() }).catch(function () { return { months: [] }; })])
      .then(function (got) {
        var copy = got[0] || {}, story = got[1] || {};
        var body = el("div", "life-home-body");
        box.appendChild(body);
        function show(year) {
          return Page.invoke("qm_home", { year: year }).then(function (h) {
            body.textContent = "";
            box.setAttribute("data-year", year === null ? "" : String(year));
            if (!h || h.index === "missing") {
              var wait = copy.waiting_up || {};
              var w = panel(body, str(wait.title), "waiting");
              w.appendChild(el("p", null, str(wait.body)));
              return;
            }
            box.querySelector(".screen-head .lede").textContent = str(h.heading);
            var labels = list(copy.tiles);
            var tiles = el("div", "life-tiles");
            list(h.tiles).forEach(function (t, n) {
              var tile = el("div", "life-tile");
              tile.appendChild(el("span", "tile-value", count(t && t.value)));
              tile.appendChild(el("span", "tile-label", labels[n] || ""));
              if (t && t.hint) tile.appendChild(el("span", "tile-hint", t.hint));
              tiles.appendChild(tile);
            });
            body.appendChild(tiles);
            var years = panel(body, "Years", "life-years");
            if (year !== null) years.appendChild(btn(str(copy.show_all_years) || "Show all years", "quiet", function () { show(null); }));
            var table = el("table", "life-table");
            var headRow = el("tr");
            ["Year", "Photos", "Videos", "Voice memos", "Time log", "Total"].forEach(function (t) { headRow.appendChild(el("th", null, t)); });
            table.appendChild(headRow);
            list(h.years).forEach(function (y) {
              var row = el("tr", y.year === year ? "on" : null);
              row.setAttribute("data-year", String(y.year));
              var cell = el("td");
              cell.appendChild(btn(y.year ? String(y.year) : "Undated", "link", function () { show(y.year); }));
              row.appendChild(cell);
              [y.photos, y.videos, y.voice_memos, y.time_entries, y.total].forEach(function (v) { row.appendChild(el("td", "num", count(v))); });
              table.appendChild(row);
            });
            years.appendChild(table);
            // The months of the chosen year (all months without one), each
            // with what it holds.
            var months = list(story.months).filter(function (m) { return year === null || str(m.period).slice(0, 4) === String(year); });
            if (months.length) {
              var mp = panel(body, "Months", "life-months");
              var ul = el("ul", "life-month-list");
              months.slice(-24).reverse().forEach(function (m) {
                var li = el("li");
                li.setAttribute("data-period", str(m.period));
                li.appendChild(btn(str(m.name), "link", function () { Page.openScreen("story", { period: m.period }); }));
                var holds = el("span", "month-holds");
                li.appendChild(holds);
                Page.invoke("qm_story_month", { period: m.period }).then(function (s) { holds.textContent = str(s && s.holds); }, noop);
                ul.appendChild(li);
              });
              mp.appendChild(ul);
            }
            var r = h.recent || {};
            var rp = panel(body, str(copy.recent_title) || "Recent activity", "life-recent");
            var windows = list(copy.recent_windows);
            ["day", "week", "month"].forEach(function (k, n) {
              var w = r[k] || {};
              var line = el("p", "recent-line");
              line.appendChild(el("strong", null, windows[n] || k));
              line.appendChild(document.createTextNode(" " + plural(w.total, "item", "items") + " · " + plural(w.photos, "photo", "photos") +
                " · " + plural(w.videos, "video", "videos") + " · " + plural(w.voice_memos, "voice memo", "voice memos")));
              rp.appendChild(line);
            });
            if (typeof r.latest_captured === "number") {
              rp.appendChild(el("p", "hint", (str(copy.last_captured) || "Last captured") + ": " + new Date(r.latest_captured * 1000).toLocaleString()));
            }
            if (list(h.attention).length) {
              var ap = panel(body, str(copy.attention_title), "life-attention");
              list(h.attention).forEach(function (a) {
                ap.appendChild(el("p", "attention-label", a.label));
                ap.appendChild(el("p", "hint", a.subtitle));
              });
            }
            Page.invoke("qm_in_play", {}).then(function (p) {
              if (!p || !p.count) return;
              var pp = panel(body, str(copy.in_play_title), "life-in-play");
              list(p.rows).forEach(function (row) { pp.appendChild(el("p", null, typeof row === "string" ? row : str(row.label || row.name) + " " + str(row.words || row.stage))); });
              if (p.more) pp.appendChild(el("p", "hint", p.more));
            }, noop);
            Page.invoke("qm_reading", {}).then(function (r) {
              if (!r || !list(r.parts).length) return;
              var rp2 = panel(body, str(r.title), "life-reading");
              list(r.parts).forEach(function (p) { rp2.appendChild(el("p", null, typeof p === "string" ? p : str(p.label || p.text || p.line))); });
            }, noop);
            Page.invoke("qm_what_it_reads", {}).then(function (w) {
              if (!w || !list(w.sources).length) return;
              var wp = panel(body, str(w.title), "life-reads");
              if (w.body) wp.appendChild(el("p", "hint", w.body));
              list(w.sources).forEach(function (s) {
                var line = el("div", "reads-line");
                line.appendChild(el("strong", null, str(s.name).replace(/_/g, " ")));
                var parts = [];
                if (s.photos) parts.push(plural(s.photos, "photo", "photos") + " (" + count(s.photos_described) + " described)");
                if (s.voice_memos) parts.push(plural(s.voice_memos, "voice memo", "voice memos") + " (" + count(s.voice_memos_transcribed) + " transcribed)");
                if (s.videos) parts.push(plural(s.videos, "video", "videos"));
                if (typeof s.first === "number" && typeof s.last === "number") {
                  var a = new Date(s.first * 1000).getUTCFullYear(), b = new Date(s.last * 1000).getUTCFullYear();
                  parts.push(a === b ? String(a) : a + "–" + b);
                }
                line.appendChild(el("span", "row-detail", parts.join(" · ")));
                wp.appendChild(line);
              });
            }, noop);
          }, failed(body));
        }
        return show(null);
      });
  }

  // ---- knowledge ---------------------------------------------------------
  function drawKnowledge(host, P, args) {
    var box = page(host, "life-knowledge", "Knowledge", "");
    var tabs = el("nav", "life-tabs");
    var rows = el("div", "life-rows");
    box.appendChild(tabs);
    box.appendChild(rows);
    function show(segment) {
      return Page.invoke("qm_knowledge", { segment: segment, year: null }).then(function (k) {
        k = k || {};
        box.setAttribute("data-segment", segment);
        tabs.textContent = "";
        list(k.copy && k.copy.segments).forEach(function (s) {
          var b = btn(s.label, "quiet" + (s.key === segment ? " on" : ""), function () { show(s.key); });
          b.setAttribute("data-segment", s.key);
          tabs.appendChild(b);
        });
        if (k.copy && k.copy.title) box.querySelector("h1").textContent = k.copy.title;
        rows.textContent = "";
        var got = list(k.rows);
        if (!got.length) {
          var e = k.empty || {};
          var ep = panel(rows, str(e.title), "empty");
          ep.appendChild(el("p", "hint", str(e.body)));
          return;
        }
        var ul = el("ul", "life-row-list");
        got.forEach(function (r) {
          var li = el("li", "life-row");
          if (r.slug) li.setAttribute("data-slug", r.slug);
          li.appendChild(el("strong", "row-name", r.name || (r.a && r.b ? r.a + " · " + r.b : "")));
          if (r.count !== undefined && r.count !== null) li.appendChild(el("span", "row-count", typeof r.count === "number" ? count(r.count) : r.count));
          if (r.detail) li.appendChild(el("span", "row-detail", r.detail));
          if (r.owner) li.appendChild(el("span", "row-detail", r.owner));
          ul.appendChild(li);
        });
        rows.appendChild(ul);
      }, failed(rows));
    }
    return show((args && args.segment) || "people");
  }

  // ---- life book and eras ------------------------------------------------
  function drawBook(host) {
    return Page.invoke("qm_life_book", {}).then(function (b) {
      b = b || {};
      var box = page(host, "life-book", str(b.title) || "Life Book", str(b.blurb));
      list(b.sections).forEach(function (s) {
        var sp = panel(box, str(s.title), "book-section");
        sp.setAttribute("data-section", str(s.key));
        var card = s.key === "eras" ? b.eras_card : b.bio_card;
        if (card && card.body && !s.file) sp.appendChild(el("p", "hint", card.body));
        if (s.file) sp.appendChild(el("p", "book-file", s.file));
        if (s.running && s.running.label) sp.appendChild(el("p", "chip", s.running.label));
        sp.appendChild(btn(str(s.run_label) || "Write this", "primary", function () {
          Page.call("qm_dreamer_trigger", { cadence: s.cadence, era: null, period: null, note: null, afterCaptions: false }).then(function () {
            Page.notice(str(b.chip && b.chip.spawning) || "Starting…", "quiet");
          }, noop);
        }));
      });
      var ep = panel(box, str(b.write_chapter) || "Write a chapter", "book-eras");
      return Page.invoke("qm_eras", {}).then(function (e) {
        var c = (e && e.copy) || {};
        var eras = list(e && e.eras);
        if (!eras.length) {
          ep.appendChild(el("p", null, str(c.empty_title)));
          ep.appendChild(el("p", "hint", str(c.empty_body)));
          return;
        }
        ep.appendChild(el("p", "hint", str(c.body)));
        eras.forEach(function (era) {
          var row = el("div", "era-row");
          row.appendChild(el("strong", null, str(era.title || era.name)));
          row.appendChild(el("span", "row-detail", str(era.years || era.years_label)));
          row.appendChild(el("span", "hint", str(era.summary)));
          row.appendChild(btn(str(c.go) || "Write this chapter", "quiet", function () {
            Page.call("qm_dreamer_trigger", { cadence: "biography", era: era, period: null, note: null, afterCaptions: false }).catch(noop);
          }));
          ep.appendChild(row);
        });
      }, failed(ep));
    });
  }

  // ---- story months ------------------------------------------------------
  // A month's photos (data URLs only) as a row of images; how many it drew.
  function monthPhotos(into, period, limit, cls) {
    return Page.invoke("qm_month_photos", { period: period, limit: limit }).then(function (urls) {
      var strip = el("div", cls);
      list(urls).forEach(function (u) {
        if (!/^data:image\//.test(u)) return;
        var img = el("img");
        img.alt = "";
        img.src = u;
        strip.appendChild(img);
      });
      if (strip.childNodes.length) into.appendChild(strip);
      return strip.childNodes.length;
    });
  }
  // A list of periods beside the one that is open.
  function split(box) {
    var layout = el("div", "life-split");
    var side = layout.appendChild(el("nav", "story-months"));
    var main = layout.appendChild(el("div", "story-month"));
    box.appendChild(layout);
    return { side: side, main: main };
  }
  function drawStory(host, P, args) {
    var box = page(host, "life-story", "Story months", "");
    var parts = split(box), side = parts.side, main = parts.main;
    function open(period) {
      box.setAttribute("data-period", period);
      Array.prototype.forEach.call(side.children, function (b) { b.classList.toggle("on", b.getAttribute("data-period") === period); });
      return Page.invoke("qm_story_month", { period: period }).then(function (m) {
        m = m || {};
        main.textContent = "";
        main.appendChild(el("h2", null, str(m.title) || str(m.name)));
        if (m.title) main.appendChild(el("p", "eyebrow", m.name));
        if (m.holds) main.appendChild(el("p", "month-holds", m.holds));
        if (m.people_line) main.appendChild(el("p", "people-line", m.people_line));
        var text = el("div", "story-text");
        str(m.text).split(/\n{2,}/).forEach(function (para) { if (para.trim()) text.appendChild(el("p", null, para.trim())); });
        if (!m.written) text.appendChild(el("p", "placeholder", "This month is not written yet."));
        main.appendChild(text);
        var photos = el("div");
        main.appendChild(photos);
        monthPhotos(photos, period, 6, "life-photos").catch(noop);
        if (m.written) {
          var edit = el("details", "story-edit");
          edit.appendChild(el("summary", null, m.edited ? "Edit your text" : "Correct this month"));
          var area = el("textarea", "answer-box");
          area.rows = 8;
          area.value = str(m.body);
          edit.appendChild(area);
          edit.appendChild(btn("Save", "primary story-save", function () {
            Page.call("qm_story_save", { period: period, body: area.value }).then(function () {
              Page.notice("Saved.", "quiet");
              open(period);
            }, noop);
          }));
          main.appendChild(edit);
        }
        var clue = panel(main, "Add a clue", "story-clue");
        clue.appendChild(el("p", "hint", "A line of context: where you were, who was there, what it was about."));
        var line = el("input", "answer-line");
        line.placeholder = "We moved to Lisbon that spring…";
        clue.appendChild(line);
        clue.appendChild(btn("Add", "quiet clue-send", function () {
          Page.call("qm_life_clue", { period: period, text: line.value }).then(function () {
            line.value = "";
            Page.notice("Clue kept.", "quiet");
            clue.setAttribute("data-sent", "true");
          }, noop);
        }));
      }, failed(main));
    }
    return Page.invoke("qm_story", { now: thisMonth() }).then(function (s) {
      s = s || {};
      var months = list(s.months);
      if (!months.length) {
        main.appendChild(el("p", "placeholder", "No month holds anything yet."));
        return;
      }
      months.slice().reverse().forEach(function (m) {
        var b = btn(str(m.name), "month-button" + (m.written ? " written" : ""), function () { open(m.period); });
        b.setAttribute("data-period", str(m.period));
        if (m.title) b.title = m.title;
        side.appendChild(b);
      });
      return open((args && args.period) || s.opening || months[months.length - 1].period);
    });
  }

  // ---- years -------------------------------------------------------------
  function drawYears(host) {
    var box = page(host, "life-years-screen", "Years", "Each year, written from its months.");
    var parts = split(box), side = parts.side, main = parts.main;
    return Page.invoke("qm_life_years", {}).then(function (y) {
      var years = list(y && y.years);
      if (!years.length) main.appendChild(el("p", "placeholder", "No year is written yet: years are written once their months are."));
      years.forEach(function (yr) {
        var key = String(yr.year || yr.period || "");
        var b = btn(key, "month-button", function () {
          Array.prototype.forEach.call(side.children, function (x) { x.classList.toggle("on", x === b); });
          Page.invoke("qm_life_year", { year: key }).then(function (one) {
            main.textContent = "";
            main.appendChild(el("h2", null, str(one && one.title) || key));
            if (!one) { main.appendChild(el("p", "placeholder", "This year is not written yet.")); }
            str(one && (one.text || one.body)).split(/\n{2,}/).forEach(function (p) { if (p.trim()) main.appendChild(el("p", null, p.trim())); });
            var ms = el("ul", "life-month-list");
            list(yr.months).forEach(function (m) {
              var li = el("li");
              li.appendChild(btn(str(m.name) || str(m.period), "link", function () { Page.openScreen("story", { period: m.period }); }));
              if (m.title) li.appendChild(el("span", "hint", m.title));
              ms.appendChild(li);
            });
            main.appendChild(ms);
          }, failed(main));
        });
        side.appendChild(b);
      });
      if (side.firstChild) side.firstChild.click();
    }, failed(main));
  }

  // ---- films and photos: a month picker over the story's months ------------
  function monthPicker(box, onPick, wanted) {
    var bar = el("nav", "life-tabs");
    box.appendChild(bar);
    return Page.invoke("qm_story", { now: thisMonth() }).then(function (s) {
      var months = list(s && s.months).slice().reverse();
      months.forEach(function (m) {
        var b = btn(str(m.name), "quiet", function () {
          Array.prototype.forEach.call(bar.children, function (x) { x.classList.toggle("on", x === b); });
          box.setAttribute("data-period", m.period);
          onPick(m.period);
        });
        b.setAttribute("data-period", m.period);
        bar.appendChild(b);
      });
      var first = Array.prototype.filter.call(bar.children, function (b) { return b.getAttribute("data-period") === wanted; })[0] || bar.firstChild;
      if (first) first.click();
      return months;
    });
  }
  function mediaSrc(token) { return window.__FENNICK__.core.convertFileSrc(token, "reviewmedia"); }
  function drawFilms(host, P, args) {
    var box = page(host, "life-films", "Films", "The films the studios made of your months.");
    var body = el("div", "life-films-body");
    return monthPicker(box, function (period) {
      body.textContent = "";
      Page.invoke("qm_films", { period: period }).then(function (f) {
        var sets = list(f && f.sets);
        if (!sets.length) body.appendChild(el("p", "placeholder", f && f.making ? "A film of this month is being made." : "No film of this month yet."));
        sets.forEach(function (set) {
          var sp = panel(body, str(set.title) || str(set.studio), "film-set");
          list(set.films).forEach(function (film) {
            var card = el("figure", "film-card");
            card.setAttribute("data-film", str(film.id));
            if (film.media_token) {
              var video = el("video", "film-video");
              video.controls = true;
              video.preload = "metadata";
              video.src = mediaSrc(film.media_token);
              if (/^data:image\//.test(str(film.poster_data))) video.poster = film.poster_data;
              card.appendChild(video);
            } else {
              card.appendChild(el("p", "review-missing", "film: " + str(film.file_path || film.file)));
            }
            var cap = el("figcaption");
            cap.appendChild(el("strong", null, str(film.title)));
            var facts = [film.audience, film.style, film.language_label || film.language].filter(function (x) { return typeof x === "string" && x; });
            if (facts.length) cap.appendChild(el("span", "hint", " " + facts.join(" · ")));
            card.appendChild(cap);
            card.appendChild(btn(film.kept ? "Kept" : "Keep this cut", film.kept ? "primary" : "quiet", function () {
              Page.call("qm_film_keep", { set: str(set.set), film: str(film.id) }).then(function () { Page.notice("Kept.", "quiet"); }, noop);
            }));
            sp.appendChild(card);
          });
        });
      }, failed(body));
    }, args && args.period).then(function () { box.appendChild(body); });
  }
  function drawPhotos(host, P, args) {
    var box = page(host, "life-photos-screen", "Photos", "Your photos of each month, read from your folders.");
    var body = el("div");
    return monthPicker(box, function (period) {
      body.textContent = "";
      monthPhotos(body, period, 12, "life-photos grid").then(function (n) {
        if (!n) body.appendChild(el("p", "placeholder", "No photo of this month can be shown."));
      }, failed(body));
    }, args && args.period).then(function () { box.appendChild(body); });
  }

  // ---- life map and people -----------------------------------------------
  function drawPeople(host) {
    var box = page(host, "life-map", "People", "");
    var tabs = el("nav", "life-tabs");
    var view = el("div", "life-map-view");
    box.appendChild(tabs);
    box.appendChild(view);
    function show(key) {
      return Page.invoke("qm_life_map", { view: key, focus: null, sync: false }).then(function (m) {
        m = m || {};
        tabs.textContent = "";
        list(m.views).forEach(function (v) {
          var b = btn(v.label, "quiet" + (v.key === key ? " on" : ""), function () { show(v.key); });
          b.setAttribute("data-view", v.key);
          tabs.appendChild(b);
        });
        view.textContent = "";
        var words = m.words || {};
        if (typeof m.svg === "string" && m.svg && window.MapViews) {
          var drawing = el("div", "map-drawing");
          view.appendChild(drawing);
          window.MapViews.place(drawing, m.svg);
        } else if (!m.people) {
          view.appendChild(el("p", "placeholder", str(words.empty)));
        }
        if (m.people) view.appendChild(el("p", "hint", plural(m.people, "person", "people")));
      }, failed(view));
    }
    return show("map");
  }

  // ---- trails and media folders ------------------------------------------
  function drawTrails(host) {
    var box = page(host, "life-trails", "Trails", "What else your life leaves behind, read when you connect it.");
    return Page.invoke("qm_trails", {}).then(function (t) {
      t = t || {};
      var w = t.words || {};
      function word(k, fallback) { return str(w[k]) || fallback; }
      list(t.trails).forEach(function (trail) {
        var tp = panel(box, word("trail_" + trail.kind + "_name", trail.kind), "trail");
        tp.setAttribute("data-kind", str(trail.kind));
        tp.appendChild(el("p", "hint", word("trail_" + trail.kind + "_tells", "")));
        list(trail.sources).forEach(function (src) {
          var row = el("div", "trail-source");
          row.appendChild(el("strong", null, str(src.label || src.name || src.path || src.id)));
          row.appendChild(el("span", "hint", src.last_read ? word("trail_last_read", "Read {when}").replace("{when}", src.last_read) : word("trail_not_read_yet", "Not read yet")));
          row.appendChild(btn(word("trail_read_now", "Read now"), "quiet", function () { Page.call("qm_trail_sync", { id: str(src.id) }).catch(noop); }));
          row.appendChild(btn(word("trail_remove", "Remove"), "quiet", function () { Page.call("qm_trail_remove", { id: str(src.id) }).then(function () { Page.openScreen("trails"); }, noop); }));
          tp.appendChild(row);
        });
        if (trail.connect === "session") {
          if (trail.asks_consent) tp.appendChild(el("p", "hint consent", word("trail_consent", "")));
          tp.appendChild(btn(word("trail_connect", "Connect…"), "quiet", function () {
            Page.call("qm_trail_setup", { kind: str(trail.kind) }).then(function () { Page.notice(word("trail_session_started", "A session has started."), "quiet"); }, noop);
          }));
        }
      });
      var mp = panel(box, "Your folders", "media-folders");
      return Page.invoke("qm_media_folders", {}).then(function (m) {
        m = m || {};
        mp.querySelector("h3").textContent = str(m.title) || "Your folders";
        if (m.body) mp.appendChild(el("p", "hint", m.body));
        var ticks = el("div", "folder-ticks");
        list(m.folders).forEach(function (f) {
          var label = el("label", "folder-tick");
          var tick = el("input");
          tick.type = "checkbox";
          tick.value = str(f.path);
          tick.checked = f.chosen === true;
          label.appendChild(tick);
          label.appendChild(document.createTextNode(" " + str(f.path)));
          ticks.appendChild(label);
        });
        mp.appendChild(ticks);
        var add = el("input", "answer-line");
        add.placeholder = str(m.add) || "Add a folder";
        mp.appendChild(add);
        mp.appendChild(btn("Save", "primary", function () {
          var chosen = Array.prototype.filter.call(ticks.querySelectorAll("input"), function (i) { return i.checked; }).map(function (i) { return i.value; });
          if (add.value.trim()) chosen.push(add.value.trim());
          Page.call("qm_set_media_folders", { folders: chosen }).then(function () { Page.notice("Saved.", "quiet"); Page.openScreen("trails"); }, noop);
        }));
      }, failed(mp));
    });
  }

  // ---- questions ---------------------------------------------------------
  function drawQuestions(host) {
    return Page.invoke("qm_questions", {}).then(function (q) {
      q = q || {};
      var box = page(host, "life-questions", "Only you would know…", plural(q.count, "question waits", "questions wait") + " for you.");
      var cards = list(q.cards);
      if (!cards.length) box.appendChild(el("p", "placeholder", "No open questions."));
      cards.forEach(function (card) {
        var c = el("article", "q-card life-q");
        c.setAttribute("data-slug", str(card.slug));
        var top = el("div", "q-top");
        top.appendChild(el("strong", "q-summary", card.question));
        if (card.triage_label) top.appendChild(el("span", "chip", card.triage_label));
        if (card.period) top.appendChild(el("span", "chip", card.period));
        c.appendChild(top);
        if (card.note && window.CardText) c.appendChild(window.CardText.draw(el("div", "q-note"), card.note));
        var form = el("div", "q-answer");
        list(card.suggested_actions).forEach(function (label, n) {
          form.appendChild(btn(label, "quiet", function () { send(list(card.suggested_answers)[n] || label); }));
        });
        var text = el("textarea", "answer-box");
        text.rows = 2;
        text.placeholder = str(card.answer_placeholder);
        form.appendChild(text);
        form.appendChild(btn(str(card.send_label) || "Send", "primary", function () { send(text.value); }));
        function send(words) {
          if (!String(words).trim()) return;
          Page.call("answer_question", { slug: card.slug, text: String(words), attachments: null }).then(function () {
            Page.notice("Answer kept.", "quiet");
            Page.openScreen("life-questions");
          }, noop);
        }
        c.appendChild(form);
        box.appendChild(c);
      });
    });
  }

  // The life archive is the Quillmoor edition's: its screens join the row
  // only when the archive's frame answers.
  Page.invoke("qm_shell", {}).then(function (shell) {
    if (!shell || typeof shell !== "object") return;
    document.body.setAttribute("data-life", str(shell.app_name) || "on");
    Page.addScreen("life", "Life", drawHome);
    Page.addScreen("knowledge", "Knowledge", drawKnowledge);
    Page.addScreen("book", "Book", drawBook);
    Page.addScreen("story", "Months", drawStory);
    Page.addScreen("years", "Years", drawYears);
    Page.addScreen("films", "Films", drawFilms);
    Page.addScreen("photos", "Photos", drawPhotos);
    Page.addScreen("people", "People", drawPeople);
    Page.addScreen("trails", "Trails", drawTrails);
    Page.addScreen("life-questions", "Asked", drawQuestions);
  }, noop);
})();
// ==== end of life archive and review ====

// ==== sessions, engine and account ====
// The terminal pane, the sessions overview, the engine change and the agent account.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || !Page.pane || !Page.el) return;
  function noop() {}
  function byId(id) { return document.getElementById(id); }
  function str(v) { return typeof v === "string" ? v : ""; }
  var el = Page.el;
  var button = Page.button;
  function fill(text, values) {
    return str(text).replace(/\{(\w+)\}/g, function (whole, key) {
      return Object.prototype.hasOwnProperty.call(values, key) ? String(values[key]) : whole;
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
  var detachButton = button(Page.word("pane_detach", "Detach"), "quiet on-dark", function () { detach(); });
  detachButton.id = "pane-detach";
  var endButton = button(Page.word("end_session", "End session"), "quiet on-dark", function () { endAttached(); });
  endButton.id = "pane-end";
  var nameTag = el("span", "pane-session");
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
    if (!attached) Page.pane.show().write("\r\n[" + Page.word("pane_detached", "detached — the session goes on") + "]\r\n");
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
  function redrawSessions() {
    if (document.body.getAttribute("data-screen") !== "sessions" || !screenHost) return Promise.resolve();
    return Page.invoke("sessions_overview", { locale: null }).then(function (answer) {
      if (document.body.getAttribute("data-screen") === "sessions") drawSessions(screenHost, answer);
    }, noop);
  }
  // The chrome's button asks for the overview; it is drawn in the screen host.
  Page.register("sessions", function (main, answer) { Page.openScreen("sessions", { answer: answer }); });
  Page.addScreen("sessions", Page.word("sessions_title", "Sessions"), function (host, page, args) {
    screenHost = host;
    var first = args && args.answer ? Promise.resolve(args.answer) : Page.invoke("sessions_overview", { locale: null });
    return first.then(function (answer) {
      drawSessions(host, answer);
      // While the engine cannot run and no session is watched, ask again
      // every five seconds: a sign-in or an install finishing shows by itself.
      pollTimer = setInterval(function () {
        if (!attached && !lastCanRun) redrawSessions();
      }, 5000);
      return function () { clearInterval(pollTimer); screenHost = null; };
    });
  });
  // The chrome has the way in; the screens row needs no second button.
  var rowButton = document.querySelector('#screens-nav button[data-screen="sessions"]');
  if (rowButton) rowButton.remove();

  var lastCanRun = false;
  var STATE_LABELS = { working: "working", parked: "waiting for room", signed_out: "needs sign-in", setup: "setting up" };
  function drawSessions(host, o) {
    o = o && typeof o === "object" ? o : {};
    var engine = o.engine && typeof o.engine === "object" ? o.engine : {};
    lastCanRun = engine.can_run === true;
    host.textContent = "";
    var page = el("section", "sessions");
    page.id = "sessions";
    page.setAttribute("data-what", str(o.what));
    var head = el("header", "screen-head");
    head.appendChild(el("p", "eyebrow", Page.word("sessions_title", "Sessions")));
    head.appendChild(el("h1", null, Page.word("running_heading", "Running now")));
    page.appendChild(head);

    if (!lastCanRun) page.appendChild(drawEngineBlock(engine));
    var rows = Array.isArray(o.rows) ? o.rows : [];
    var list = el("ul", "s-rows");
    rows.forEach(function (r) { list.appendChild(drawRow(r)); });
    if (rows.length) page.appendChild(list);
    else if (o.what === "stopped") page.appendChild(drawStopped(Array.isArray(o.stopped) ? o.stopped : []));
    // Nothing can run: the engine's block above says why.
    else if (o.what !== "cannot") page.appendChild(el("p", "placeholder s-empty", str(o.empty) || Page.word("nothing_title", "Nothing running")));
    var start = el("div", "s-start");
    start.appendChild(button(Page.word("start_heading", "Start a session"), "primary", function () {
      // The new session shows as a row; only a failure is said.
      Page.invoke("session_start", {}).catch(function (error) { Page.notice(String(error), "warn"); }).then(redrawSessions);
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
  function drawRow(r) {
    var li = el("li", "s-row state-" + str(r.state));
    li.setAttribute("data-name", str(r.name));
    var words = el("div", "s-words");
    words.appendChild(el("strong", "s-title", str(r.title)));
    if (r.detail) words.appendChild(el("span", "s-detail", str(r.detail)));
    if (r.why) words.appendChild(el("span", "s-why", str(r.why)));
    li.appendChild(words);
    li.appendChild(el("span", "chip s-state", STATE_LABELS[r.state] || str(r.state)));
    var acts = el("div", "s-actions");
    var step = r.kind === "step";
    acts.appendChild(button(Page.word("open_here", "Open here"), "quiet s-watch", function () { attach(str(r.name), step); }));
    if (!step) {
      acts.appendChild(button(Page.word("open_in_terminal", "Open in Terminal"), "quiet s-window", function () {
        Page.call("session_terminal", { name: str(r.name) }).catch(noop);
      }));
    }
    acts.appendChild(button(Page.word("end_session", "End session"), "quiet s-end", function () {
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
        if (Array.isArray(a)) row.appendChild(el("p", "hint", fill(Page.word("attempt_line", "Attempt {count} of {total}"), { count: n + 1, total: s.attempts.length }) + " · " + str(a[0]) + " → " + str(a[1])));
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
  function drawEngineBlock(engine) {
    var box = el("section", "panel s-engine-blocked");
    box.setAttribute("data-status", str(engine.status));
    box.appendChild(el("h3", null, str(engine.title) || Page.word("cannot_title", "Can't run yet")));
    box.appendChild(el("p", "hint", Page.word("engine_blocked_body", "Sessions can't start until the engine is ready.")));
    if (engine.line) box.appendChild(el("code", "s-line", str(engine.line)));
    if (engine.step && engine.run_line) {
      box.appendChild(button(Page.word("engine_blocked_action", "Set up the engine"), "primary", function () {
        runStep(str(engine.step), str(engine.run_line)).catch(function (error) {
          Page.notice("could not start it — " + String(error), "warn");
        });
      }));
    }
    return box;
  }
  var stepTimer = null;
  function runStep(name, line, whenAlive) {
    return Page.invoke("step_start", { name: name, line: line, workspace: "scratch" }).then(function () {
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
    box.appendChild(el("h3", null, Page.word("engine_row_heading", "The engine")));
    Page.invoke("engine_change_sheet", { picked: null, locale: null }).then(function (sheet) {
      sheet = sheet || {};
      box.setAttribute("data-current", str(sheet.current));
      var line = el("p", "s-engine-title");
      line.appendChild(el("strong", null, str(sheet.current_title)));
      line.appendChild(el("span", "chip", Page.word("engine_current_badge", "in use")));
      box.appendChild(line);
      if (lastOutcome) box.appendChild(drawOutcome(lastOutcome));
      if (sheet.floor) box.appendChild(el("p", "hint", str(sheet.floor)));
      box.appendChild(button(str(sheet.row_action), "quiet s-change", function () { openSheet(null); }));
    }, function (error) { box.appendChild(el("p", "hint", String(error))); });
    return box;
  }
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
        box.appendChild(button(Page.word("engine_check_again", "Check again"), "quiet", function () {
          Page.call("engine_check", { previous: str(o.previous), locale: null }).then(function (again) {
            lastOutcome = again;
            redrawSessions();
          }, noop);
        }));
      }
    }
    return box;
  }
  function applyEngine(backend) {
    return Page.call("engine_change_apply", { backend: backend, locale: null }).then(function (outcome) {
      lastOutcome = outcome;
      return redrawSessions();
    }, noop);
  }
  function openSheet(picked) {
    return Page.invoke("engine_change_sheet", { picked: picked, locale: null }).then(function (s) {
      s = s || {};
      var dialog = byId("sheet-dialog");
      var content = byId("sheet-dialog-content");
      var actions = byId("sheet-dialog-actions");
      dialog.classList.add("engine-sheet");
      byId("sheet-dialog-title").textContent = Page.word("engine_sheet_title", "Change the engine");
      content.textContent = "";
      actions.textContent = "";
      content.appendChild(el("p", "hint", Page.word("engine_sheet_subtitle", "What sessions run on. You can change it at any time.")));
      var current = el("div", "engine-option current");
      current.appendChild(el("strong", null, str(s.current_title)));
      current.appendChild(el("span", "chip", Page.word("engine_current_badge", "in use")));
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
      actions.appendChild(button(Page.word("engine_cancel", "Cancel"), "quiet", function () { dialog.close(); }));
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
    Page.invoke("claude_account", { locale: null }).then(function (a) {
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
        Page.invoke("claude_account", { locale: null }).then(function (now) {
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
// ==== end of sessions, engine and account ====

// ==== books and letters ====
// The books screen, the period close and the letters to the accountant.
// One set of books and one period at a time: the switcher, the period
// arrows and the run's status line above; the letter (or, once it has gone,
// what came back) with its send block, the delivery plan, the review of
// found material and the steering box in the middle; the rail beside it and
// the ledger under it. Every word and decision comes from the commands; the
// page asks again after every action.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function" || !Page.el) return;
  var el = Page.el;
  function str(v) { return typeof v === "string" ? v : ""; }
  function list(v) { return Array.isArray(v) ? v : []; }
  function obj(v) { return v && typeof v === "object" && !Array.isArray(v) ? v : null; }
  function noop() {}
  function btn(label, cls, act, onClick) {
    var b = Page.button(label, cls, onClick);
    if (act) b.setAttribute("data-act", act);
    return b;
  }
  // A button whose command runs once at a time: disabled from the press
  // until its answer, so that a double press never sends twice.
  function once(label, cls, act, run) {
    var b = btn(label, cls, act, function () {
      if (b.disabled) return;
      b.disabled = true;
      b.setAttribute("aria-busy", "true");
      Promise.resolve().then(run).then(noop, noop).then(function () {
        b.disabled = false;
        b.removeAttribute("aria-busy");
      });
    });
    return b;
  }
  function thisMonth() { return new Date().toISOString().slice(0, 7); }
  // The person's own digit grouping and decimal mark, for the ledger's amounts.
  function separators() {
    var group = ",", decimal = ".";
    try {
      new Intl.NumberFormat().formatToParts(12345.6).forEach(function (p) {
        if (p.type === "group") group = p.value;
        if (p.type === "decimal") decimal = p.value;
      });
    } catch (e) { noop(e); }
    return { groupSep: group, decimalSep: decimal };
  }
  // Text to the clipboard; the older copy command where the newer one is refused.
  function copy(text, what) {
    function done() { Page.notice("Copied " + what + ".", "quiet"); }
    function fallback() {
      var area = el("textarea", "books-copy");
      area.value = text;
      document.body.appendChild(area);
      area.select();
      var ok = false;
      try { ok = document.execCommand("copy"); } catch (e) { ok = false; }
      area.remove();
      if (ok) done(); else Page.notice("Could not copy " + what + ".", "warn");
    }
    if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(text).then(done, fallback);
    else fallback();
  }
  // A paragraph of the agent's Markdown: lines kept, "**" and "__" pairs
  // drawn strong, a run of "- " lines as a list. Built as text nodes only.
  function inline(into, text) {
    var parts = String(text).split(/(\*\*[^*]+\*\*|__[^_]+__)/);
    parts.forEach(function (part) {
      var m = /^(\*\*|__)([\s\S]+)\1$/.exec(part);
      if (m) into.appendChild(el("strong", null, m[2]));
      else if (part) into.appendChild(document.createTextNode(part));
    });
    return into;
  }
  function paragraph(text) {
    var lines = String(text).split("\n");
    if (lines.length && lines.every(function (l) { return /^\s*[-*] /.test(l); })) {
      var ul = el("ul", "letter-list");
      lines.forEach(function (l) { ul.appendChild(inline(el("li"), l.replace(/^\s*[-*] /, ""))); });
      return ul;
    }
    var p = el("p");
    lines.forEach(function (l, n) {
      if (n) p.appendChild(el("br"));
      inline(p, l);
    });
    return p;
  }

  // What the screen holds between its readings: which books and period, the
  // verdicts given so far, the go-aheads sent, and the words being typed.
  var state = { books: "", period: "", decided: {}, asked: {}, draft: "", ledger: false, material: false };
  var host = null, box = null, alive = false, timer = null, lastView = null, lastLive = null;
  function where() { return { books: state.books, period: state.period }; }
  function withWhere(more) {
    var a = where();
    Object.keys(more || {}).forEach(function (k) { a[k] = more[k]; });
    return a;
  }
  function part(cls) {
    var found = box && box.querySelector("." + cls);
    if (found) found.textContent = "";
    return found;
  }

  // ---- the screen and its readings --------------------------------------
  function drawBooks(into, P, args) {
    host = into;
    alive = true;
    state.decided = {};
    state.asked = {};
    state.ledger = false;
    state.material = false;
    box = el("section", "books-screen");
    box.id = "books";
    var top = el("div", "books-top");
    top.appendChild(el("nav", "books-scopes"));
    var stepper = el("nav", "books-stepper");
    stepper.setAttribute("aria-label", "Periods of these books");
    top.appendChild(stepper);
    box.appendChild(top);
    var head = el("header", "screen-head books-head");
    head.appendChild(el("p", "eyebrow books-name"));
    head.appendChild(el("h1", "books-title"));
    var live = el("div", "books-liveness");
    live.setAttribute("role", "status");
    head.appendChild(live);
    box.appendChild(head);
    var body = el("div", "books-body");
    body.appendChild(el("div", "books-main"));
    body.appendChild(el("aside", "books-rail"));
    box.appendChild(body);
    box.appendChild(el("div", "books-below"));
    into.appendChild(box);
    var wanted = obj(args) || {};
    var start = Page.invoke("books_scopes", { current: str(wanted.books), period: null }).then(function (s) {
      state.books = str(s && s.selected) || str(wanted.books);
      drawScopes(s);
      if (wanted.period) return str(wanted.period);
      return Page.invoke("opening_period", { books: state.books, chosen: null, fallback: thisMonth() }).then(function (p) {
        return str(p && p.period) || thisMonth();
      }, function () { return thisMonth(); });
    }).then(function (period) {
      state.period = period;
      return read();
    });
    // The status line follows the run while the screen is shown; a screen
    // left before its first reading ended stops it here.
    clearInterval(timer);
    timer = setInterval(function () {
      if (box && box.isConnected) readLiveness();
      else clearInterval(timer);
    }, 5000);
    return start.then(function () {
      return function () {
        alive = false;
        clearInterval(timer);
        box = null;
      };
    });
  }

  function drawScopes(s) {
    var nav = part("books-scopes");
    if (!nav) return;
    var scopes = list(s && s.scopes);
    nav.hidden = scopes.length < 2;
    scopes.forEach(function (scope) {
      var b = btn(str(scope.name), "quiet books-scope" + (scope.slug === state.books ? " on" : ""), null, function () {
        if (scope.slug === state.books) return;
        state.books = scope.slug;
        state.decided = {};
        state.asked = {};
        Page.invoke("books_scopes", { current: scope.slug, period: state.period }).then(drawScopes, noop);
        read();
      });
      b.setAttribute("data-books", str(scope.slug));
      if (scope.dot) {
        var dot = el("span", "books-dot dot-" + str(scope.dot));
        dot.title = scope.dot === "needs_you" ? "Needs you" : "Being worked on";
        b.appendChild(dot);
      }
      nav.appendChild(b);
    });
  }

  function go(period) {
    if (!period || period === state.period) return;
    state.period = period;
    state.decided = {};
    state.asked = {};
    state.material = false;
    read();
  }
  function drawStepper(s) {
    var nav = part("books-stepper");
    if (!nav) return;
    s = obj(s) || {};
    var back = btn("\u2039", "step-arrow", "period-back", function () { go(s.back); });
    back.setAttribute("aria-label", s.back ? "Back to " + s.back : "No earlier period");
    back.disabled = !s.back;
    var fwd = btn("\u203a", "step-arrow", "period-forward", function () { go(s.forward); });
    fwd.setAttribute("aria-label", s.forward ? "On to " + s.forward : "No later period");
    fwd.disabled = !s.forward;
    nav.appendChild(back);
    nav.appendChild(el("span", "books-period", str(s.label) || state.period));
    nav.appendChild(fwd);
  }

  function read() {
    if (!alive || !box) return Promise.resolve();
    var mine = box;
    var at = state.books + "\n" + state.period;
    box.setAttribute("data-books", state.books);
    box.setAttribute("data-period", state.period);
    return Promise.all([
      Page.invoke("letter", where()),
      Page.invoke("run_liveness", where()).catch(function () { return null; }),
      Page.invoke("period_rail", where()).catch(function () { return null; }),
      Page.invoke("stepper", where()).catch(function () { return null; })
    ]).then(function (got) {
      // A reading overtaken by another period, set of books or screen is dropped.
      if (!alive || box !== mine || at !== state.books + "\n" + state.period) return got[0];
      lastView = obj(got[0]) || {};
      lastLive = obj(got[1]);
      drawStepper(got[3]);
      paint(lastView, lastLive, obj(got[2]));
      // A vault whose index is not made yet: a ghost letter, asked again soon.
      if (lastView.awaiting_index) setTimeout(function () { if (alive && box === mine && at === state.books + "\n" + state.period) read(); }, 2000);
      return lastView;
    }, function (error) {
      if (box !== mine) return;
      var main = part("books-main");
      if (main) main.appendChild(el("p", "error-field", String(error)));
    });
  }
  function readLiveness() {
    if (!box || !state.period) return;
    Page.invoke("run_liveness", where()).then(function (l) {
      lastLive = obj(l);
      if (lastView) drawLiveness(lastView, lastLive);
    }, noop);
  }
  // After a change of the run's status: read again, up to 20 times 400 ms
  // apart, until the stage has moved.
  function readUntilMoved(before) {
    var n = 0;
    function again() {
      return read().then(function (v) {
        if (!alive || (v && v.stage !== before) || ++n >= 20) return v;
        return new Promise(function (r) { setTimeout(r, 400); }).then(again);
      });
    }
    return again();
  }

  function paint(v, live, rail) {
    box.setAttribute("data-stage", str(v.stage));
    var name = box.querySelector(".books-name");
    name.textContent = str(v.books_name) || state.books;
    var title = box.querySelector(".books-title");
    title.textContent = str(v.window_title) || str(v.period_label) || state.period;
    drawLiveness(v, live);
    var main = part("books-main");
    var below = part("books-below");
    if (v.error) {
      main.appendChild(el("p", "error-field books-error", v.error));
      drawRail(null, v, live);
      return;
    }
    if (v.awaiting_index) {
      main.appendChild(ghostLetter());
      drawRail(null, v, live);
      return;
    }
    var gone = v.stage === "sent" || v.stage === "filed";
    var emptyBooks = obj(v.empty_books);
    if (emptyBooks) main.appendChild(drawEmptyBooks(emptyBooks, v));
    if (gone) {
      main.appendChild(drawAfter(v));
    } else if (!emptyBooks) {
      if (!str(v.status)) main.appendChild(drawCloseOffer(v));
      main.appendChild(drawLetter(v));
      if (v.ready_line) {
        var ready = el("div", "books-ready");
        ready.appendChild(el("p", "books-ready-line", v.ready_line));
        if (v.ready_note) ready.appendChild(el("p", "hint", v.ready_note));
        main.appendChild(ready);
      }
      if (obj(v.send)) main.appendChild(drawSend(v.send, v));
    }
    var delivery = obj(v.delivery);
    if (delivery && !gone) main.appendChild(drawPlan(delivery, v));
    if (delivery && gone && list(delivery.record).length) main.appendChild(drawRecord(delivery));
    if (!gone) {
      var door = drawDoor(obj(v.door));
      if (door) main.appendChild(door);
      if (state.material) main.appendChild(drawMaterialHost());
    }
    var next = obj(v.next_up);
    if (next && (gone || emptyBooks)) main.appendChild(drawNext(next));
    if (v.stage === "filed") main.appendChild(drawFavour());
    main.appendChild(drawSteer(v));
    drawRail(rail, v, live);
    if (state.ledger) below.appendChild(drawLedgerHost());
    if (state.material) readMaterial();
    if (state.ledger) readLedger();
  }

  function drawLiveness(v, live) {
    var line = part("books-liveness");
    if (!line) return;
    live = live || {};
    line.className = "books-liveness" + (live.working ? " working" : "") + (live.stopped ? " stopped" : "");
    line.appendChild(el("span", "books-live-line", str(live.line)));
    if (live.stopped) {
      line.appendChild(once(Page.word("s.stopped_restart", "Start it again"), "quiet", "restart", function () {
        return startClose(state.period);
      }));
    }
  }
  function startClose(period) {
    return Page.call("start_close", { period: period, books: state.books || null }).then(function () {
      Page.notice("Started.", "quiet");
      if (period !== state.period) go(period); else read();
    }, noop);
  }

  // ---- the letter ---------------------------------------------------------
  function ghostLetter() {
    var sheet = el("article", "books-letter ghost");
    sheet.setAttribute("aria-busy", "true");
    for (var n = 0; n < 5; n++) sheet.appendChild(el("span", "ghost-line"));
    return sheet;
  }
  function drawCloseOffer(v) {
    var offer = el("div", "panel books-close-offer");
    offer.appendChild(el("p", null, "Nothing has been collected for " + (str(v.period_label) || state.period) + " yet."));
    offer.appendChild(once("Close " + (str(v.period_label) || state.period), "primary", "start-close", function () {
      return startClose(state.period);
    }));
    return offer;
  }
  function drawAttachments(v, cls) {
    var block = el("section", "letter-attachments" + (cls ? " " + cls : ""));
    block.appendChild(el("h4", null, str(v.attached_line)));
    var ol = el("ol", "attachment-rows");
    list(v.attachments).forEach(function (a) {
      var li = el("li", a.filename ? "has-file" : "waiting");
      li.appendChild(el("span", "attachment-number", String(a.number)));
      li.appendChild(el("span", "attachment-name", a.filename || a.waiting_for || ""));
      if (a.phrase) li.appendChild(el("span", "attachment-phrase", a.phrase));
      ol.appendChild(li);
    });
    if (ol.childNodes.length) block.appendChild(ol);
    return block;
  }
  function drawLetter(v) {
    var sheet = el("article", "books-letter");
    if (v.eyebrow) sheet.appendChild(el("p", "eyebrow", v.eyebrow));
    var head = el("dl", "letter-head");
    function row(label, value) {
      if (!value) return;
      head.appendChild(el("dt", null, label));
      head.appendChild(el("dd", null, value));
    }
    row("To", str(v.recipient_line));
    row("Subject", str(v.subject));
    sheet.appendChild(head);
    var prose = obj(v.prose) || { kind: "skeleton", greeting: v.greeting, sign_off: v.sign_off };
    var text = el("div", "letter-prose prose-" + str(prose.kind));
    if (prose.kind === "written") {
      list(prose.paragraphs).forEach(function (p) { text.appendChild(paragraph(p)); });
    } else if (prose.kind === "filling") {
      list(prose.before).forEach(function (p) { text.appendChild(paragraph(p)); });
      text.appendChild(el("p", "filling-in", "\u2026"));
      list(prose.after).forEach(function (p) { text.appendChild(paragraph(p)); });
    } else {
      text.appendChild(el("p", null, str(prose.greeting)));
      for (var n = 0; n < 3; n++) text.appendChild(el("span", "ghost-line"));
    }
    sheet.appendChild(text);
    var signOff = prose.kind === "skeleton" ? str(prose.sign_off) : str(v.sign_off);
    if (signOff) sheet.appendChild(el("p", "letter-sign-off", signOff));
    var delivery = obj(v.delivery);
    if (!(delivery && delivery.material)) sheet.appendChild(drawAttachments(v));
    if (v.notes) {
      var notes = el("aside", "letter-notes");
      notes.appendChild(el("h4", null, str(v.notes_heading)));
      str(v.notes).split(/\n+/).forEach(function (l) { if (l.trim()) notes.appendChild(inline(el("p"), l)); });
      sheet.appendChild(notes);
    }
    if (delivery && delivery.material) {
      var wrap = el("div");
      wrap.appendChild(sheet);
      wrap.appendChild(drawAttachments(v, "on-their-own"));
      return wrap;
    }
    return sheet;
  }

  // ---- the send block -------------------------------------------------------
  function quoteBack(into, words) {
    var q = el("blockquote", "books-said", words);
    into.appendChild(q);
  }
  function drawSend(s, v) {
    var panel = el("section", "panel books-send");
    panel.appendChild(el("h2", null, str(s.heading)));
    var choice = el("div", "send-choice");
    var title = el("h3", null, str(s.set_up_title));
    if (s.set_up_badge) title.appendChild(el("span", "chip send-badge", s.set_up_badge));
    choice.appendChild(title);
    choice.appendChild(el("p", null, str(s.set_up_body)));
    var said = el("div", "send-said");
    var acts = el("div", "send-actions");
    acts.appendChild(once(str(s.set_up_button), "primary", "set-up", function () {
      quoteBack(said, str(s.set_up_request));
      return Page.call("letter_set_up_in_mail", where()).then(read, noop);
    }));
    acts.appendChild(once(str(s.send_for_me_button), "quiet", "send-for-me", function () {
      quoteBack(said, str(s.send_for_me_request));
      return Page.call("letter_send_for_me", where()).then(read, noop);
    }));
    choice.appendChild(acts);
    if (s.send_for_me_note) choice.appendChild(el("p", "hint", s.send_for_me_note));
    choice.appendChild(said);
    panel.appendChild(choice);

    var hand = el("div", "send-by-hand");
    hand.appendChild(el("h3", null, str(s.by_hand_title)));
    if (s.by_hand_lead) hand.appendChild(el("p", "hint", s.by_hand_lead));
    var moves = el("ol", "send-moves");
    list(s.steps).forEach(function (step) {
      var li = el("li", "send-move");
      li.setAttribute("data-move", str(step.act));
      li.appendChild(el("strong", null, str(step.title)));
      li.appendChild(el("span", "hint", str(step.body)));
      var row = el("div", "send-move-buttons");
      list(step.buttons).forEach(function (label, n) {
        if (step.act === "address") row.appendChild(btn(label, "quiet", "copy-address", function () { copy(str(v.recipient_line), "the address"); }));
        else if (step.act === "subject") row.appendChild(btn(label, "quiet", "copy-subject", function () { copy(str(v.subject), "the subject"); }));
        else if (step.act === "letter") row.appendChild(btn(label, "quiet", n ? "copy-plain" : "copy-letter", function () {
          copy(n ? str(v.letter_plain) : str(v.letter_markdown), "the letter");
        }));
        else if (step.act === "files") row.appendChild(once(label, "quiet", "reveal-files", function () {
          return Page.call("letter_reveal_files", where()).catch(noop);
        }));
      });
      li.appendChild(row);
      moves.appendChild(li);
    });
    hand.appendChild(moves);
    var mail = el("p", "send-mail");
    mail.appendChild(el("span", "hint", str(s.mail_note)));
    mail.appendChild(once(str(s.mail_button), "quiet", "open-in-mail", function () {
      return Page.call("letter_open_in_mail", where()).catch(noop);
    }));
    hand.appendChild(mail);
    panel.appendChild(hand);

    var sent = el("div", "send-sent");
    var w = obj(s.whereabouts) || {};
    var whereLine = el("p", "send-whereabouts where-" + str(w.kind), str(s.whereabouts_line));
    sent.appendChild(whereLine);
    if (w.kind === "fennick_says_sent" && w.line) {
      var said2 = el("blockquote", "books-said agent", w.line);
      if (w.at) said2.appendChild(el("span", "hint books-at", " " + w.at));
      sent.appendChild(said2);
    }
    function markSent(b) {
      b.textContent = str(s.sent_pending_label) || b.textContent;
      return Page.call("letter_mark_sent", where()).then(function () { return readUntilMoved(v.stage); }, read);
    }
    var confirmRow = el("div", "send-confirm");
    if (w.kind === "fennick_says_sent") {
      var yes = once(str(s.confirm_label), "primary", "confirm-sent", function () { return markSent(yes); });
      confirmRow.appendChild(yes);
    } else {
      var first = btn(str(s.sent_label), "quiet", "mark-sent", function () {
        first.hidden = true;
        var sure = once(str(s.confirm_label), "primary", "confirm-sent", function () { return markSent(sure); });
        confirmRow.appendChild(sure);
        sure.focus();
      });
      confirmRow.appendChild(first);
    }
    sent.appendChild(confirmRow);
    if (s.sent_note) sent.appendChild(el("p", "hint", s.sent_note));
    panel.appendChild(sent);
    return panel;
  }

  // ---- the delivery plan ------------------------------------------------------
  function focusSteer() {
    var area = box && box.querySelector(".books-steer textarea");
    if (area) area.focus();
  }
  function drawCard(c, live) {
    var card = el("article", "plan-card" + (c.busy ? " busy" : "") + (c.done ? " done" : "") + (c.failed ? " failed" : "") +
                  (c.asking ? " asking" : "") + (c.go_ahead_sent ? " sent" : ""));
    if (c.eyebrow) card.appendChild(el("p", "eyebrow", c.eyebrow));
    card.appendChild(el("h3", null, str(c.title)));
    if (c.state_line) card.appendChild(el("p", "plan-state", c.state_line));
    if (list(c.notes).length) {
      if (c.notes_heading) card.appendChild(el("h4", null, c.notes_heading));
      var ul = el("ul", "plan-notes");
      list(c.notes).forEach(function (n) { ul.appendChild(inline(el("li"), n)); });
      card.appendChild(ul);
    }
    if (c.body) {
      if (c.detail_label) {
        var fold = el("details", "plan-detail");
        fold.open = c.detail_open === true;
        fold.appendChild(el("summary", null, c.detail_label));
        str(c.body).split(/\n{2,}/).forEach(function (p) { if (p.trim()) fold.appendChild(paragraph(p.trim())); });
        card.appendChild(fold);
      } else {
        str(c.body).split(/\n{2,}/).forEach(function (p) { if (p.trim()) card.appendChild(paragraph(p.trim())); });
      }
    }
    if (live && c.ready && !c.go_ahead_sent && c.go_ahead_request) {
      var ahead = once(str(c.go_ahead_label) || "Go ahead", "primary", "go-ahead", function () {
        return Page.call("letter_go_ahead", withWhere({ request: c.go_ahead_request })).then(function () {
          state.asked[state.books + "\n" + state.period + "\n" + c.go_ahead_request] = true;
          return read();
        }, noop);
      });
      card.appendChild(ahead);
    }
    if (c.go_ahead_sent) {
      var sentLine = el("p", "plan-sent", str(c.sent_line));
      if (c.change_label) sentLine.appendChild(btn(c.change_label, "link", "change", focusSteer));
      card.appendChild(sentLine);
    }
    if (c.then_line) card.appendChild(el("p", "hint", c.then_line));
    return card;
  }
  function drawPlan(d, v) {
    var plan = el("section", "books-plan");
    list(d.items).forEach(function (item) {
      if (item.kind === "letter") {
        var letter = el("div", "plan-letter");
        letter.appendChild(el("strong", null, str(v.subject)));
        if (item.waiting) letter.appendChild(el("p", "hint", item.waiting));
        plan.appendChild(letter);
        return;
      }
      var c = obj(item.card);
      if (!c) return;
      var asked = obj(item.sent_card) && state.asked[state.books + "\n" + state.period + "\n" + c.go_ahead_request];
      plan.appendChild(drawCard(asked ? item.sent_card : c, true));
    });
    var delivered = obj(d.delivered);
    if (delivered) {
      var row = el("div", "panel plan-delivered");
      row.appendChild(el("p", null, str(delivered.line)));
      row.appendChild(once(str(delivered.button), "primary", "delivered", function () {
        return Page.call("letter_mark_sent", where()).then(function () { return readUntilMoved(v.stage); }, noop);
      }));
      plan.appendChild(row);
    }
    return plan;
  }
  function drawRecord(d) {
    var plan = el("section", "books-plan record");
    list(d.record).forEach(function (c) { if (obj(c)) plan.appendChild(drawCard(c, false)); });
    return plan;
  }

  // ---- after sending ------------------------------------------------------------
  function drawAfter(v) {
    var a = obj(v.after) || {};
    var after = el("section", "books-after");
    after.appendChild(el("h2", "after-lead", str(a.lead)));
    var fold = el("details", "after-letter");
    fold.appendChild(el("summary", null, str(a.sent_row)));
    fold.appendChild(drawLetter(v));
    after.appendChild(fold);
    if (a.how_it_went) after.appendChild(el("blockquote", "books-said agent", a.how_it_went));
    var follow = obj(a.follow_up);
    if (follow) {
      var card = el("div", "panel after-follow-up");
      card.appendChild(el("h3", null, str(follow.title)));
      card.appendChild(el("p", null, str(follow.body)));
      var row = el("div", "send-actions");
      row.appendChild(once(str(follow.ask), "primary", "ask-if-arrived", function () {
        return Page.call("letter_ask_if_arrived", where()).then(read, noop);
      }));
      row.appendChild(once(str(follow.have_it), "quiet", "have-it", function () {
        return Page.call("letter_mark_received", where()).then(read, noop);
      }));
      card.appendChild(row);
      after.appendChild(card);
    }
    var thread = el("section", "after-thread");
    thread.appendChild(el("h3", null, str(a.thread_heading)));
    if (a.thread_hidden) thread.appendChild(el("p", "hint", a.thread_hidden + " earlier"));
    var entries = list(a.thread);
    if (entries.length) {
      var ol = el("ol", "thread");
      entries.forEach(function (e) {
        var li = el("li", "voice-" + str(e.voice));
        var meta = el("div", "thread-meta");
        meta.appendChild(el("span", "thread-who", str(e.attribution)));
        if (e.day) meta.appendChild(el("span", "thread-day", e.day));
        li.appendChild(meta);
        li.appendChild(el("p", "thread-line", str(e.line)));
        ol.appendChild(li);
      });
      thread.appendChild(ol);
    } else {
      thread.appendChild(el("p", "thread-empty", str(a.empty_line)));
      thread.appendChild(el("p", "hint", str(a.empty_hint)));
    }
    after.appendChild(thread);
    var finished = obj(a.finished);
    if (finished) {
      var f = el("div", "panel after-finished");
      f.appendChild(el("h3", null, str(finished.title)));
      f.appendChild(el("p", null, str(finished.body)));
      f.appendChild(once(str(finished.button), "primary", "filed", function () {
        return Page.call("letter_mark_filed", withWhere({ activity: str(finished.activity) })).then(function () {
          return readUntilMoved(v.stage);
        }, noop);
      }));
      after.appendChild(f);
    }
    return after;
  }
  function drawNext(n) {
    var next = el("section", "panel books-next");
    next.appendChild(el("h3", null, str(n.heading)));
    next.appendChild(el("p", null, str(n.line)));
    next.appendChild(once(str(n.button), "primary", "start-next", function () { return startClose(str(n.period)); }));
    return next;
  }
  // A favour once the period is filed: asked now, its outcome said.
  function drawFavour() {
    var fav = el("section", "panel books-favour");
    fav.appendChild(el("h3", null, Page.word("s.favour_heading", "A favour")));
    fav.appendChild(el("p", "hint", Page.word("s.favour_body", "")));
    var said = el("p", "favour-outcome");
    fav.appendChild(once(Page.word("s.favour_action", "Ask for a favour"), "quiet", "favour", function () {
      said.textContent = Page.word("s.favour_running", "…");
      return Page.call("favour_try", { period: state.period }).then(function (r) {
        r = obj(r) || {};
        var reason = str(r.reason);
        var key = reason === "ask" ? "asked" : reason === "fallback_no_agent" ? "fallback" : reason;
        var text = r.ok === true ? Page.word("s.favour_outcome_" + key, "") : "";
        if (!text) text = Page.word("s.favour_outcome_other", "It didn't go through: {why}").replace("{why}", str(r.error) || reason);
        said.textContent = text;
      }, function () { said.textContent = ""; });
    }));
    fav.appendChild(said);
    return fav;
  }
  function drawEmptyBooks(e) {
    var empty = el("section", "panel books-empty verdict-" + str(e.verdict));
    empty.appendChild(el("h2", null, str(e.heading)));
    if (e.subheading) empty.appendChild(el("p", "eyebrow", e.subheading));
    if (e.blurb) empty.appendChild(el("p", null, e.blurb));
    var shape = el("ul", "books-shape");
    list(e.shape).forEach(function (s) { shape.appendChild(el("li", null, s)); });
    empty.appendChild(shape);
    return empty;
  }

  // ---- steering ---------------------------------------------------------------
  function drawSteer(v) {
    var steer = el("section", "books-steer");
    var area = el("textarea", "answer-box");
    area.rows = 2;
    area.placeholder = str(v.steer_placeholder);
    area.value = state.draft;
    area.addEventListener("input", function () { state.draft = area.value; });
    steer.appendChild(area);
    steer.appendChild(once(Page.word("card_send", "Send"), "primary", "steer", function () {
      if (!area.value.trim()) return null;
      return Page.call("steer_period", withWhere({ text: area.value, status: str(v.status) || null })).then(function () {
        state.draft = "";
        area.value = "";
        Page.notice("Sent.", "quiet");
        return read();
      }, noop);
    }));
    return steer;
  }

  // ---- the rail ----------------------------------------------------------------
  function drawRail(r, v, live) {
    var rail = part("books-rail");
    if (!rail) return;
    rail.hidden = !(r && r.shows_rail);
    if (rail.hidden) return;
    rail.appendChild(el("h3", null, str(r.title)));
    var tallies = el("ul", "rail-tallies");
    list(r.tallies).forEach(function (t) {
      var li = el("li");
      li.appendChild(el("span", null, str(t.label)));
      li.appendChild(el("span", "rail-count", String(t.count)));
      tallies.appendChild(li);
    });
    if (tallies.childNodes.length) rail.appendChild(tallies);
    var nf = obj(r.not_finished_today);
    if (nf && nf.stage_allows && live && live.working) {
      var card = el("div", "rail-card");
      card.appendChild(el("strong", null, str(nf.title)));
      card.appendChild(el("p", "hint", str(nf.body)));
      rail.appendChild(card);
    }
    var every = obj(r.every_line);
    if (every) {
      var e = el("div", "rail-every");
      e.appendChild(el("h4", null, str(every.title)));
      if (every.line) e.appendChild(el("p", "hint", every.line));
      e.appendChild(btn(str(every.action), "link", "ledger", function () {
        state.ledger = !state.ledger;
        var below = part("books-below");
        if (state.ledger) {
          below.appendChild(drawLedgerHost());
          readLedger().then(function () {
            var l = box && box.querySelector(".books-ledger");
            if (l && l.scrollIntoView) l.scrollIntoView({ block: "start" });
          });
        }
      }));
      rail.appendChild(e);
    }
  }

  // ---- the ledger -----------------------------------------------------------------
  function drawLedgerHost() { return el("section", "books-ledger"); }
  function readLedger() {
    var at = state.books + "\n" + state.period;
    var args = withWhere(separators());
    return Page.invoke("ledger_rows", args).then(function (l) {
      var into = box && box.querySelector(".books-ledger");
      if (!into || at !== state.books + "\n" + state.period) return;
      into.textContent = "";
      l = obj(l) || {};
      into.appendChild(el("h2", null, str(l.every_line_label)));
      into.appendChild(el("p", "lede", str(l.ledger_is_for_checking)));
      var rec = obj(l.reconciliation);
      if (rec) {
        var line = el("p", "ledger-reconciliation");
        [[rec.lines, rec.lines_label], [rec.total, rec.total_label], [rec.accounted, rec.accounted_label]].forEach(function (p) {
          var s = el("span");
          s.appendChild(el("strong", null, String(p[0])));
          s.appendChild(document.createTextNode(" " + str(p[1])));
          line.appendChild(s);
        });
        into.appendChild(line);
      }
      if (!l.empty) {
        var table = el("table", "ledger-table");
        list(l.rows).forEach(function (r) {
          var tr = el("tr", "state-" + str(r.state));
          tr.setAttribute("data-key", str(r.key));
          tr.appendChild(el("td", "ledger-date", str(r.date)));
          tr.appendChild(el("td", "ledger-vendor", str(r.vendor)));
          tr.appendChild(el("td", "ledger-amount", str(r.amount)));
          var st = el("td", "ledger-state");
          st.appendChild(el("span", "chip state-" + str(r.state), str(r.state_text)));
          tr.appendChild(st);
          tr.appendChild(el("td", "ledger-origin", str(r.origin)));
          var doc = el("td", "ledger-doc");
          if (r.doc_path) {
            var open = btn(String(r.doc_path).replace(/.*[\/\\]/, ""), "link", "open-document", function () {
              open.classList.remove("failed");
              open.removeAttribute("title");
              Page.invoke("open_document", withWhere({ key: str(r.key) })).then(noop, function (error) {
                open.classList.add("failed");
                open.title = String(error);
              });
            });
            doc.appendChild(open);
          }
          tr.appendChild(doc);
          table.appendChild(tr);
        });
        into.appendChild(table);
      }
      var going = obj(l.what_is_going);
      if (going && list(going.rows).length) {
        into.appendChild(el("h3", null, str(going.title)));
        var t2 = el("table", "ledger-table going");
        var head = el("tr");
        [going.col_what, going.col_files, going.col_state].forEach(function (c) { head.appendChild(el("th", null, str(c))); });
        t2.appendChild(head);
        list(going.rows).forEach(function (g) {
          var tr = el("tr", "tone-" + str(g.tone));
          tr.appendChild(el("td", null, str(g.what)));
          tr.appendChild(el("td", "ledger-origin", str(g.files)));
          var st = el("td");
          st.appendChild(el("span", "chip tone-" + str(g.tone), str(g.state)));
          tr.appendChild(st);
          t2.appendChild(tr);
        });
        into.appendChild(t2);
      }
    }, function (error) {
      var into = box && box.querySelector(".books-ledger");
      if (into) into.appendChild(el("p", "error-field", String(error)));
    });
  }

  // ---- the review of found material --------------------------------------------------
  function drawDoor(d) {
    if (!d || d.kind === "none") return null;
    if (d.kind === "quiet") {
      var q = el("p", "books-door quiet-door");
      q.appendChild(btn(str(d.label), "link", "open-material", openMaterial));
      return q;
    }
    var door = el("section", "panel books-door");
    door.appendChild(el("h3", null, str(d.heading)));
    door.appendChild(el("p", null, str(d.body)));
    if (!state.material) door.appendChild(btn(str(d.button), "primary", "open-material", openMaterial));
    return door;
  }
  function openMaterial() {
    state.material = true;
    var main = box && box.querySelector(".books-main");
    var steer = box && box.querySelector(".books-steer");
    if (!main || box.querySelector(".books-material")) return;
    var m = drawMaterialHost();
    main.insertBefore(m, steer || null);
    var open = box.querySelector(".books-door [data-act=open-material]");
    if (open && open.classList.contains("primary")) open.remove();
    readMaterial();
  }
  function drawMaterialHost() { return el("section", "books-material"); }
  function readMaterial() {
    var at = state.books + "\n" + state.period;
    return Page.invoke("material_review", withWhere({ decided: state.decided })).then(function (m) {
      var into = box && box.querySelector(".books-material");
      if (!into || at !== state.books + "\n" + state.period) return;
      into.textContent = "";
      m = obj(m) || {};
      into.appendChild(el("h3", null, str(m.headline)));
      var progress = el("p", "material-progress", str(m.progress_line));
      into.appendChild(progress);
      if (m.summary_line) into.appendChild(el("p", "material-summary", m.summary_line));
      if (m.error) into.appendChild(el("p", "error-field", m.error));
      var tiles = el("div", "material-tiles");
      list(m.tiles).forEach(function (t) {
        var tile = el("article", "material-tile" + (t.verdict ? " " + t.verdict : ""));
        tile.setAttribute("data-line", str(t.line_key));
        var top = el("div", "tile-top");
        top.appendChild(el("strong", null, str(t.vendor) || str(t.label) || str(t.line_key)));
        if (t.date) top.appendChild(el("span", "tile-date", t.date));
        tile.appendChild(top);
        if (typeof t.amount === "number") tile.appendChild(el("p", "tile-amount", t.amount.toFixed(2) + (t.currency ? " " + t.currency : "")));
        tile.appendChild(el("p", "tile-origin" + (t.agents_own_words ? " own-words" : ""), str(t.origin)));
        var row = el("div", "tile-verdict");
        [["included", "Include"], ["excluded", "Leave out"]].forEach(function (pair) {
          var b = once(pair[1], t.verdict === pair[0] ? "primary" : "quiet", "verdict-" + pair[0], function () {
            return Page.call("set_material_verdict", withWhere({ lineKey: str(t.line_key), status: pair[0] })).then(function () {
              state.decided[str(t.line_key)] = pair[0];
              return readMaterial();
            }, noop);
          });
          b.setAttribute("aria-pressed", t.verdict === pair[0] ? "true" : "false");
          row.appendChild(b);
        });
        tile.appendChild(row);
        tiles.appendChild(tile);
      });
      if (tiles.childNodes.length) into.appendChild(tiles);
      var out = list(m.excluded);
      if (out.length) {
        var fold = el("details", "material-excluded");
        fold.open = m.dropped_open === true;
        fold.appendChild(el("summary", null, out.length + " left out"));
        var ul = el("ul", "panel-rows");
        out.forEach(function (x) {
          var li = el("li");
          li.appendChild(el("strong", null, str(x.vendor) || str(x.label) || str(x.line_key)));
          if (x.date) li.appendChild(el("span", "hint", x.date));
          if (x.why) li.appendChild(el("span", "hint", x.why));
          ul.appendChild(li);
        });
        fold.appendChild(ul);
        into.appendChild(fold);
      }
    }, function (error) {
      var into = box && box.querySelector(".books-material");
      if (into) into.appendChild(el("p", "error-field", String(error)));
    });
  }

  Page.addScreen("books", "Books", drawBooks);
})();
// ==== end of books and letters ====

// ==== spoken material ====
// The dezozodirud history, processing, the GPU queue, the timeline and the years.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function" || !Page.el) return;
  // The listen window is a view of its own.
  if (document.body.getAttribute("data-view") === "listen" || /\/listen\.html$/.test(location.pathname)) return;
  var el = Page.el;
  var button = Page.button;
  function str(v) { return typeof v === "string" ? v : ""; }
  function noop() {}
  function head(title, sub) {
    var h = el("header", "sp-head");
    h.appendChild(el("h1", null, title));
    if (sub) h.appendChild(el("p", "sp-lede", sub));
    return h;
  }
  function panel(title, cls) {
    var box = el("section", "sp-panel" + (cls ? " " + cls : ""));
    if (title) box.appendChild(el("h2", "sp-panel-title", title));
    return box;
  }
  function failed(host, error) {
    host.textContent = "";
    host.appendChild(el("p", "sp-failure", String(error)));
  }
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
      actions.appendChild(button(cancelLabel || "Cancel", "quiet", function () { answer(false); }));
      var go = button(str(words && words.button) || "OK", "primary sp-danger", function () { answer(true); });
      go.id = "sp-confirm";
      actions.appendChild(go);
      dialog.showModal();
    });
  }

  // ---- Transcribe: the hold-to-record control and the history ------------
  function drawTranscribe(host, P) {
    var words = null, rowWords = {};
    var page = el("section", "sp-screen sp-transcribe");
    page.id = "sp-transcribe";
    host.appendChild(page);
    var list = null, status = null, lastHistory = "", openMenu = null;
    function drawFrame() {
      var t = words.transcribe || {};
      page.appendChild(head(str(t.record_title) || "Record", words.daemon));
      page.setAttribute("data-daemon", words.daemon_ok ? "running" : "offline");
      var rec = panel(null, "sp-record");
      var hold = el("button", "sp-hold", str(t.hold_hint) || "Hold to record (push-to-talk)");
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
          status.textContent = state === "sending" ? str(t.saving) || "Saving…" : line;
          if (state === "words") status.textContent = "";
          if (state === "sending" || state === "reading") loadHistory();
        },
        onWords: function (transcript) {
          said.hidden = false;
          said.textContent = transcript;
          loadHistory();
        }
      });
      voiceModel(rec, P);
      var how = panel(str(t.how_title) || "How transcription works", "sp-how");
      (Array.isArray(t.how) ? t.how : []).forEach(function (h) {
        var p = el("p");
        p.appendChild(el("strong", null, str(h.title)));
        p.appendChild(document.createTextNode(" — " + str(h.body)));
        how.appendChild(p);
      });
      if (t.how_footer) how.appendChild(el("p", "sp-note", t.how_footer));
      page.appendChild(how);
      var history = panel(str(t.history_title) || "Transcription history", "sp-history");
      list = el("div", "sp-rows");
      list.id = "sp-history";
      history.appendChild(list);
      page.appendChild(history);
    }
    function loadHistory() {
      return P.invoke("tw_history", {}).then(function (answer) {
        var key = JSON.stringify(answer);
        if (key === lastHistory) return;
        lastHistory = key;
        drawRows(answer || {});
      }, function (error) { list.textContent = ""; list.appendChild(el("p", "sp-failure", String(error))); });
    }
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
      return P.call("tw_row_action", args).then(function () { lastHistory = ""; return loadHistory(); }, noop);
    }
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
      if (row.accepted) top.appendChild(el("span", "sp-tag", rowWords.accepted || "Accepted"));
      if (row.transcript_only) top.appendChild(el("span", "sp-tag", rowWords.audio_removed || "Audio removed"));
      box.appendChild(top);
      if (row.body) {
        var body = el("p", "sp-row-body", String(row.body).trim());
        body.setAttribute("data-role", "body");
        box.appendChild(body);
        if (row.body.length > 280) {
          body.classList.add("folded");
          box.appendChild(button(rowWords.show_more || "Show more", "sp-link sp-more", function (e) {
            body.classList.remove("folded");
            e.target.remove();
          }));
        }
      } else if (row.pending) {
        box.appendChild(el("p", "sp-row-body sp-pending", rowWords.pending || "Pending transcription…"));
      }
      if (row.error) box.appendChild(el("p", "sp-row-error", row.error));
      var tools = el("div", "sp-row-tools");
      if (row.inline_retry) {
        var retry = button(rowWords.retry || "Retry", "quiet", function () {
          retry.disabled = true;
          retry.textContent = rowWords.retrying || "Retrying…";
          act("retry", row);
        });
        retry.title = rowWords.retry_help || "";
        tools.appendChild(retry);
      }
      if (row.pill && row.pill.style === "live") {
        var abort = button("×", "quiet", function () { act("abort", row); });
        abort.title = rowWords.abort_help || "Abort transcription";
        abort.setAttribute("aria-label", abort.title);
        tools.appendChild(abort);
      }
      // The open menu stays open while the history redraws under it.
      var menuButton = button("⋯", "quiet sp-menu-button", function () {
        menu.hidden = !menu.hidden;
        openMenu = menu.hidden ? null : str(row.file_path);
      });
      menuButton.setAttribute("aria-label", "Actions");
      tools.appendChild(menuButton);
      var menu = el("div", "sp-menu");
      menu.hidden = openMenu !== str(row.file_path);
      menu.setAttribute("role", "menu");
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
      tools.appendChild(menu);
      box.appendChild(tools);
      return box;
    }
    function runMenu(item, row) {
      var copy = function (text) {
        return navigator.clipboard && navigator.clipboard.writeText ? navigator.clipboard.writeText(text).then(function () {
          P.notice("Copied.", "quiet");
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
      // The history follows the daemon's progress as it comes, and every few
      // seconds besides.
      var stopTimer = every(2000, loadHistory);
      var live = true;
      var unlisten = Promise.resolve(window.__FENNICK__.event.listen("progress:changed", function () { if (live) loadHistory(); }));
      return function () {
        live = false;
        stopTimer();
        unlisten.then(function (off) { if (typeof off === "function") off(); }, noop);
      };
    }, function (error) { failed(host, error); });
  }
  // The voice model row: ready, or how far its download got.
  function voiceModel(into, P) {
    var row = el("p", "sp-model");
    row.id = "sp-model";
    into.appendChild(row);
    P.invoke("voice_model_status", {}).then(function (m) {
      m = m || {};
      row.textContent = "";
      row.appendChild(el("span", "sp-model-name", "Voice model"));
      if (m.ready) {
        row.appendChild(el("span", "sp-pill sp-pill-done", "ready"));
        return;
      }
      if (typeof m.bytes_present === "number" && typeof m.bytes_expected === "number") {
        row.appendChild(el("span", "sp-pill sp-pill-pending",
          "downloading · " + (m.bytes_present / 1e9).toFixed(1) + " GB of " + (m.bytes_expected / 1e9).toFixed(1) + " GB"));
      } else if (!m.working) {
        row.appendChild(button("Get it", "quiet", function () {
          P.call("voice_model_prefetch", {}).then(function () { voiceModel(into, P); row.remove(); }, noop);
        }));
      }
      if (m.line) row.appendChild(el("span", "sp-note", m.line));
    }, function () { row.remove(); });
  }

  // ---- Processing and the GPU queue -----------------------------------------
  var processingCopy = null;
  function drawGpu(into, P, copy, full) {
    return P.invoke("screen_gpu", {}).then(function (g) {
      g = g || {};
      into.textContent = "";
      into.appendChild(el("h2", "sp-panel-title", str(copy.gpu_title) || "GPU scheduler"));
      if (g.ok === false) {
        into.appendChild(el("p", "sp-empty", str(copy.gpu_not_running) || "Scheduler not running"));
        if (g.why) into.appendChild(el("p", "sp-note", g.why));
        return;
      }
      if (g.queue_label) into.appendChild(el("p", "sp-queue-label", g.queue_label));
      var now = el("div", "sp-gpu-now");
      now.appendChild(el("span", "sp-eyebrow", str(copy.now_processing) || "Now processing"));
      now.appendChild(el("strong", "sp-gpu-current", str(g.current_name) || "—"));
      into.appendChild(now);
      var queued = Array.isArray(g.queue_items) ? g.queue_items : [];
      into.appendChild(el("h3", "sp-sub", str(copy.up_next) || "Up next"));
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
        into.appendChild(el("h3", "sp-sub", str(copy.recently) || "Recently processed"));
        var rl = el("ul", "sp-gpu-list recent");
        recent.slice(0, full ? 20 : 5).forEach(function (item) { rl.appendChild(el("li", null, item.name)); });
        into.appendChild(rl);
      }
    }, function (error) { into.textContent = ""; into.appendChild(el("p", "sp-failure", String(error))); });
  }
  function post(P, path, body, then) {
    return P.call("screen_daemon_post", { path: path, body: body || {} }).then(function (answer) {
      if (answer && typeof answer.message === "string") P.notice(answer.message, "quiet");
      if (then) then();
    }, noop);
  }
  function drawProcessing(host, P) {
    var page = el("section", "sp-screen sp-processing");
    page.id = "sp-processing";
    host.appendChild(page);
    var gpu = panel(null, "sp-gpu");
    var last = "";
    function paint(m) {
      var key = JSON.stringify(m);
      if (key === last) return;
      last = key;
      var copy = m.copy || {};
      processingCopy = copy;
      page.textContent = "";
      page.appendChild(head(str(copy.title) || "Processing", copy.blurb));
      var d = m.daemon || {};
      var daemon = panel(str(copy.process) || "Daemon process", "sp-daemon");
      var line = el("p", "sp-daemon-line " + (d.online ? "ok" : "away"), d.online ? copy.connected : copy.offline);
      line.id = "sp-daemon-line";
      daemon.appendChild(line);
      daemon.appendChild(el("p", "sp-note", d.mode_line));
      page.appendChild(daemon);
      if (m.index === "ok") {
        var pending = panel(copy.pending_title, "sp-pending-panel");
        var table = el("dl", "sp-figures");
        table.id = "sp-pending";
        (Array.isArray(m.pending) ? m.pending : []).forEach(function (r) {
          table.appendChild(el("dt", null, r.label));
          table.appendChild(el("dd", null, Number(r.value).toLocaleString("en-US")));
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
          row.appendChild(el("strong", null, Number(r.value).toLocaleString("en-US")));
          var retry = button(copy.retry || "Retry", "quiet", function () {
            retry.disabled = true;
            retry.textContent = copy.retrying || "Retrying…";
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
        page.appendChild(el("p", "sp-empty", "The index of this vault is not made yet."));
      }
      page.appendChild(gpu);
      var upkeep = panel(copy.maintenance_title, "sp-maintenance");
      (Array.isArray(copy.maintenance) ? copy.maintenance : []).forEach(function (a) {
        var row = el("div", "sp-action");
        var words = el("div");
        words.appendChild(el("strong", null, a.title));
        words.appendChild(el("p", "sp-note", a.body));
        row.appendChild(words);
        row.appendChild(button(a.button, "quiet", function () { post(P, a.path, {}, function () { P.notice(a.title + " — asked.", "quiet"); }); }));
        upkeep.appendChild(row);
      });
      page.appendChild(upkeep);
    }
    function refresh() {
      return P.invoke("screen_processing", {}).then(function (m) {
        paint(m || {});
        return drawGpu(gpu, P, processingCopy || {}, false);
      }, function (error) { failed(page, error); });
    }
    return refresh().then(function () { return every(3000, refresh); });
  }
  function drawQueue(host, P) {
    var page = el("section", "sp-screen sp-queue");
    page.id = "sp-queue";
    host.appendChild(page);
    var copyOf = processingCopy ? Promise.resolve(processingCopy)
      : P.invoke("screen_processing", {}).then(function (m) { return (m && m.copy) || {}; }, function () { return {}; });
    return copyOf.then(function (copy) {
      page.appendChild(head(str(copy.gpu_title) || "GPU scheduler", copy.blurb));
      var box = panel(null, "sp-gpu");
      page.appendChild(box);
      var again = function () { return drawGpu(box, P, copy, true); };
      return again().then(function () { return every(3000, again); });
    });
  }

  // ---- Years and the timeline --------------------------------------------------
  var chosenYear = null;
  function drawYearStrip(into, P, onPick) {
    return P.invoke("screen_years", {}).then(function (y) {
      y = y || {};
      var copy = y.copy || {};
      var strip = el("nav", "sp-years");
      strip.id = "sp-years";
      strip.setAttribute("aria-label", str(copy.strip_help) || "Years");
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
      var all = button(str(copy.all) || "All", "sp-year all", function () { pick(null); });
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
  function drawYears(host, P) {
    var page = el("section", "sp-screen sp-years-screen");
    page.id = "sp-years-screen";
    host.appendChild(page);
    page.appendChild(head("Years", "Pick a year to filter the year-scoped views, or play through them."));
    var detail = el("div", "sp-year-detail");
    var stopper = noop;
    var showYear = noop;
    return drawYearStrip(page, P, function (year) { showYear(year); }).then(function (s) {
      stopper = s.stop;
      page.appendChild(detail);
      var byYear = {};
      s.years.forEach(function (x) { byYear[x.year] = x; });
      // Which views the cursor filters, said for the screens of this family.
      var views = [["timeline", "Timeline"], ["processing", "Processing"], ["story", "Story"]];
      showYear = function (year) {
        detail.textContent = "";
        var box = panel(year === null ? str(s.copy.all_time) || "All time" : String(year), "sp-year-panel");
        if (year !== null && byYear[year]) box.appendChild(el("p", "sp-year-help", byYear[year].help));
        if (year === null) {
          var total = s.years.reduce(function (n, x) { return n + (x.count || 0); }, 0);
          box.appendChild(el("p", "sp-year-help", total.toLocaleString("en-US") + " items in " + s.years.length + " years"));
        }
        var ul = el("ul", "sp-applies");
        views.forEach(function (v) {
          P.invoke("screen_year_applies", { target: v[0], title: v[1] }).then(function (a) {
            if (!a || a.shown === false) return;
            ul.appendChild(el("li", a.applies ? "applies" : "not", a.applies ? v[1] : a.line));
          }, noop);
        });
        box.appendChild(ul);
        if (year !== null) box.appendChild(button("Open the timeline at " + year, "quiet", function () { Page.openScreen("timeline"); }));
        detail.appendChild(box);
      };
      showYear(chosenYear);
      return function () { stopper(); };
    });
  }
  function drawTimeline(host, P) {
    var page = el("section", "sp-screen sp-timeline");
    page.id = "sp-timeline";
    host.appendChild(page);
    var types = [], onlyFailed = false, query = "", model = null;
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
      if (r.failed) li.appendChild(el("span", "sp-pill sp-pill-failed", "failed"));
      var show = button("Show", "quiet sp-reveal", function () { P.call("screen_reveal", { path: str(r.file_path) }).catch(noop); });
      show.title = "Show the file in its folder";
      li.appendChild(show);
      return li;
    }
    function loadRows(into, year) {
      into.textContent = "";
      into.appendChild(el("p", "sp-note", "…"));
      var args = { types: types, onlyFailed: onlyFailed, query: query };
      if (year !== undefined && year !== null) args.year = year;
      return P.invoke("screen_timeline_rows", args).then(function (r) {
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
        sum.appendChild(el("span", "sp-band-year", b.year || "Undated"));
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
    }
    return P.invoke("screen_timeline", {}).then(function (m) {
      model = m || {};
      var copy = model.copy || {};
      page.appendChild(head(str(copy.title) || "Timeline", model.head));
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
        var failedChip = button(copy.failed_only || "Failed only", "sp-chip", function () {
          onlyFailed = !onlyFailed;
          failedChip.classList.toggle("on", onlyFailed);
          paintBands();
        });
        failedChip.id = "sp-failed-only";
        tools.appendChild(failedChip);
        tools.appendChild(button(copy.expand_all || "Expand all", "quiet", function () {
          Array.prototype.forEach.call(bandsBox.querySelectorAll("details"), function (d) { d.open = true; });
        }));
        tools.appendChild(button(copy.collapse_all || "Collapse all", "quiet", function () {
          Array.prototype.forEach.call(bandsBox.querySelectorAll("details"), function (d) { d.open = false; });
        }));
        page.appendChild(tools);
        page.appendChild(bandsBox);
        page.appendChild(results);
        paintBands();
        return function () { strip.stop(); };
      });
    }, function (error) { failed(page, error); });
  }

  // The screens this edition serves: each is offered when its command answers.
  Page.invoke("tw_shell", {}).then(function () {
    Page.addScreen("transcribe", "Transcribe", drawTranscribe);
  }, noop);
  Page.invoke("screen_daemon_state", {}).then(function () {
    Page.addScreen("processing", "Processing", drawProcessing);
    Page.addScreen("queue", "Queue", drawQueue);
    Page.addScreen("timeline", "Timeline", drawTimeline);
    Page.addScreen("year-filter", "Year filter", drawYears);
  }, noop);
})();
// ==== end of spoken material ====
