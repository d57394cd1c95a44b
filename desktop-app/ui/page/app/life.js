// ==== life archive and review ====
// The life archive's screens (home, knowledge, book and eras, story months, years, films, photos, the life map, trails, questions).
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function" || !Page.el) return;
  var btn = Page.button;
  // Counts in the person's locale.
  function count(n) { return txNumber(Math.max(0, Math.floor(Number(n) || 0))); }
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

  // ---- knowledge ---------------------------------------------------------
  function drawKnowledge(host, P, args) {
    var box = page(host, "life-knowledge", tx("shell.tab_knowledge"), "");
    var tabs = el("nav", "life-tabs");
    var rows = el("div", "life-rows");
    box.appendChild(tabs);
    box.appendChild(rows);
    function show(segment) {
      return Page.invoke("qm_knowledge", { segment: segment, year: null }).then(/** @param {KnowledgeAnswer} k */ function (k) {
        k = k || {};
        box.setAttribute("data-segment", segment);
        tabs.textContent = "";
        list(k.copy && k.copy.segments).forEach(function (s) {
          var b = btn(s.label, "quiet" + (s.key === segment ? " on" : ""), function () { show(s.key); });
          b.setAttribute("data-segment", s.key);
          tabs.appendChild(b);
        });
        if (k.copy && k.copy.title) box.querySelector("h1").textContent = k.copy.title;
        rows.textContent = "";
        var got = list(k.rows);
        if (!got.length) {
          var e = k.empty || {};
          var ep = panel(rows, str(e.title), "empty");
          ep.appendChild(el("p", "hint", str(e.body)));
          return;
        }
        var ul = el("ul", "life-row-list");
        got.forEach(function (r) {
          var li = el("li", "life-row");
          if (r.slug) li.setAttribute("data-slug", r.slug);
          li.appendChild(el("strong", "row-name", r.name || (r.a && r.b ? r.a + " · " + r.b : "")));
          if (r.count !== undefined && r.count !== null) li.appendChild(el("span", "row-count", typeof r.count === "number" ? count(r.count) : r.count));
          if (r.detail) li.appendChild(el("span", "row-detail", r.detail));
          if (r.owner) li.appendChild(el("span", "row-detail", r.owner));
          ul.appendChild(li);
        });
        rows.appendChild(ul);
      }, failureInto(rows));
    }
    return show((args && args.segment) || "people");
  }

  // ---- life book and eras ------------------------------------------------
  function drawBook(host) {
    return Page.invoke("qm_life_book", {}).then(/** @param {LifeBookReply} b */ function (b) {
      b = b || {};
      var box = page(host, "life-book", str(b.title) || tx("app.life_book"), str(b.blurb));
      list(b.sections).forEach(function (s) {
        var sp = panel(box, str(s.title), "book-section");
        sp.setAttribute("data-section", str(s.key));
        var card = s.key === "eras" ? b.eras_card : b.bio_card;
        if (card && card.body && !s.file) sp.appendChild(el("p", "hint", card.body));
        if (s.file) sp.appendChild(el("p", "book-file", s.file));
        if (s.running && s.running.label) sp.appendChild(el("p", "chip", s.running.label));
        sp.appendChild(btn(str(s.run_label) || tx("app.lifebook_write"), "primary", function () {
          Page.call("qm_dreamer_trigger", { cadence: s.cadence, era: null, period: null, note: null, afterCaptions: false }).then(function () {
            Page.notice(str(b.chip && b.chip.spawning) || tx("shell.menu_starting"), "quiet");
          }, noop);
        }));
      });
      var ep = panel(box, str(b.write_chapter) || tx("app.life_write_chapter"), "book-eras");
      return Page.invoke("qm_eras", {}).then(/** @param {EraPickerReply} e */ function (e) {
        var c = (e && e.copy) || {};
        var eras = list(e && e.eras);
        if (!eras.length) {
          ep.appendChild(el("p", null, str(c.empty_title)));
          ep.appendChild(el("p", "hint", str(c.empty_body)));
          return;
        }
        ep.appendChild(el("p", "hint", str(c.body)));
        eras.forEach(function (era) {
          var row = el("div", "era-row");
          row.appendChild(el("strong", null, str(era.name)));
          row.appendChild(el("span", "row-detail", str(era.years)));
          row.appendChild(el("span", "hint", str(era.meta)));
          row.appendChild(btn(str(c.go) || tx("app.life_write_this_chapter"), "quiet", function () {
            Page.call("qm_dreamer_trigger", { cadence: "biography", era: era, period: null, note: null, afterCaptions: false }).catch(noop);
          }));
          ep.appendChild(row);
        });
      }, failureInto(ep));
    });
  }

  // ---- story months ------------------------------------------------------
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
  function drawStory(host, P, args) {
    var box = page(host, "life-story", tx("app.life_story_months"), "");
    var parts = split(box), side = parts.side, main = parts.main;
    function open(period) {
      box.setAttribute("data-period", period);
      Array.prototype.forEach.call(side.children, function (b) { b.classList.toggle("on", b.getAttribute("data-period") === period); });
      return Page.invoke("qm_story_month", { period: period }).then(/** @param {StoryMonthReply} m */ function (m) {
        m = m || {};
        main.textContent = "";
        var named = monthName({ period: period, name: m.name });
        main.appendChild(el("h2", null, str(m.title) || named));
        if (m.title) main.appendChild(el("p", "eyebrow", named));
        if (m.holds) main.appendChild(el("p", "month-holds", m.holds));
        if (m.people_line) main.appendChild(el("p", "people-line", m.people_line));
        var text = el("div", "story-text");
        str(m.text).split(/\n{2,}/).forEach(function (para) { if (para.trim()) text.appendChild(el("p", null, para.trim())); });
        if (!m.written) text.appendChild(el("p", "placeholder", tx("app.life_month_unwritten")));
        main.appendChild(text);
        var photos = el("div");
        main.appendChild(photos);
        monthPhotos(photos, period, 6, "life-photos").catch(noop);
        if (m.written) {
          var edit = el("details", "story-edit");
          edit.appendChild(el("summary", null, tx(m.edited ? "app.life_edit_text" : "app.life_correct_month")));
          var area = el("textarea", "answer-box");
          area.rows = 8;
          area.value = str(m.body);
          edit.appendChild(area);
          edit.appendChild(btn(tx("shell.hy_help_save"), "primary story-save", function () {
            Page.call("qm_story_save", { period: period, body: area.value }).then(function () {
              Page.notice(tx("app.life_saved"), "quiet");
              open(period);
            }, noop);
          }));
          main.appendChild(edit);
        }
        var clue = panel(main, tx("app.life_add_clue"), "story-clue");
        clue.appendChild(el("p", "hint", tx("app.life_clue_hint")));
        var line = el("input", "answer-line");
        line.placeholder = tx("app.life_clue_placeholder");
        clue.appendChild(line);
        clue.appendChild(btn(tx("shell.hy_help_add"), "quiet clue-send", function () {
          Page.call("qm_life_clue", { period: period, text: line.value }).then(function () {
            line.value = "";
            Page.notice(tx("app.life_clue_kept"), "quiet");
            clue.setAttribute("data-sent", "true");
          }, noop);
        }));
      }, failureInto(main));
    }
    return Page.invoke("qm_story", { now: thisMonth() }).then(/** @param {StoryListReply} s */ function (s) {
      s = s || {};
      var months = list(s.months);
      if (!months.length) {
        main.appendChild(el("p", "placeholder", tx("app.life_no_months")));
        return;
      }
      months.slice().reverse().forEach(function (m) {
        var b = btn(monthName(m), "month-button" + (m.written ? " written" : ""), function () { open(m.period); });
        b.setAttribute("data-period", str(m.period));
        if (m.title) b.title = m.title;
        side.appendChild(b);
      });
      return open((args && args.period) || s.opening || months[months.length - 1].period);
    });
  }

  // ---- years -------------------------------------------------------------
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

  // ---- films and photos: a month picker over the story's months ------------
  function monthPicker(box, onPick, wanted) {
    var bar = el("nav", "life-tabs");
    box.appendChild(bar);
    return Page.invoke("qm_story", { now: thisMonth() }).then(/** @param {StoryListReply} s */ function (s) {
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
  function mediaSrc(token) { return window.__FENNICK__.core.convertFileSrc(token, "reviewmedia"); }
  function drawFilms(host, P, args) {
    var box = page(host, "life-films", tx("shell.tab_films"), tx("app.life_films_sub"));
    var body = el("div", "life-films-body");
    return monthPicker(box, function (period) {
      body.textContent = "";
      Page.invoke("qm_films", { period: period }).then(/** @param {PageFilms} f */ function (f) {
        var sets = list(f && f.sets);
        if (!sets.length) body.appendChild(el("p", "placeholder", tx(f && f.making ? "app.life_film_making" : "app.life_no_film")));
        sets.forEach(function (set) {
          var sp = panel(body, str(set.title) || str(set.studio), "film-set");
          list(set.films).forEach(function (film) {
            var card = el("figure", "film-card");
            card.setAttribute("data-film", str(film.id));
            if (film.media_token) {
              var video = el("video", "film-video");
              video.controls = true;
              video.preload = "metadata";
              video.src = mediaSrc(film.media_token);
              if (/^data:image\//.test(str(film.poster_data))) video.poster = film.poster_data;
              card.appendChild(video);
            } else {
              card.appendChild(el("p", "review-missing", tx("app.life_film_file", { file: str(film.file_path || film.file) })));
            }
            var cap = el("figcaption");
            cap.appendChild(el("strong", null, str(film.title)));
            var facts = [film.audience, film.style, film.language].filter(function (x) { return typeof x === "string" && x; });
            if (facts.length) cap.appendChild(el("span", "hint", " " + facts.join(" · ")));
            card.appendChild(cap);
            card.appendChild(btn(tx(film.kept ? "app.life_cut_kept" : "app.life_keep_cut"), film.kept ? "primary" : "quiet", function () {
              Page.call("qm_film_keep", { set: str(set.set), film: str(film.id) }).then(function () { Page.notice(tx("app.life_kept"), "quiet"); }, noop);
            }));
            sp.appendChild(card);
          });
        });
      }, failureInto(body));
    }, args && args.period).then(function () { box.appendChild(body); });
  }
  function drawPhotos(host, P, args) {
    var box = page(host, "life-photos-screen", tx("shell.tab_photos"), tx("app.life_photos_sub"));
    var body = el("div");
    return monthPicker(box, function (period) {
      body.textContent = "";
      monthPhotos(body, period, 12, "life-photos grid").then(function (n) {
        if (!n) body.appendChild(el("p", "placeholder", tx("app.life_no_photo")));
      }, failureInto(body));
    }, args && args.period).then(function () { box.appendChild(body); });
  }

  // ---- life map and people -----------------------------------------------
  function drawPeople(host) {
    var box = page(host, "life-map", tx("shell.tab_people"), "");
    var tabs = el("nav", "life-tabs");
    var view = el("div", "life-map-view");
    box.appendChild(tabs);
    box.appendChild(view);
    function show(key) {
      return Page.invoke("qm_life_map", { view: key, focus: null, sync: false }).then(/** @param {LifeMapReply} m */ function (m) {
        m = m || {};
        tabs.textContent = "";
        list(m.views).forEach(function (v) {
          var b = btn(v.label, "quiet" + (v.key === key ? " on" : ""), function () { show(v.key); });
          b.setAttribute("data-view", v.key);
          tabs.appendChild(b);
        });
        view.textContent = "";
        var words = m.words || {};
        if (typeof m.svg === "string" && m.svg && window.MapViews) {
          var drawing = el("div", "map-drawing");
          view.appendChild(drawing);
          window.MapViews.place(drawing, m.svg);
        } else if (!m.people) {
          view.appendChild(el("p", "placeholder", str(words.empty)));
        }
        if (m.people) view.appendChild(el("p", "hint", tx("app.life_n_people", { count: count(m.people) })));
      }, failureInto(view));
    }
    return show("map");
  }

  // ---- trails and media folders ------------------------------------------
  function drawTrails(host) {
    var box = page(host, "life-trails", tx("app.trails_title"), tx("app.life_trails_sub"));
    return Page.invoke("qm_trails", {}).then(/** @param {TrailsScreenReply} t */ function (t) {
      t = t || {};
      var w = t.words || {};
      // The trail's texts as the command gives them, else the table's.
      function word(k) { var ref = "app." + k; return str(w[k]) || (txHas(ref) ? tx(ref) : ""); }
      list(t.trails).forEach(function (trail) {
        var tp = panel(box, word("trail_" + trail.kind + "_name") || str(trail.kind), "trail");
        tp.setAttribute("data-kind", str(trail.kind));
        tp.appendChild(el("p", "hint", word("trail_" + trail.kind + "_tells")));
        list(trail.sources).forEach(function (src) {
          var row = el("div", "trail-source");
          row.appendChild(el("strong", null, str(src.label || src.id)));
          row.appendChild(el("span", "hint", src.last_imported_at ? word("trail_last_read").replace("{when}", src.last_imported_at) : word("trail_not_read_yet")));
          row.appendChild(btn(word("trail_read_now"), "quiet", function () { Page.call("qm_trail_sync", { id: str(src.id) }).catch(noop); }));
          row.appendChild(btn(word("trail_remove"), "quiet", function () { Page.call("qm_trail_remove", { id: str(src.id) }).then(function () { Page.openScreen("trails"); }, noop); }));
          tp.appendChild(row);
        });
        if (trail.connect === "session") {
          if (trail.asks_consent) tp.appendChild(el("p", "hint consent", word("trail_consent")));
          tp.appendChild(btn(word("trail_connect"), "quiet", function () {
            Page.call("qm_trail_setup", { kind: str(trail.kind) }).then(function () { Page.notice(word("trail_session_started"), "quiet"); }, noop);
          }));
        }
      });
      var mp = panel(box, tx("app.media_folders_title"), "media-folders");
      return Page.invoke("qm_media_folders", {}).then(/** @param {MediaFoldersReply} m */ function (m) {
        m = m || {};
        mp.querySelector("h3").textContent = str(m.title) || tx("app.media_folders_title");
        if (m.body) mp.appendChild(el("p", "hint", m.body));
        var ticks = el("div", "folder-ticks");
        list(m.folders).forEach(function (f) {
          var label = el("label", "folder-tick");
          var tick = el("input");
          tick.type = "checkbox";
          tick.value = str(f.path);
          tick.checked = f.chosen === true;
          label.appendChild(tick);
          label.appendChild(document.createTextNode(" " + str(f.path)));
          ticks.appendChild(label);
        });
        mp.appendChild(ticks);
        var add = el("input", "answer-line");
        add.placeholder = str(m.add) || tx("app.media_folders_add");
        mp.appendChild(add);
        mp.appendChild(btn(tx("shell.hy_help_save"), "primary", function () {
          var chosen = Array.prototype.filter.call(ticks.querySelectorAll("input"), function (i) { return i.checked; }).map(function (i) { return i.value; });
          if (add.value.trim()) chosen.push(add.value.trim());
          Page.call("qm_set_media_folders", { folders: chosen }).then(function () { Page.notice(tx("app.life_saved"), "quiet"); Page.openScreen("trails"); }, noop);
        }));
      }, failureInto(mp));
    });
  }

  // ---- questions ---------------------------------------------------------
  function drawQuestions(host) {
    return Page.invoke("qm_questions", {}).then(/** @param {QuestionsScreenReply} q */ function (q) {
      q = q || {};
      var box = page(host, "life-questions", tx("app.life_only_you"), tx("app.life_questions_waiting", { count: count(q.count) }));
      var cards = list(q.cards);
      if (!cards.length) box.appendChild(el("p", "placeholder", tx("app.life_no_questions")));
      cards.forEach(function (card) {
        var c = el("article", "q-card life-q");
        c.setAttribute("data-slug", str(card.slug));
        var top = el("div", "q-top");
        top.appendChild(window.CardText.line(el("strong", "q-summary"), str(card.question)));
        if (card.triage_label) top.appendChild(el("span", "chip", card.triage_label));
        if (card.period) top.appendChild(el("span", "chip", card.period));
        c.appendChild(top);
        if (card.note && window.CardText) c.appendChild(window.CardText.draw(el("div", "q-note"), card.note));
        var form = el("div", "q-answer");
        list(card.suggested_actions).forEach(function (label, n) {
          form.appendChild(btn(label, "quiet", function () { send(list(card.suggested_answers)[n] || label); }));
        });
        var text = el("textarea", "answer-box");
        text.rows = 2;
        text.placeholder = str(card.answer_placeholder);
        form.appendChild(text);
        form.appendChild(btn(str(card.send_label) || tx("shell.card_send"), "primary", function () { send(text.value); }));
        function send(words) {
          if (!String(words).trim()) return;
          Page.pressCall("answer_question", { slug: card.slug, text: String(words), attachments: null }).then(function (r) {
            var reopen = function () { Page.openScreen("life-questions"); };
            if (r && r.outcome === "unknown") return Page.followAnswerOutcome(str(card.slug), reopen);
            Page.notice(tx("shell.card_answered"), "quiet");
            reopen();
          }, noop);
        }
        c.appendChild(form);
        box.appendChild(c);
      });
    });
  }

  // The life archive is the Quillmoor edition's: its screens join the row
  // only when the archive's frame answers.
  Page.invoke("qm_shell", {}).then(function (shell) {
    if (!shell || typeof shell !== "object") return;
    document.body.setAttribute("data-life", str(shell.app_name) || "on");
    Page.addScreen("life", "shell.tab_life", drawHome);
    Page.addScreen("knowledge", "shell.tab_knowledge", drawKnowledge);
    Page.addScreen("book", "shell.tab_book", drawBook);
    Page.addScreen("story", "shell.tab_months", drawStory);
    Page.addScreen("years", "shell.tab_years", drawYears);
    Page.addScreen("films", "shell.tab_films", drawFilms);
    Page.addScreen("photos", "shell.tab_photos", drawPhotos);
    Page.addScreen("people", "shell.tab_people", drawPeople);
    Page.addScreen("trails", "shell.tab_trails", drawTrails);
    Page.addScreen("life-questions", "shell.tab_asked", drawQuestions);
  }, noop);
})();
