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
  function showFacts(facts) {
    window.FirstScreen.draw(root, facts);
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

  // ---- start ----------------------------------------------------------------
  invoke("shell_words", { locale: null }).then(function (answer) {
    if (!answer || typeof answer !== "object") return;
    words = answer;
    byId("pane-title").textContent = word("pane_header", "Session");
    byId("pane-link").textContent = word("pane_link_sign_in", "Open the sign-in page");
  }, noop);
  if (typeof window.mountMoneyScreens === "function") window.mountMoneyScreens(byId("main"), Page);
  refresh().then(function () { document.body.setAttribute("data-ready", "true"); });
  askDaemonBanner();
  askConsentBanner();
  // The daemon may come and go; the status line follows it, the banners are
  // asked for every five seconds.
  setInterval(refresh, 3000);
  setInterval(function () { askDaemonBanner(); askConsentBanner(); }, 5000);
})();
