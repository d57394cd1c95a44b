// The first-run flow: the steps a new person goes through (language, folder,
// engine, the first question…). Each step registers its drawing under its
// name; `FirstRun.show` draws one into the first-run root and says calmly
// when a step is not there yet.
(function () {
  "use strict";
  var steps = {};
  var FirstRun = {
    register: function (name, draw) { steps[String(name)] = draw; },
    has: function (name) { return typeof steps[name] === "function"; },
    // draw(root, page, data) draws the step; what it returns is handed back.
    show: function (root, name, page, data) {
      if (!FirstRun.has(name)) {
        root.textContent = "";
        var p = document.createElement("p");
        p.className = "lede";
        p.textContent = "This step of the first run is not built yet.";
        root.appendChild(p);
        return null;
      }
      root.textContent = "";
      root.setAttribute("data-step", name);
      return steps[name](root, page, data);
    }
  };
  window.FirstRun = FirstRun;
})();
