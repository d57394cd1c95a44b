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
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function") return;
  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }
  function str(v) { return typeof v === "string" ? v : ""; }
  function list(v) { return Array.isArray(v) ? v : []; }
  function noop() {}
  function btn(label, cls, onClick) {
    var b = el("button", cls || "quiet", label);
    b.type = "button";
    b.addEventListener("click", onClick);
    return b;
  }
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
  if (!Page || typeof Page.addScreen !== "function") return;
  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }
  function str(v) { return typeof v === "string" ? v : ""; }
  function list(v) { return Array.isArray(v) ? v : []; }
  function obj(v) { return v && typeof v === "object" && !Array.isArray(v) ? v : null; }
  function noop() {}
  function btn(label, cls, act, onClick) {
    var b = el("button", cls || "quiet", label);
    b.type = "button";
    if (act) b.setAttribute("data-act", act);
    b.addEventListener("click", onClick);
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
// ==== end of spoken material ====
