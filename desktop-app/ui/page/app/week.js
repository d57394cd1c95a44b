// ==== the week ====
// The week of the Hearthly edition: the daemon's week panel, and its set-up
// while it has none.
(function () {
  "use strict";
  var Page = window.Page;
  if (!AreasKit) return;
  var invoke = Page.invoke, call = Page.call, host = byId("screen-host");
  function drawWeek() {
    return invoke("week_screen", {}).then(/** @param {DaemonWeek} w */ function (w) {
      host.textContent = "";
      var page = el("section", "week");
      page.id = "week";
      page.appendChild(heading(str(w && w.title) || tx("shell.week_title"), str(w && w.sub)));
      if (w && w.set_up === false) {
        page.appendChild(button(tx("shell.week_set_up_go"), "primary", function () { call("week_set_up", {}).then(drawWeek, noop); }));
      }
      var weekPanel = w && typeof w === "object" ? drawPanel("week", w) : null;
      if (weekPanel) page.appendChild(weekPanel);
      host.appendChild(page);
    }, function (error) {
      host.textContent = "";
      host.appendChild(el("p", "placeholder", String(error)));
    });
  }
  AreasKit.ours.then(function (ours) { Page.addScreen("week", ours ? "shell.week_tab" : null, function (into) {
    // Drawn, and drawn again by its polls and presses, into this opening's own node.
    host = into;
    return drawWeek();
  }); });
})();
