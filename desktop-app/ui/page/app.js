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
// ==== end of life archive and review ====

// ==== sessions, engine and account ====
// The terminal pane, the sessions overview, the engine change and the agent account.
// ==== end of sessions, engine and account ====

// ==== books and letters ====
// The books screen, the period close and the letters to the accountant.
// ==== end of books and letters ====

// ==== spoken material ====
// The dezozodirud history, processing, the GPU queue, the timeline and the years.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function") return;
  // The listen window is a view of its own.
  if (document.body.getAttribute("data-view") === "listen" || /\/listen\.html$/.test(location.pathname)) return;
  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }
  function str(v) { return typeof v === "string" ? v : ""; }
  function noop() {}
  function button(label, cls, onClick) {
    var b = el("button", cls || "quiet", label);
    b.type = "button";
    b.addEventListener("click", onClick);
    return b;
  }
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
    Page.addScreen("years", "Years", drawYears);
  }, noop);
})();
// ==== end of spoken material ====
