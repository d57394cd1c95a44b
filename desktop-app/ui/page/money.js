// The household-money screens. Each screen registers its drawing under a
// name; `mountMoneyScreens` (called by app.js as soon as the page starts)
// mounts every registered one into the page's main area. With none
// registered it leaves the page as it is.
(function () {
  "use strict";
  var screens = [];
  var mounted = [];

  window.Money = {
    // draw(host, page) draws the screen into its own section and may return
    // a function that takes it down again.
    register: function (name, draw) {
      screens = screens.filter(function (s) { return s.name !== name; });
      screens.push({ name: String(name), draw: draw });
    },
    names: function () { return screens.map(function (s) { return s.name; }); }
  };

  window.mountMoneyScreens = function (host, page) {
    mounted.forEach(function (m) {
      if (typeof m.down === "function") m.down();
      m.section.remove();
    });
    mounted = [];
    screens.forEach(function (screen) {
      var section = document.createElement("section");
      section.className = "money-screen";
      section.setAttribute("data-money", screen.name);
      host.appendChild(section);
      var down = null;
      try {
        down = screen.draw(section, page);
      } catch (error) {
        section.textContent = "";
        var p = document.createElement("p");
        p.className = "error-field";
        p.textContent = String(error && error.message ? error.message : error);
        section.appendChild(p);
      }
      mounted.push({ section: section, down: down });
    });
    return mounted.length;
  };
})();
