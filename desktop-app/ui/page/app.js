// Starts the page: checks the shell's page global, draws the first screen
// from `stage`, and keeps the status line and the first screen current from
// the daemon's progress relay.
(function () {
  "use strict";
  var shell = window.__FENNICK__;
  var letter = document.getElementById("letter");
  if (!shell || !shell.core || !shell.event) {
    var sheet = document.getElementById("sheet");
    sheet.hidden = false;
    var field = document.createElement("p");
    field.className = "error-field";
    field.textContent = "This page runs inside the Tallyfern application only.";
    letter.appendChild(field);
    return;
  }
  var invoke = shell.core.invoke;
  var status = document.getElementById("status");
  var banner = document.getElementById("daemon-banner");
  var root = document.getElementById("first-run-root");
  var refreshing = false;

  function showFacts(facts) {
    window.FirstScreen.draw(root, facts);
    status.className = "status " + (facts.daemon_ok ? "ok" : "away");
    status.textContent = facts.daemon_ok ? "Reading your folder · port " + facts.daemon_port : "Not connected";
    banner.hidden = !!facts.daemon_ok;
    banner.textContent = facts.daemon_ok ? "" : "Tallyfern’s reader is not running yet. This page follows it as soon as it starts.";
    document.body.setAttribute("data-daemon", facts.daemon_ok ? "answering" : "away");
  }
  function refresh() {
    if (refreshing) return Promise.resolve();
    refreshing = true;
    return invoke("stage", {}).then(showFacts, function (error) {
      status.className = "status away";
      status.textContent = String(error);
    }).then(function () { refreshing = false; });
  }

  shell.event.listen("progress:changed", function (event) {
    window.FirstScreen.noteActivity(root, String(event.payload));
    document.body.setAttribute("data-last-progress", String(event.payload));
    refresh();
  });
  shell.event.listen("session:exit", function () {
    var term = document.getElementById("terminal");
    term.appendChild(document.createTextNode("\n[session ended]"));
  });
  refresh().then(function () { document.body.setAttribute("data-ready", "true"); });
  // The daemon may come and go; the status line follows it.
  setInterval(refresh, 3000);
})();
