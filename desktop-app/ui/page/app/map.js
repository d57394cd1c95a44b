// ==== the map ====
// The growth map's home, its views, a party's log and words to a studio.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function") return;
  // What these screens use of the page, under the names the shell's own part uses.
  var invoke = Page.invoke, call = Page.call, notice = Page.notice, word = Page.word, host = byId("screen-host");
  function today() { return new Date().toISOString().slice(0, 10); }

  // Map home, its views (the drawing the application made, placed without
  // script) with each view's own panels, a party, and words to the map or a
  // studio. The view options live here and go with every map_view call; the
  // view is asked again every five seconds and redrawn only when it changed.
  function freshOpts() {
    return { kind: null, who_pays: false, inner_open: false, selection: null, show_people: false,
             show_archived: false, focus_party: null, expanded: [], sector: null };
  }
  var mapShown = { slug: null, view: null, opts: freshOpts(), last: "", boardMode: "by_date", say: null };
  // The maps whose round the daemon would not start (the person has not let
  // the rounds work as them yet, say), with its words: such a map is not
  // "Starting…" while nothing else is known of it.
  /** @type {Object<string, string>} */
  var refusedRounds = {};
  /** @param {unknown} reply @param {string} slug @returns {string | null} the refusal's words */
  function roundRefusal(reply, slug) {
    var round = reply && typeof reply === "object" ? /** @type {{round?: unknown}} */ (reply).round : null;
    var said = round ? Page.refusalOf(round) : null;
    if (slug && said) refusedRounds[slug] = said;
    else if (slug) delete refusedRounds[slug];
    return said;
  }
  // A map's starting line, or the refusal of its round in place of it.
  /** @param {string} slug @param {string} line @param {string} starting */
  function startingOr(slug, line, starting) {
    if (!refusedRounds[slug]) return line;
    if (line !== starting) { delete refusedRounds[slug]; return line; }
    return refusedRounds[slug];
  }
  function localClock(unix) {
    var d = new Date(unix * 1000);
    return ("0" + d.getHours()).slice(-2) + ":" + ("0" + d.getMinutes()).slice(-2);
  }
  // Words the person starts in the talk box (an ask about a party or a sector).
  function prefill(words) {
    var box = mapShown.say;
    if (!box) return;
    box.value = String(words || "");
    box.focus();
  }
  function setOpt(key, value) {
    mapShown.opts[key] = value;
    return drawMapView();
  }
  function headTail(into, head) {
    if (!head || typeof head !== "object") return;
    var h = el("h3", null, str(head.title));
    if (head.tail) h.appendChild(el("span", "tail", " " + head.tail));
    into.appendChild(h);
  }

  // The radar: its controls, the inspector of what is selected, one button
  // per sector, the side column and what could not be read.
  /** @param {RadarPanels} p */
  function radarPanels(p) {
    var out = [];
    var c = p.controls || {};
    var controls = panelBox("controls");
    controls.appendChild(chipRow(c.kinds, function (k) { setOpt("kind", k); }));
    var ticks = el("div", "ticks");
    if (c.who_pays) ticks.appendChild(tickBox("who_pays", c.who_pays, function (on) { setOpt("who_pays", on); }));
    if (c.inner) ticks.appendChild(tickBox("inner_open", c.inner, function (on) { setOpt("inner_open", on); }));
    controls.appendChild(ticks);
    out.push(controls);
    var i = p.inspector || {};
    var inspector = panelBox("inspector", str(i.title));
    inspector.classList.add("kind-" + str(i.kind));
    if (i.detail) inspector.appendChild(el("p", "hint", i.detail));
    var acts = el("div", "panel-actions");
    if (i.open_sector && typeof i.open_sector === "object") {
      acts.appendChild(button(str(i.open_sector.label), "quiet", function () {
        mapShown.opts.sector = str(i.open_sector.sector) || null;
        openMapView("stages");
      }));
    }
    if (i.ask && typeof i.ask === "object") acts.appendChild(button(str(i.ask.label), "quiet", function () { prefill(str(i.ask.prefix)); }));
    if (acts.childNodes.length) inspector.appendChild(acts);
    out.push(inspector);
    if (Array.isArray(p.sector_buttons) && p.sector_buttons.length) {
      var sectors = panelBox("sector_buttons");
      var grid = el("div", "sector-grid");
      p.sector_buttons.forEach(function (s) {
        var b = button("", "sector-button" + (mapShown.opts.sector === s.sector ? " on" : ""), function () {
          setOpt("sector", mapShown.opts.sector === s.sector ? null : str(s.sector) || null);
        });
        b.setAttribute("data-sector", str(s.sector));
        b.appendChild(el("span", "s-title", str(s.title)));
        b.appendChild(el("span", "s-value" + (s.unknown ? " unknown" : ""), str(s.value)));
        if (s.sub) b.appendChild(el("span", "s-sub", s.sub));
        grid.appendChild(b);
      });
      sectors.appendChild(grid);
      out.push(sectors);
    }
    var side = p.side || {};
    var moved = panelBox("side");
    headTail(moved, side.moved);
    if (side.nobody_moved) moved.appendChild(el("p", "hint", side.nobody_moved));
    var moves = el("ul", "panel-rows moves");
    (Array.isArray(side.moves) ? side.moves : []).forEach(function (m) {
      var li = el("li", m.inward ? "inward" : "outward");
      li.appendChild(el("span", "initials", str(m.initials)));
      var words = el("span", "move-words");
      var name = words.appendChild(el("strong", "party-link", str(m.name)));
      name.setAttribute("data-party", str(m.slug));
      words.appendChild(el("span", "change", " " + str(m.change)));
      if (m.because) words.appendChild(el("span", "note", m.because));
      if (m.cite) words.appendChild(el("span", "note cite", m.cite));
      li.appendChild(words);
      moves.appendChild(li);
    });
    if (moves.childNodes.length) moved.appendChild(moves);
    if (side.flow && typeof side.flow === "object") {
      headTail(moved, side.flow.head);
      (Array.isArray(side.flow.bars) ? side.flow.bars : []).forEach(function (b) {
        var row = el("div", "flow-bar" + (b.outward ? " outward" : ""));
        row.appendChild(el("span", "flow-label", str(b.label)));
        var bar = row.appendChild(el("span", "r-bar"));
        bar.appendChild(el("span")).style.width = Math.max(1, Math.round(Math.max(0, Math.min(1, Number(b.fraction) || 0)) * 100)) + "%";
        row.appendChild(el("span", "flow-count", b.count));
        moved.appendChild(row);
      });
      if (side.flow.not_counted) moved.appendChild(el("p", "hint", side.flow.not_counted));
    }
    if (side.sources && typeof side.sources === "object") {
      headTail(moved, side.sources.head);
      if (side.sources.shared) moved.appendChild(el("p", "hint", side.sources.shared));
      var places = el("ul", "panel-rows");
      (Array.isArray(side.sources.places) ? side.sources.places : []).forEach(function (x) { places.appendChild(el("li", null, x)); });
      if (places.childNodes.length) moved.appendChild(places);
    }
    out.push(moved);
    if (p.problems && typeof p.problems === "object") {
      var problems = panelBox("problems");
      var fold = el("details", "panel-fold");
      fold.appendChild(el("summary", null, str(p.problems.toggle)));
      fold.appendChild(el("h3", null, str(p.problems.title)));
      var lines = el("ul", "panel-rows");
      (Array.isArray(p.problems.lines) ? p.problems.lines : []).forEach(function (x) { lines.appendChild(el("li", null, x)); });
      fold.appendChild(lines);
      problems.appendChild(fold);
      out.push(problems);
    }
    return out;
  }
  // The bets of the growth plan, per sector; a bet opens for review.
  /** @param {BetsPanel} b */
  function betsPanel(b) {
    var box = panelBox("bets", str(b.heading));
    (Array.isArray(b.rows) ? b.rows : []).forEach(function (r) {
      var row = el("div", "bet-sector");
      row.setAttribute("data-sector", str(r.sector));
      var head = row.appendChild(el("p", "bet-head"));
      head.appendChild(el("strong", null, str(r.sector_title)));
      if (r.standing_label) head.appendChild(el("span", "chip" + (r.standing === "focus" ? " focus" : ""), r.standing_label));
      var list = el("ul", "panel-rows");
      (Array.isArray(r.bets) ? r.bets : []).forEach(function (bet) {
        var li = el("li", bet.due ? "due" : null);
        li.appendChild(button(str(bet.title), "link", function () { Page.openReview(str(bet.path)); }));
        if (bet.when) li.appendChild(el("span", "r-when", bet.when));
        list.appendChild(li);
      });
      if (list.childNodes.length) row.appendChild(list);
      else if (r.empty) row.appendChild(el("p", "hint", r.empty));
      box.appendChild(row);
    });
    if (b.note) box.appendChild(el("p", "fine", b.note));
    return box;
  }
  // The stages: chips for sector and kind, then one stage per ring with its
  // count, its bar, who moved in and the named parties.
  /** @param {StagesPanels} p */
  function stagesPanels(p) {
    var chips = panelBox("stage_chips");
    chips.appendChild(chipRow(p.sectors, function (k) { setOpt("sector", k); }));
    chips.appendChild(chipRow(p.kinds, function (k) { setOpt("kind", k); }));
    var box = panelBox("stages");
    var list = el("ol", "stage-list");
    (Array.isArray(p.stages) ? p.stages : []).forEach(function (s) {
      var li = el("li", "stage count-" + str(s.count && s.count.state));
      li.setAttribute("data-ring", String(s.ring));
      var head = li.appendChild(el("div", "stage-head"));
      head.appendChild(el("strong", "stage-name", str(s.name)));
      head.appendChild(el("span", "stage-count", str(s.count_label)));
      if (s.moved_in_text) head.appendChild(el("span", "chip moved-in", s.moved_in_text));
      var bar = li.appendChild(el("span", "r-bar"));
      bar.appendChild(el("span")).style.width = Math.max(1, Math.round(Math.max(0, Math.min(1, Number(s.bar) || 0)) * 100)) + "%";
      if (s.hint) li.appendChild(el("p", "hint", s.hint));
      if (s.not_counted_text) li.appendChild(el("p", "note", s.not_counted_text));
      var rows = el("ul", "panel-rows");
      (Array.isArray(s.rows) ? s.rows : []).forEach(function (r) {
        var row = el("li", (r.needs_you ? "needs-you " : "") + (r.late ? "late" : ""));
        var name = row.appendChild(el("strong", "party-link", str(r.name)));
        name.setAttribute("data-party", str(r.slug));
        if (r.sub) row.appendChild(el("span", "r-sub", r.sub));
        if (r.next) row.appendChild(el("span", "r-next", r.next));
        (Array.isArray(r.tags) ? r.tags : []).forEach(function (t) {
          var tag = row.appendChild(el("span", "chip", str(t.label)));
          if (t.help) tag.title = t.help;
        });
        rows.appendChild(row);
      });
      if (rows.childNodes.length) li.appendChild(rows);
      if (s.more_not_named_text) li.appendChild(el("p", "fine", s.more_not_named_text));
      list.appendChild(li);
    });
    box.appendChild(list);
    if (p.footer) box.appendChild(el("p", "fine", p.footer));
    return [chips, box];
  }
  // The commitments board, by date (what happened, who is stuck, what is
  // due, per horizon) or one row per party.
  /** @param {BoardPanels} p */
  function boardPanels(p) {
    var modes = p.modes || {};
    var box = panelBox("board");
    var toggle = el("div", "chips board-modes");
    ["by_date", "everyone"].forEach(function (m) {
      var b = button(str(modes[m]) || m, "chip-button" + (mapShown.boardMode === m ? " on" : ""), function () {
        mapShown.boardMode = m;
        mapShown.last = "";
        drawMapView();
      });
      b.setAttribute("data-mode", m);
      toggle.appendChild(b);
    });
    box.appendChild(toggle);
    if (mapShown.boardMode === "everyone") {
      var rows = el("ul", "panel-rows everyone");
      (Array.isArray(p.everyone) ? p.everyone : []).forEach(function (r) {
        var li = el("li", r.overdue ? "late" : null);
        var name = li.appendChild(el("strong", "party-link", str(r.name)));
        name.setAttribute("data-party", str(r.slug));
        li.appendChild(el("span", "r-ring", str(r.ring_name)));
        li.appendChild(el("span", "r-when", str(r.when_text)));
        if (r.next_step) li.appendChild(el("span", "r-next", r.next_step));
        if (r.talk) li.appendChild(el("span", "chip", r.talk));
        if (r.from_deal) li.appendChild(el("span", "note", r.from_deal));
        li.appendChild(el("span", "note", str(r.last_touch)));
        if (r.ask_for_one) {
          li.appendChild(button(r.ask_for_one, "link", function () { prefill(str(p.asks && p.asks[r.slug])); }));
        }
        rows.appendChild(li);
      });
      box.appendChild(rows);
      if (p.everyone_empty) box.appendChild(el("p", "placeholder", p.everyone_empty));
      return [box];
    }
    var heads = p.heads || {};
    var grid = el("div", "board-grid");
    [["past", heads.past], ["now", heads.now], ["future", heads.future]].forEach(function (h) {
      grid.appendChild(el("span", "board-head " + h[0], str(h[1])));
    });
    (Array.isArray(p.by_date) ? p.by_date : []).forEach(function (h) {
      var label = el("p", "board-horizon", str(h.label));
      label.setAttribute("data-horizon", str(h.horizon));
      grid.appendChild(label);
      var past = el("ul", "board-cell past");
      (Array.isArray(h.past) ? h.past : []).forEach(function (m) {
        var li = past.appendChild(el("li", m.inward ? "inward" : "outward", str(m.line)));
        if (m.because) li.appendChild(el("span", "note", m.because));
      });
      var stuck = el("ul", "board-cell now");
      (Array.isArray(h.stuck) ? h.stuck : []).forEach(function (s) { stuck.appendChild(el("li", null, str(s.text))); });
      var future = el("ul", "board-cell future");
      (Array.isArray(h.future) ? h.future : []).forEach(function (f) {
        var li = future.appendChild(el("li", "owner-" + str(f.owner_key)));
        li.appendChild(el("span", "chip", str(f.owner_label)));
        li.appendChild(el("span", "r-when", str(f.due_text)));
        var title = li.appendChild(el("strong", null, str(f.title)));
        if (Array.isArray(f.slugs) && f.slugs.length) {
          title.className = "party-link";
          title.setAttribute("data-party", str(f.slugs[0]));
        }
        if (f.next_step) li.appendChild(el("span", "note", f.next_step));
        if (f.do_not_contact) li.appendChild(el("span", "note verdict", f.do_not_contact));
      });
      grid.appendChild(past);
      grid.appendChild(stuck);
      grid.appendChild(future);
    });
    box.appendChild(grid);
    return [box];
  }
  // Paths and timeline: their check boxes, the legend and the hint.
  /** @param {NetworkPanels} p */
  function pathsPanels(p) {
    var box = panelBox("paths");
    if (p.show_people) box.appendChild(tickBox("show_people", p.show_people, function (on) { setOpt("show_people", on); }));
    if (p.show_archived) box.appendChild(tickBox("show_archived", p.show_archived, function (on) { setOpt("show_archived", on); }));
    if (p.legend) box.appendChild(el("p", "fine", p.legend));
    if (p.hint) box.appendChild(el("p", "hint", p.hint));
    return [box];
  }
  var VIEW_PANELS = { map: radarPanels, stages: stagesPanels, board: boardPanels, network: pathsPanels, lifelines: pathsPanels };
  function openMapView(view) {
    var views = document.querySelector("#map-home .map-views");
    if (views) Array.prototype.forEach.call(views.children, function (x) {
      var on = x.getAttribute("data-view") === view;
      x.classList.toggle("on", on);
      x.setAttribute("aria-pressed", on ? "true" : "false");
    });
    mapShown.view = view;
    mapShown.last = "";
    return drawMapView();
  }
  // A press in the drawing changes the view options or opens a party.
  function pressMap(press) {
    var o = mapShown.opts;
    if (press.kind === "party") return showParty(press.party);
    if (press.kind === "expand") {
      var at = o.expanded.indexOf(press.entry);
      if (at >= 0) o.expanded.splice(at, 1);
      else o.expanded.push(press.entry);
      return drawMapView();
    }
    if (press.kind === "sector") return setOpt("sector", o.sector === press.sector ? null : press.sector || null);
    if (press.kind === "select") return setOpt("selection", press.selection);
  }
  function showParty(party) {
    return call("map_party", { map: mapShown.slug, party: String(party), today: today(), locale: systemLocale() }).then(function (answer) {
      var box = byId("map-party") || byId("map-view").appendChild(el("section", "panel party"));
      box.id = "map-party";
      box.textContent = "";
      box.setAttribute("data-party", String(party));
      drawRecord(box, answer, 0);
    }, noop);
  }
  function drawMapView() {
    var slug = mapShown.slug;
    var view = mapShown.view;
    if (!view) return Promise.resolve();
    return call("map_view", { map: slug, view: view, today: today(), locale: systemLocale(), opts: mapShown.opts }).then(/** @param {MapViewReply} v */ function (v) {
      if (mapShown.view !== view || !byId("map-home")) return;
      var key = JSON.stringify([v, mapShown.boardMode]);
      if (key === mapShown.last && byId("map-view")) return;
      mapShown.last = key;
      var box = byId("map-view") || byId("map-home").appendChild(el("section", "map-view"));
      box.id = "map-view";
      box.textContent = "";
      box.setAttribute("data-view", view);
      var drawing = el("div", "map-drawing");
      if (v && v.svg) {
        window.MapViews.place(drawing, v.svg);
        box.appendChild(drawing);
        window.MapViews.listen(drawing, pressMap);
      }
      var panels = el("div", "panels view-" + view);
      var shown = v && v.panels && typeof v.panels === "object" ? v.panels : null;
      if (shown && VIEW_PANELS[view]) VIEW_PANELS[view](shown).forEach(function (x) { panels.appendChild(x); });
      if (v && v.bets && typeof v.bets === "object") panels.appendChild(betsPanel(v.bets));
      if (!shown && !(v && v.svg)) panels.appendChild(el("p", "placeholder", tx("shell.map_view_empty")));
      box.appendChild(panels);
      // Names in the panels open their party, as in the drawing.
      window.MapViews.listen(panels, pressMap);
    }, noop);
  }
  // What the running round is doing, its recent rounds and their messages.
  /** @param {MapHomeReply} m */
  function progressPanel(m) {
    var box = panelBox("progress", str(m.progress_heading));
    if (m.progress && m.progress.now) box.appendChild(el("p", "progress-now", m.progress.now));
    if (m.quiet_since) box.appendChild(el("p", "note", tx("shell.map_quiet_since") + " " + m.quiet_since));
    var rounds = m.progress_rounds;
    if (rounds && typeof rounds === "object") {
      var list = Array.isArray(rounds.rounds) ? rounds.rounds : [];
      if (!list.length) box.appendChild(el("p", "hint", str(rounds.nothing)));
      list.forEach(function (r) {
        var round = el("div", "round");
        round.setAttribute("data-session", str(r.session));
        var name = el("strong", null, str(r.title) || str(r.session));
        name.title = str(r.session);
        round.appendChild(name);
        if (r.timing) round.appendChild(el("span", "note", r.timing));
        if (r.now) round.appendChild(el("p", null, r.now));
        if (!r.transcript) round.appendChild(el("span", "note", str(r.no_transcript)));
        var msgs = Array.isArray(r.messages) ? r.messages : [];
        if (msgs.length) {
          round.appendChild(el("p", "eyebrow", str(rounds.last_messages)));
          var ul = el("ul", "panel-rows messages");
          msgs.forEach(function (x) { ul.appendChild(el("li", "kind-" + str(x.kind), str(x.line))); });
          round.appendChild(ul);
        }
        box.appendChild(round);
      });
    }
    if (m.map && m.update_button) {
      box.appendChild(button(str(m.update_button), "quiet", function () {
        call("map_say", { map: m.map, words: str(m.update_ask), about: null }).then(function () {
          notice(str(m.to_sent) || tx("map.to_sent"), "quiet");
        }, noop);
      }));
    }
    return box;
  }
  function drawMapHome(chosen) {
    var askHome = function () {
      return invoke("map_home", { map: chosen === undefined ? mapShown.slug : chosen, today: today(),
                                  offsetMin: -new Date().getTimezoneOffset(), dismissed: mapShown.dismissed || null });
    };
    return askHome().then(/** @param {MapHomeReply} m */ function (m) {
      // An answer that comes after the person left the map is not drawn.
      if (document.body.getAttribute("data-screen") !== "map") return;
      m = m || {};
      host.textContent = "";
      var page = el("section", "map-home");
      page.id = "map-home";
      var slug = typeof m.map === "string" && m.map ? m.map : null;
      if (slug !== mapShown.slug) mapShown.opts = freshOpts();
      mapShown.slug = slug;
      mapShown.last = "";
      page.setAttribute("data-map", slug || "");
      page.setAttribute("data-paused", m.paused_map ? "true" : "false");
      // The maps, one tab each, and a new one.
      var tabs = tabRow("", "data-map", (Array.isArray(m.map_names) ? m.map_names : []).map(function (n) {
        return { label: str(n.name) || str(n.slug), key: str(n.slug), on: n.slug === slug, pick: function () { drawMapHome(str(n.slug)); } };
      }), { field: "map-new-name", button: "map-new", label: tx("shell.map_new"),
            placeholder: tx("shell.map_new_placeholder"), go: function (name) {
        return Page.mapManage("create", name.trim(), null, true).then(function (r) {
          var made = r && r.map && typeof r.map === "object" ? str(/** @type {{slug?: unknown}} */ (r.map).slug) : "";
          var refused = roundRefusal(r, made);
          if (refused) notice(tx("shell.map_made") + "\n" + refused, "warn");
          else notice(str(r && r.message) || tx("shell.map_made"), "quiet");
          drawMapHome(made || (r && typeof r.map === "string" ? r.map : undefined));
        });
      } });
      page.appendChild(tabs);
      var head = m.headline && typeof m.headline === "object" ? m.headline : {};
      page.appendChild(el("p", "eyebrow", str(m.name) || tx("shell.map_title")));
      page.appendChild(heading(str(head.title) || str(m.name) || tx("shell.map_title"), str(m.activity)));
      if (m.shows_reply) {
        page.appendChild(button(tx("shell.dialog_close"), "link map-dismiss", function () {
          mapShown.dismissed = m.asked_at;
          drawMapHome();
        }));
      }
      // The chosen map's own line, its pause and its scan.
      if (slug) {
        var line = el("div", "map-line");
        if (m.page_line) {
          var text = startingOr(slug, String(m.page_line), str(m.starting_label));
          if (typeof m.page_when_unix === "number") text = text.split("{when}").join(localClock(m.page_when_unix));
          line.appendChild(el("p", "hint page-line", text));
        }
        if (m.paused_map) line.appendChild(el("p", "note paused-note", str(m.paused_note)));
        var pause = button(m.paused_map ? str(m.resume_label) : str(m.pause_label), "quiet map-pause", function () {
          Page.mapManage(m.paused_map ? "resume" : "pause", null, slug, null).then(function () { drawMapHome(); }, noop);
        });
        if (!m.paused_map && m.pause_help) pause.title = m.pause_help;
        line.appendChild(pause);
        line.appendChild(button(tx("shell.map_archive"), "link map-archive", function () {
          Page.mapManage("archive", null, slug, null).then(function () { drawMapHome(null); }, noop);
        }));
        page.appendChild(line);
      }
      var idle = Array.isArray(m.idle) ? m.idle : [];
      if (idle.length) {
        var ib = panelBox("idle", str(m.idle_heading));
        idle.forEach(function (l) {
          var row = el("p", "idle-line" + (l.running ? " running" : "") + (l.paused ? " paused" : ""));
          if (l.slug) row.setAttribute("data-map", str(l.slug));
          if (l.studio) row.setAttribute("data-studio", str(l.studio));
          row.appendChild(el("strong", null, str(l.name)));
          var said = l.slug ? startingOr(str(l.slug), str(l.line), str(m.starting_label)) : str(l.line);
          if (typeof l.when_unix === "number") said = said.split("{when}").join(localClock(l.when_unix));
          row.appendChild(document.createTextNode(" " + said));
          if (l.action === "now" && l.slug) {
            row.appendChild(button(str(l.action_label), "link", function () {
              var go = l.paused ? Page.mapManage("resume", null, str(l.slug), null) : Promise.resolve();
              go.then(function () { return Page.mapManage("scan", null, str(l.slug), null); }).then(function (r) {
                var refused = roundRefusal(r, str(l.slug));
                notice(refused || str(m.starting_label), refused ? "warn" : "quiet");
                drawMapHome();
              }, noop);
            }));
          }
          ib.appendChild(row);
        });
        page.appendChild(ib);
      }
      (Array.isArray(m.from_studios) ? m.from_studios : []).forEach(function (f) {
        var row = page.appendChild(el("p", "hint from-studio"));
        row.setAttribute("data-map", str(f.slug));
        row.appendChild(el("strong", null, str(f.name)));
        row.appendChild(document.createTextNode(" " + str(f.line)));
      });
      var views = el("nav", "map-views");
      (Array.isArray(m.views) ? m.views : []).forEach(function (v) {
        var key = str(v.key);
        var b = views.appendChild(button(str(v.label) || key, "quiet", function () { openMapView(key); }));
        b.setAttribute("data-view", key);
      });
      page.appendChild(views);
      // Words go to a map: with none yet (a vault that has made no map)
      // there is nothing to send them to, and no box asks for them.
      mapShown.say = null;
      if (slug) {
        var say = el("div", "map-say");
        var words = el("textarea", "answer-box");
        words.rows = 2;
        words.placeholder = str(m.placeholder) || str(m.to_placeholder);
        mapShown.say = words;
        say.appendChild(words);
        say.appendChild(button(tx("shell.card_send"), "primary", function () {
          if (!slug || !words.value.trim()) return;
          call("map_say", { map: slug, words: words.value, about: null }).then(function () {
            words.value = "";
            notice(str(m.to_sent) || tx("map.to_sent"), "quiet");
          }, noop);
        }));
        page.appendChild(say);
      }
      (Array.isArray(m.studios) ? m.studios : []).forEach(function (s) {
        var sb = panelBox("studio", str(s.title) || str(s.name));
        sb.classList.add("studio");
        sb.setAttribute("data-studio", str(s.name));
        if (s.line) sb.appendChild(el("p", "hint", s.line));
        if (typeof s.cards === "number" && s.cards) sb.appendChild(el("span", "chip", s.cards));
        var sw = el("input", "answer-line");
        sw.placeholder = str(m.to_placeholder);
        sb.appendChild(sw);
        sb.appendChild(button(tx("shell.card_send"), "quiet", function () {
          call("studio_say", { studio: str(s.name), words: sw.value, map: slug }).then(function () {
            sw.value = "";
            notice(str(m.to_sent) || tx("map.to_sent"), "quiet");
          }, noop);
        }));
        page.appendChild(sb);
      });
      if (m.progress_rounds || m.progress) page.appendChild(progressPanel(m));
      host.appendChild(page);
      // The home view is named by its key or its label.
      var first = null;
      var known = (Array.isArray(m.views) ? m.views : []).map(function (v) { return str(v.key); });
      if (mapShown.view && known.indexOf(mapShown.view) >= 0) first = mapShown.view;
      (Array.isArray(m.views) ? m.views : []).forEach(function (v) {
        if (first === null && (v.key === m.home_view || v.label === m.home_view)) first = str(v.key);
      });
      if (first === null && known.length) first = known[0];
      Page.every(5000, drawMapView);
      if (first) return openMapView(first);
    }, function (error) { notice(String(error), "warn"); });
  }
  Page.mapManage = function (action, name, map, scan) { return call("map_manage", { action: action, name: name, map: map, scan: scan }); };
  // A draft the map names opens on the review screen when one is there.
  Page.openReview = function (path) {
    if (Page.hasScreen("review")) return Page.openScreen("review", { path: path });
    notice(String(path), "quiet");
    return Promise.resolve();
  };

  Page.addScreen("map", "shell.tab_map", function () { return drawMapHome(); });
})();
