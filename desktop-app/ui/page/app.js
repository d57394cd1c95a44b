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
  function showBrief() {
    briefShown = true;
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
    term.onData(function (data) { invoke("session_write", { data: data }).catch(noop); });
    term.onResize(function (size) { invoke("session_resize", { cols: size.cols, rows: size.rows }).catch(noop); });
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
  function drawCard(card) {
    var box = el("article", "q-card tone-" + str(card.tone));
    box.setAttribute("data-slug", str(card.slug));
    var top = el("div", "q-top");
    top.appendChild(el("strong", "q-summary", card.row_summary));
    var age = el("span", "q-age");
    top.appendChild(age);
    if (card.triage_label) top.appendChild(el("span", "chip q-triage", card.triage_label));
    box.appendChild(top);
    if (card.asked_at) {
      var secs = Math.max(0, Math.floor((Date.now() - Date.parse(card.asked_at)) / 1000));
      if (!isNaN(secs)) invoke("relative_age", { secs: secs }).then(function (a) { age.textContent = ageText(a); }, noop);
    }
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
  function drawInbox() {
    return invoke("inbox", { books: "", period: "", status: null }).then(function (answer) {
      host.textContent = "";
      var page = el("section", "inbox");
      page.id = "inbox";
      page.appendChild(heading(word("inbox_title", "Questions for you"), answer.remaining_work || ""));
      if (answer.demo_note) page.appendChild(el("p", "hint", answer.demo_note));
      var cards = Array.isArray(answer.cards) ? answer.cards : [];
      if (!cards.length) page.appendChild(el("p", "placeholder", word("inbox_empty", "Nothing is waiting for you.")));
      var list = el("div", "q-list");
      cards.forEach(function (c) { list.appendChild(drawCard(c)); });
      page.appendChild(list);
      invoke("inbox_layout", { slugs: cards.map(function (c) { return c.slug; }), focused: null, expanded: false }).then(function (layout) {
        var hidden = layout && typeof layout.hidden === "number" ? layout.hidden : 0;
        if (!hidden) return;
        invoke("inbox_more_label", { hidden: hidden }).then(function (label) { page.appendChild(el("p", "hint", label)); }, noop);
      }, noop);
      host.appendChild(page);
    }, function (error) { notice(String(error), "warn"); });
  }

  // Map home, its views (the drawing the application made, placed without
  // script), a party, and words to the map or a studio.
  function fieldList(into, obj) {
    if (!obj || typeof obj !== "object") return;
    Object.keys(obj).forEach(function (k) {
      var v = obj[k];
      if (typeof v === "string" && v) into.appendChild(el("p", "m-" + k, v));
    });
  }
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
  function drawMapView(slug, view) {
    return call("map_view", { map: slug, view: view, today: today(), locale: null, opts: null }).then(function (v) {
      var box = byId("map-view") || host.appendChild(el("section", "map-view"));
      box.id = "map-view";
      box.textContent = "";
      box.setAttribute("data-view", view);
      if (v.title) box.appendChild(el("h2", null, v.title));
      var drawing = el("div", "map-drawing");
      box.appendChild(drawing);
      if (v.svg) window.MapViews.place(drawing, v.svg);
      window.MapViews.listen(drawing, function (press) {
        if (press.kind === "party") {
          call("map_party", { map: slug, party: press.party, today: today(), locale: null }).then(function (party) {
            var pb = el("section", "panel party");
            fieldList(pb, party);
            box.appendChild(pb);
          }, noop);
        }
      });
      var panels = el("div", "panels");
      var shown = v.panels && typeof v.panels === "object" ? v.panels : {};
      function add(panel) { if (panel) panels.appendChild(panel); }
      Object.keys(shown).forEach(function (k) { add(drawPanel(k, shown[k])); });
      if (v.bets && typeof v.bets === "object") add(drawPanel("bets", v.bets));
      box.appendChild(panels);
    }, noop);
  }
  function drawMapHome() {
    return invoke("map_home", { map: null, today: today(), offsetMin: -new Date().getTimezoneOffset(), dismissed: null }).then(function (m) {
      m = m || {};
      host.textContent = "";
      var page = el("section", "map-home");
      page.id = "map-home";
      var slug = typeof m.map === "string" && m.map ? m.map : null;
      var head = m.headline && typeof m.headline === "object" ? m.headline : {};
      page.appendChild(el("p", "eyebrow", str(m.name) || word("map_title", "Your map")));
      page.appendChild(heading(str(head.title), str(m.activity)));
      var idle = Array.isArray(m.idle) ? m.idle : [];
      if (idle.length) {
        var ib = el("section", "panel idle");
        ib.appendChild(el("h3", null, str(m.idle_heading)));
        idle.forEach(function (l) {
          var row = el("p", "idle-line");
          row.appendChild(el("strong", null, str(l.name)));
          row.appendChild(document.createTextNode(" " + str(l.line)));
          ib.appendChild(row);
        });
        page.appendChild(ib);
      }
      if (m.page_line) page.appendChild(el("p", "hint", typeof m.page_line === "string" ? m.page_line : str(m.page_line.line)));
      var views = el("nav", "map-views");
      (Array.isArray(m.views) ? m.views : []).forEach(function (v) {
        var key = typeof v === "string" ? v : str(v.key || v.view);
        var b = views.appendChild(button(typeof v === "string" ? v : str(v.label) || key, "quiet", function () {
          Array.prototype.forEach.call(views.children, function (x) { x.classList.toggle("on", x === b); });
          drawMapView(slug, key);
        }));
        b.setAttribute("data-view", key);
      });
      page.appendChild(views);
      var say = el("div", "map-say");
      var words = el("textarea", "answer-box");
      words.rows = 2;
      words.placeholder = str(m.to_placeholder);
      say.appendChild(words);
      say.appendChild(button(str(head.button) || word("card_send", "Send"), "primary", function () {
        if (!slug) return;
        call("map_say", { map: slug, words: words.value, about: null }).then(function () {
          words.value = "";
          notice(str(m.to_sent) || "Sent.", "quiet");
        }, noop);
      }));
      page.appendChild(say);
      (Array.isArray(m.studios) ? m.studios : []).forEach(function (s) {
        var sb = el("section", "panel studio");
        sb.appendChild(el("h3", null, str(s.name) || str(s.studio)));
        if (s.line) sb.appendChild(el("p", "hint", s.line));
        var sw = el("input", "answer-line");
        sw.placeholder = str(m.to_placeholder);
        sb.appendChild(sw);
        sb.appendChild(button(word("card_send", "Send"), "quiet", function () {
          call("studio_say", { studio: str(s.studio), words: sw.value, map: slug }).then(function () {
            sw.value = "";
            notice(str(m.to_sent) || "Sent.", "quiet");
          }, noop);
        }));
        page.appendChild(sb);
      });
      host.appendChild(page);
      page.setAttribute("data-map", slug || "");
      // The home view is named by its key or its label.
      var first = null;
      (Array.isArray(m.views) ? m.views : []).forEach(function (v, n) {
        if (first === null && v && (v.key === m.home_view || v.label === m.home_view)) first = views.children[n];
      });
      if (!first && views.children.length) first = views.children[0];
      if (first) {
        first.classList.add("on");
        return drawMapView(slug, first.getAttribute("data-view"));
      }
    }, function (error) { notice(String(error), "warn"); });
  }
  Page.mapManage = function (action, name, map, scan) { return call("map_manage", { action: action, name: name, map: map, scan: scan }); };

  // Areas (an edition of its own) and the week.
  var areasSet = null;
  function drawAreas() {
    var again = function () { return invoke("areas_screen", { set: areasSet }).then(paintAreas, function (error) {
      host.textContent = "";
      host.appendChild(el("p", "placeholder", String(error)));
    }); };
    screenTimer = setInterval(again, 5000);
    return again();
  }
  function paintAreas(a) {
    a = a || {};
    host.textContent = "";
    var page = el("section", "areas");
    page.id = "areas";
    page.appendChild(heading(str(a.title) || "Areas", str(a.sub)));
    (Array.isArray(a.areas) ? a.areas : []).forEach(function (area) {
      var box = el("section", "panel area");
      box.setAttribute("data-area", str(area.slug));
      box.appendChild(el("h3", null, area.name || area.title || area.slug));
      fieldList(box, { line: area.line, detail: area.detail });
      box.appendChild(button(str(area.run_label) || "Run", "quiet", function () {
        call("areas_run", { area: str(area.slug) }).then(function () { return invoke("areas_screen", { set: areasSet }).then(paintAreas); }, noop);
      }));
      page.appendChild(box);
    });
    var add = el("div", "areas-add");
    var name = el("input", "answer-line");
    name.placeholder = "A new set of books";
    add.appendChild(name);
    add.appendChild(button("Add", "quiet", function () {
      call("areas_add_set", { name: name.value }).then(function (slug) { areasSet = slug || null; return invoke("areas_screen", { set: areasSet }).then(paintAreas); }, noop);
    }));
    page.appendChild(add);
    host.appendChild(page);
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
// ==== end of books and letters ====

// ==== spoken material ====
// The dezozodirud history, processing, the GPU queue, the timeline and the years.
// ==== end of spoken material ====
