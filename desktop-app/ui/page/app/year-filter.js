// ==== The years ====
// The strip of years and what each year holds.
(function () {
  "use strict";
  var kit = SpokenKit;
  if (!kit) return;
  var Page = window.Page;
  var head = kit.head, panel = kit.panel, drawYearStrip = kit.drawYearStrip;
  /** @param {PageApi} P */
  function drawYears(host, P) {
    var page = el("section", "sp-screen sp-years-screen");
    page.id = "sp-years-screen";
    host.appendChild(page);
    page.appendChild(head(tx("shell.tab_years"), tx("shell.spoken_years_sub")));
    var detail = el("div", "sp-year-detail");
    var stopper = noop;
    var showYear = noop;
    return drawYearStrip(page, P, function (year) { showYear(year); }).then(function (s) {
      stopper = s.stop;
      page.appendChild(detail);
      var byYear = {};
      s.years.forEach(function (x) { byYear[x.year] = x; });
      // Which views the cursor filters, said for the screens of this family.
      var views = [["timeline", tx("shell.tab_timeline")], ["processing", tx("shell.tab_processing")], ["story", tx("shell.spoken_story")]];
      showYear = function (year) {
        detail.textContent = "";
        var box = panel(year === null ? str(s.copy.all_time) || tx("shell.spoken_all_time") : String(year), "sp-year-panel");
        if (year !== null && byYear[year]) box.appendChild(el("p", "sp-year-help", byYear[year].help));
        if (year === null) {
          var total = s.years.reduce(function (n, x) { return n + (x.count || 0); }, 0);
          box.appendChild(el("p", "sp-year-help", tx("shell.spoken_items_in_years", { count: txNumber(total), years: txNumber(s.years.length) })));
        }
        var ul = el("ul", "sp-applies");
        views.forEach(function (v) {
          P.invoke("screen_year_applies", { target: v[0], title: v[1] }).then(/** @param {YearAppliesReply} a */ function (a) {
            if (!a || a.shown === false) return;
            ul.appendChild(el("li", a.applies ? "applies" : "not", a.applies ? v[1] : a.line));
          }, noop);
        });
        box.appendChild(ul);
        if (year !== null) box.appendChild(button(tx("shell.spoken_open_timeline_at", { year: String(year) }), "quiet", function () { Page.openScreen("timeline"); }));
        detail.appendChild(box);
      };
      showYear(kit.chosenYear);
      return function () { stopper(); };
    });
  }
  kit.offerSpoken("year-filter", "shell.tab_year_filter", drawYears);
})();
