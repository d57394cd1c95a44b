// ==== life archive ====
// What the life archive's screens share (a screen's page and panels,
// counts and months in the person's locale, a month's photos, the side
// list beside the main column, the month picker of films and photos) and
// when they are offered; then the archive's home. Each other screen is in
// the file named for it.
var LifeKit = (function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function" || !Page.el) return null;
  var btn = Page.button;
  // Counts in the person's locale.
  function count(n) { return txNumber(Math.max(0, Math.floor(Number(n) || 0))); }
  // when the period does not read as a month.
  function monthName(m) {
    var shape = /^(\d{4})-(\d{2})$/.exec(str(m && m.period));
    if (!shape) return str(m && m.name) || str(m && m.period);
    try {
      return new Intl.DateTimeFormat(pageWords.locale, { month: "long", year: "numeric", timeZone: "UTC" })
        .format(new Date(Date.UTC(Number(shape[1]), Number(shape[2]) - 1, 1)));
    } catch (e) { return str(m.name) || str(m.period); }
  }
  function page(host, id, title, sub) {
    var box = el("section", "life-screen");
    box.id = id;
    box.appendChild(el("p", "eyebrow", tx("app.life_archive")));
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
  // A failure added under what a panel already shows.
  function failureInto(into) {
    return function (error) { into.appendChild(el("p", "placeholder", String(error))); };
  }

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

  // ---- films and photos: a month picker over the story's months ------------
  // The months before `before` (a month key; this month when not given).
  function monthPicker(box, onPick, wanted, before) {
    var bar = el("nav", "life-tabs");
    box.appendChild(bar);
    return Page.invoke("qm_story", { now: before || thisMonth() }).then(/** @param {StoryListReply} s */ function (s) {
      var months = list(s && s.months).slice().reverse();
      months.forEach(function (m) {
        var b = btn(monthName(m), "quiet", function () {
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
  // The life archive is the Quillmoor edition's: its screens join the row
  // only when the archive's frame answers.
  var offer = screensWhen(Page.invoke("qm_shell", {}).then(function (shell) {
    if (!shell || typeof shell !== "object") return false;
    document.body.setAttribute("data-life", str(shell.app_name) || "on");
    return true;
  }));
  return {
    btn: btn, count: count, monthName: monthName, page: page, panel: panel, failureInto: failureInto,
    monthPhotos: monthPhotos, split: split, monthPicker: monthPicker, offer: offer,
  };
})();

// ==== The life archive's home ====
// The archive at a glance: its tiles, years, months and sources.
(function () {
  "use strict";
  var kit = LifeKit;
  if (!kit) return;
  var Page = window.Page;
  var btn = kit.btn, count = kit.count, monthName = kit.monthName, page = kit.page, panel = kit.panel, failureInto = kit.failureInto;
  // A source of the archive by its name; one named only by the kind of what
  // it holds ("voice_memo") by that kind's word in the person's language.
  /** @type {Record<string, TextKey>} */
  var KINDS = { photo: "app.life_tile_photos", video: "app.life_videos", voice_memo: "app.life_voice_memos",
                time_entry: "app.life_time_log" };
  function sourceName(name) {
    name = str(name);
    return KINDS[name] ? tx(KINDS[name]) : name.replace(/_/g, " ");
  }
  // A month ("2024-03") named in the person's locale; the answer's own name
  // ---- home ------------------------------------------------------------
  function drawHome(host) {
    var box = page(host, "life-home", tx("app.life_your_archive"), "");
    box.setAttribute("data-year", "");
    return Promise.all([Page.invoke("qm_home_copy", {}).catch(function () { return {}; }),
                        Page.invoke("qm_story", { now: thisMonth() }).catch(function () { return { months: [] }; })])
      .then(function (got) {
        /** @type {LifeHomeCopy} */
        var copy = got[0] || {};
        /** @type {StoryListReply} */
        var story = got[1] || {};
        var body = el("div", "life-home-body");
        box.appendChild(body);
        function show(year) {
          return Page.invoke("qm_home", { year: year }).then(/** @param {LifeHomeAnswer} h */ function (h) {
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
            var years = panel(body, tx("shell.tab_years"), "life-years");
            if (year !== null) years.appendChild(btn(str(copy.show_all_years) || tx("app.life_show_all_years"), "quiet", function () { show(null); }));
            var table = el("table", "life-table");
            var headRow = el("tr");
            /** @type {TextKey[]} */ (["app.life_year", "shell.tab_photos", "app.life_videos", "app.life_voice_memos", "app.life_time_log", "money.holdings_total"]).forEach(function (t) { headRow.appendChild(el("th", null, tx(t))); });
            table.appendChild(headRow);
            list(h.years).forEach(function (y) {
              var row = el("tr", y.year === year ? "on" : null);
              row.setAttribute("data-year", String(y.year));
              var cell = el("td");
              cell.appendChild(btn(y.year ? String(y.year) : tx("app.life_undated"), "link", function () { show(y.year); }));
              row.appendChild(cell);
              [y.photos, y.videos, y.voice_memos, y.time_entries, y.total].forEach(function (v) { row.appendChild(el("td", "num", count(v))); });
              table.appendChild(row);
            });
            years.appendChild(table);
            // The months of the chosen year (all months without one), each
            // with what it holds.
            var months = list(story.months).filter(function (m) { return year === null || str(m.period).slice(0, 4) === String(year); });
            if (months.length) {
              var mp = panel(body, tx("shell.tab_months"), "life-months");
              var ul = el("ul", "life-month-list");
              months.slice(-24).reverse().forEach(function (m) {
                var li = el("li");
                li.setAttribute("data-period", str(m.period));
                li.appendChild(btn(monthName(m), "link", function () { Page.openScreen("story", { period: m.period }); }));
                var holds = el("span", "month-holds");
                li.appendChild(holds);
                Page.invoke("qm_story_month", { period: m.period }).then(/** @param {StoryMonthReply} s */ function (s) { holds.textContent = str(s && s.holds); }, noop);
                ul.appendChild(li);
              });
              mp.appendChild(ul);
            }
            var r = h.recent || {};
            var rp = panel(body, str(copy.recent_title) || tx("app.life_recent"), "life-recent");
            var windows = list(copy.recent_windows);
            ["day", "week", "month"].forEach(function (k, n) {
              var w = r[k] || {};
              var line = el("p", "recent-line");
              line.appendChild(el("strong", null, windows[n] || k));
              line.appendChild(document.createTextNode(" " + [tx("app.life_n_items", { count: count(w.total) }), tx("app.life_n_photos", { count: count(w.photos) }),
                tx("app.life_n_videos", { count: count(w.videos) }), tx("app.life_n_voice_memos", { count: count(w.voice_memos) })].join(" · ")));
              rp.appendChild(line);
            });
            if (typeof r.latest_captured === "number") {
              rp.appendChild(el("p", "hint", (str(copy.last_captured) || tx("app.life_last_captured")) + ": " + new Date(r.latest_captured * 1000).toLocaleString(pageWords.locale)));
            }
            if (list(h.attention).length) {
              var ap = panel(body, str(copy.attention_title), "life-attention");
              list(h.attention).forEach(function (a) {
                ap.appendChild(el("p", "attention-label", a.label));
                ap.appendChild(el("p", "hint", a.subtitle));
              });
            }
            Page.invoke("qm_in_play", {}).then(/** @param {InPlayReply} p */ function (p) {
              if (!p || !p.count) return;
              var pp = panel(body, str(copy.in_play_title), "life-in-play");
              list(p.rows).forEach(function (row) { pp.appendChild(el("p", null, typeof row === "string" ? row : str(row.name) + " " + str(row.stage))); });
              if (p.more) pp.appendChild(el("p", "hint", p.more));
            }, noop);
            Page.invoke("qm_reading", {}).then(/** @param {ReadingReply} r */ function (r) {
              if (!r || !list(r.parts).length) return;
              var rp2 = panel(body, str(r.title), "life-reading");
              list(r.parts).forEach(function (p) { rp2.appendChild(el("p", null, p)); });
            }, noop);
            Page.invoke("qm_what_it_reads", {}).then(/** @param {WhatItReadsReply} w */ function (w) {
              if (!w || !list(w.sources).length) return;
              var wp = panel(body, str(w.title), "life-reads");
              if (w.body) wp.appendChild(el("p", "hint", w.body));
              list(w.sources).forEach(function (s) {
                var line = el("div", "reads-line");
                line.appendChild(el("strong", null, sourceName(s.name)));
                var parts = [];
                if (s.photos) parts.push(tx("app.life_photos_described", { count: count(s.photos), described: count(s.photos_described) }));
                if (s.voice_memos) parts.push(tx("app.life_memos_transcribed", { count: count(s.voice_memos), transcribed: count(s.voice_memos_transcribed) }));
                if (s.videos) parts.push(tx("app.life_n_videos", { count: count(s.videos) }));
                if (typeof s.first === "number" && typeof s.last === "number") {
                  var a = new Date(s.first * 1000).getUTCFullYear(), b = new Date(s.last * 1000).getUTCFullYear();
                  parts.push(a === b ? String(a) : a + "–" + b);
                }
                line.appendChild(el("span", "row-detail", parts.join(" · ")));
                wp.appendChild(line);
              });
            }, noop);
          }, failureInto(body));
        }
        return show(null);
      });
  }
  kit.offer("life", "shell.tab_life", drawHome);
})();
