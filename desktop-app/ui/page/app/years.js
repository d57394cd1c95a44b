// ==== Years ====
// The archive's years and what each holds.
(function () {
  "use strict";
  var kit = LifeKit;
  if (!kit) return;
  var Page = window.Page;
  var btn = kit.btn, monthName = kit.monthName, page = kit.page, failureInto = kit.failureInto,
      split = kit.split;
  function drawYears(host) {
    var box = page(host, "life-years-screen", tx("shell.tab_years"), tx("app.life_years_sub"));
    var parts = split(box), side = parts.side, main = parts.main;
    return Page.invoke("qm_life_years", {}).then(/** @param {LifeYearsReply} y */ function (y) {
      var years = list(y && y.years);
      if (!years.length) main.appendChild(el("p", "placeholder", tx("app.life_no_years")));
      years.forEach(function (yr) {
        var key = String(yr.period || "");
        var b = btn(key, "month-button", function () {
          Array.prototype.forEach.call(side.children, function (x) { x.classList.toggle("on", x === b); });
          Page.invoke("qm_life_year", { year: key }).then(/** @param {LifeYearReply} one */ function (one) {
            main.textContent = "";
            main.appendChild(el("h2", null, str(one && one.title) || key));
            if (!one) { main.appendChild(el("p", "placeholder", tx("app.life_year_unwritten"))); }
            str(one && one.text).split(/\n{2,}/).forEach(function (p) { if (p.trim()) main.appendChild(el("p", null, p.trim())); });
            var ms = el("ul", "life-month-list");
            list(yr.months).forEach(function (m) {
              var li = el("li");
              li.appendChild(btn(monthName(m), "link", function () { Page.openScreen("story", { period: m.period }); }));
              if (m.title) li.appendChild(el("span", "hint", m.title));
              ms.appendChild(li);
            });
            main.appendChild(ms);
          }, failureInto(main));
        });
        side.appendChild(b);
      });
      if (side.firstChild) side.firstChild.click();
    }, failureInto(main));
  }
  kit.offer("years", "shell.tab_years", drawYears);
})();
