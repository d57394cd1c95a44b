// The household-money chart: a thin layer over ECharts that draws the money
// home's `chart_context` (from the money home's answer): spending per
// group month by month, or the built-in "spoken-for" picture (what was
// committed to regular payments, everyday spending and one-off purchases
// over a range of months). Amounts arrive as whole currency units.
(function () {
  "use strict";

  function cssVar(name, fallback) {
    var v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return v || fallback;
  }
  function palette() {
    return [cssVar("--map-act", "#2d4639"), cssVar("--map-signal", "#9b510f"), cssVar("--map-outward", "#617358"),
            "#b08d57", "#6f665a", "#8a4b2a", "#4f6d7a", "#a3a38a"];
  }
  // Whole units with the separators and euro sign of the person's language
  // (the money home's `number_style`); the browser's own style without one.
  /** @param {MoneyNumberStyle} style */
  function money(currency, style) {
    if (style && typeof style.group === "string" && (!currency || currency === "EUR")) {
      return function (v) {
        if (typeof v !== "number" || !isFinite(v)) return "\u2013";
        var units = String(Math.round(Math.abs(v))).replace(/\B(?=(\d{3})+(?!\d))/g, style.group);
        var gap = style.symbolSpaced ? "\u00a0" : "";
        var sign = v < 0 ? "\u2212" : "";
        return style.symbolAfter ? sign + units + gap + "\u20ac" : sign + "\u20ac" + gap + units;
      };
    }
    var format;
    try {
      format = new Intl.NumberFormat(undefined, { style: "currency", currency: currency || "EUR", maximumFractionDigits: 0 });
    } catch (e) {
      format = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });
    }
    return function (v) { return typeof v === "number" && isFinite(v) ? format.format(v) : "\u2013"; };
  }
  function finite(v) { return typeof v === "number" && isFinite(v) ? v : 0; }

  // Month keys "YYYY-MM" from `from` to `to`, both included.
  function monthRange(from, to) {
    var out = [];
    var m = /^(\d{4})-(\d{2})$/.exec(from || "");
    var n = /^(\d{4})-(\d{2})$/.exec(to || "");
    if (!m || !n) return out;
    var y = Number(m[1]), mo = Number(m[2]);
    var endKey = n[1] + "-" + n[2];
    for (var guard = 0; guard < 240; guard++) {
      var key = y + "-" + (mo < 10 ? "0" : "") + mo;
      out.push(key);
      if (key >= endKey) break;
      mo += 1;
      if (mo > 12) { mo = 1; y += 1; }
    }
    return out;
  }

  function base(currency, months, style) {
    var fmt = money(currency, style);
    var ink = cssVar("--map-ink-soft", "#55524b");
    var rule = cssVar("--map-rule", "#e6dfd1");
    return {
      animation: false,
      color: palette(),
      textStyle: { fontFamily: '"IBM Plex Mono", ui-monospace, monospace', color: ink },
      grid: { left: 8, right: 8, top: 36, bottom: 8, containLabel: true },
      legend: { top: 0, left: 0, icon: "circle", itemWidth: 8, itemHeight: 8, textStyle: { fontSize: 11 } },
      tooltip: { trigger: "axis", axisPointer: { type: "shadow" }, valueFormatter: fmt },
      xAxis: { type: "category", data: months, axisLine: { lineStyle: { color: rule } }, axisTick: { show: false } },
      yAxis: { type: "value", splitLine: { lineStyle: { color: rule } }, axisLabel: { formatter: fmt } }
    };
  }

  // Spending per group (the costliest groups first), stacked by month.
  /** @param {MoneyChart} context */
  function spendingOption(context, style) {
    var months = Object.keys(context.months || {}).sort();
    var option = base(context.currency, months, style);
    option.series = (context.groups || []).map(function (group) {
      return {
        name: group, type: "bar", stack: "spent", barMaxWidth: 28,
        data: months.map(function (m) {
          var net = finite(((context.months[m] || {}).groups || {})[group]);
          return net < 0 ? Math.round(-net * 100) / 100 : 0;
        })
      };
    });
    return option;
  }

  /** @type {Array<[string, TextKey]>} */
  var KINDS = [["committed", "money.chart_legend_committed"], ["everyday", "money.chart_legend_everyday"], ["one_off", "money.chart_legend_one_offs"]];
  /**
   * @param {MoneyChart} context
   * @param {MoneySpokenFor} picture
   */
  function spokenForOption(context, picture, labels, style) {
    var months = monthRange(picture.months[0], picture.months[1]);
    var option = base(context.currency, months, style);
    option.series = KINDS.map(function (kind) {
      return {
        name: (labels && labels[kind[0]]) || tx(kind[1]), type: "bar", stack: "kinds", barMaxWidth: 28,
        data: months.map(function (m) { return finite(((context.months[m] || {}).kinds || {})[kind[0]]); })
      };
    });
    return option;
  }

  // The built-in picture the money home asks for, as its JSON text or object.
  function readPicture(spokenFor) {
    var picture = spokenFor;
    if (typeof picture === "string") {
      try { picture = JSON.parse(picture); } catch (e) { return null; }
    }
    if (!picture || picture.builtin !== "spoken-for" || !Array.isArray(picture.months) || picture.months.length !== 2) return null;
    return picture;
  }

  var charts = new WeakMap();
  function draw(element, context, spokenFor, labels, style) {
    if (!window.echarts || !context || typeof context !== "object") return null;
    var chart = charts.get(element) || window.echarts.init(element, null, { renderer: "svg" });
    charts.set(element, chart);
    var picture = readPicture(spokenFor);
    chart.setOption(picture ? spokenForOption(context, picture, labels, style) : spendingOption(context, style), true);
    return chart;
  }
  function dispose(element) {
    var chart = charts.get(element);
    if (chart) chart.dispose();
    charts.delete(element);
  }

  window.PkChart = { draw: draw, dispose: dispose, monthRange: monthRange, readPicture: readPicture };
})();
