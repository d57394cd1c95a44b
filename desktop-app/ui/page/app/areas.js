// ==== areas ====
// The areas home of the Hearthly edition. The areas and the week are that
// edition's: a build of another product refuses their commands, so it
// offers no tab for them (`AreasKit.ours` says which it is; the week is in
// week.js).
var AreasKit = (function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function") return null;
  return {
    ours: Page.invoke("stage", {}).then(/** @param {FirstRunFacts} facts */ function (facts) {
      return !!facts && facts.brand === "Hearthly";
    }, function () { return false; }),
  };
})();
(function () {
  "use strict";
  var Page = window.Page;
  if (!AreasKit) return;
  // What these screens use of the page, under the names the shell's own part uses.
  var invoke = Page.invoke, call = Page.call, pressCall = Page.pressCall, notice = Page.notice, word = Page.word, host = byId("screen-host");

  // Areas, the Hearthly edition's home. The areas home draws
  // the daemon's screen (sets, cards waiting, areas run here, areas handed
  // to another app) and, under it, the tick list of what the assistant may
  // take on; its ticks and words become one answer: on the card that asked
  // for the list when one waits, else the person's saved help list.
  var areasSet = null;
  // Keyed by names from the vault: no inherited keys.
  var areasLists = Object.create(null);
  var areasTicks = Object.create(null);
  function areasListOf(name) {
    if (areasLists[name]) return Promise.resolve(areasLists[name]);
    return invoke("areas_list", { list: name }).then(function (l) {
      areasLists[name] = l;
      return l;
    });
  }
  function drawAreas() {
    var again = function () {
      // A person typing or ticking is not redrawn under their hands.
      var page = byId("areas");
      if (page && page.contains(document.activeElement) && document.activeElement !== document.body) return Promise.resolve();
      return paintAreas(true);
    };
    Page.every(5000, again);
    return paintAreas();
  }
  // `byPoll`: the screen's own poll asks, and a screen drawn from the same
  // answer, list and choices as the one on show is left as it is (drawn
  // again, it would be laid out and painted for nothing every few seconds).
  var areasDrawn = "";
  function paintAreas(byPoll) {
    return invoke("areas_screen", { set: areasSet }).then(function (a) { return { screen: a || {}, refused: null }; },
                                                     function (error) { return { screen: {}, refused: String(error) }; })
      .then(function (got) {
        /** @type {AreasScreenAnswer} */
        var a = got.screen;
        var cards = Array.isArray(a.needs_you) ? a.needs_you : [];
        /** @type {AreaCardReply} */
        var listCard = null;
        cards.forEach(function (c) { if (!listCard && c && typeof c.list === "string" && c.list) listCard = c; });
        var listName = listCard ? listCard.list : (areasSet ? "business" : "life");
        return areasListOf(listName).then(function (list) {
          var key = JSON.stringify([got, list, listName, areasSet, areasTicks, tickGrouping]);
          if (byPoll === true && key === areasDrawn && byId("areas")) return;
          areasDrawn = key;
          paintAreasPage(got, list, listName, listCard);
        });
      }, function (error) {
        host.textContent = "";
        host.appendChild(el("p", "placeholder", String(error)));
      });
  }
  /** @param {Checklist} list */
  function paintAreasPage(got, list, listName, listCard) {
    if (document.body.getAttribute("data-screen") !== "areas") return;
    /** @type {AreasScreenAnswer} */
    var a = got.screen;
    host.textContent = "";
    var page = el("section", "areas");
    page.id = "areas";
    page.appendChild(heading(str(a.title) || tx("shell.areas_title"), str(a.sub) || str(a.setting_up) || str(a.getting_ready)));
    if (got.refused) page.appendChild(el("p", "note verdict areas-refused", got.refused));
    // The sets: the person's own life, then one tab per set, and a new one.
    var sets = [{ label: tx("shell.areas_own_life"), key: "", on: !areasSet, pick: function () { areasSet = null; paintAreas(); } }];
    (Array.isArray(a.sets) ? a.sets : []).forEach(function (s) {
      sets.push({ label: str(s.name) + (typeof s.waiting === "number" && s.waiting ? " · " + s.waiting : ""), key: str(s.slug),
                  on: areasSet === s.slug, pick: function () { areasSet = str(s.slug) || null; paintAreas(); } });
    });
    var tabs = tabRow("areas-sets", "data-set", sets, { field: "areas-set-name", button: "areas-add-set", label: tx("shell.areas_add"),
                                                         placeholder: tx("shell.areas_new_set"), go: function (name) {
      return call("areas_add_set", { name: name }).then(function (slug) {
        areasSet = typeof slug === "string" && slug ? slug : areasSet;
        notice(tx("shell.areas_set_added"), "quiet");
        paintAreas();
      });
    } });
    page.appendChild(tabs);
    // The cards that wait for the person.
    var cards = Array.isArray(a.needs_you) ? a.needs_you : [];
    if (cards.length) {
      var waiting = panelBox("needs_you", tx("shell.areas_needs_you"));
      cards.forEach(function (c) { if (c !== listCard) waiting.appendChild(drawAreaCard(c)); });
      if (waiting.childNodes.length > 1) page.appendChild(waiting);
    }
    // The areas run here, each with its workstreams.
    (Array.isArray(a.run_here) ? a.run_here : []).forEach(function (area) {
      var box = panelBox("area", str(area.name) || str(area.slug));
      box.classList.add("area");
      box.setAttribute("data-area", str(area.slug));
      if (typeof area.waiting === "number" && area.waiting) box.appendChild(el("span", "chip", area.waiting));
      var streams = el("ul", "panel-rows");
      (Array.isArray(area.workstreams) ? area.workstreams : []).forEach(function (w) {
        var li = streams.appendChild(el("li", w.working ? "running" : null));
        li.appendChild(el("strong", null, str(w.title) || str(w.name)));
        if (w.purpose) li.appendChild(el("span", "note", w.purpose));
        if (w.wake) li.appendChild(el("span", "r-when", w.wake));
        if (w.last) li.appendChild(el("span", "note", w.last));
      });
      if (streams.childNodes.length) box.appendChild(streams);
      box.appendChild(button(tx("shell.areas_run_now"), "quiet", function () {
        call("areas_run", { area: str(area.slug) }).then(paintAreas, noop);
      }));
      page.appendChild(box);
    });
    (Array.isArray(a.still_tabs) ? a.still_tabs : []).forEach(function (t) {
      var box = panelBox("still_tabs", str(t.name));
      box.appendChild(el("p", "hint", Array.isArray(t.tabs) ? t.tabs.join(" · ") : str(t.tabs)));
      page.appendChild(box);
    });
    (Array.isArray(a.handed_to) ? a.handed_to : []).forEach(function (h) {
      var box = panelBox("handed_to", str(h.app_name));
      box.setAttribute("data-app", str(h.app));
      box.appendChild(el("p", "hint", Array.isArray(h.areas) ? h.areas.join(", ") : ""));
      if (h.waiting_words) box.appendChild(el("span", "chip", h.waiting_words));
      if (h.installed) box.appendChild(button(tx("shell.areas_open_app") + " " + str(h.app_name), "quiet", function () { openEditionApp(str(h.app)); }));
      page.appendChild(box);
    });
    page.appendChild(drawTickList(list, listName, listCard));
    page.appendChild(drawWorkspaceForm());
    host.appendChild(page);
  }
  function openEditionApp(app) {
    return call("areas_open_app", { app: app }).then(function () { notice(tx("shell.areas_app_opened"), "quiet"); }, noop);
  }
  // A waiting card of the areas home: its question, its buttons or a line.
  /** @param {AreaCardReply} c */
  function drawAreaCard(c) {
    var box = el("article", "q-card");
    box.setAttribute("data-slug", str(c.slug));
    box.appendChild(window.CardText.line(el("strong", "q-summary"), str(c.question)));
    if (c.note) box.appendChild(window.CardText.draw(el("div", "q-note"), str(c.note)));
    var form = el("div", "q-answer");
    function send(text) {
      if (!String(text).trim()) return;
      pressCall("answer_question", { slug: str(c.slug), text: String(text), attachments: null }).then(/** @param {AnswerReply} r */ function (r) {
        if (r && r.outcome === "unknown") return Page.followAnswerOutcome(str(c.slug), paintAreas);
        paintAreas();
      }, noop);
    }
    (Array.isArray(c.suggested_actions) ? c.suggested_actions : []).forEach(function (label, n) {
      form.appendChild(button(label, "quiet", function () { send((c.suggested_answers || [])[n] || label); }));
    });
    if (!c.tap_only) {
      var line = el("input", "answer-line");
      form.appendChild(line);
      form.appendChild(button(tx("shell.card_send"), "primary", function () { send(line.value); }));
    }
    box.appendChild(form);
    return box;
  }
  // The tick list: grouped by part or by rhythm, a few ticked to start,
  // the words bar under it, and the button whose label follows what is
  // ticked and said.
  var tickGrouping = "part";
  var EDITION_NAMES = { quillmoor: "Quillmoor", tonewell: "Tonewell", fennickai: "Fennick.AI", hearthly: "Hearthly",
                        pennyrook: "Pennyrook", lurewell: "Lurewell", tallyfern: "Tallyfern" };
  /** @param {Checklist} list */
  function drawTickList(list, listName, card) {
    list = list || {};
    var things = Array.isArray(list.things) ? list.things : [];
    var key = (card ? "card:" + card.slug : "list:") + listName;
    if (!areasTicks[key]) areasTicks[key] = { ids: (Array.isArray(list.ticked) ? list.ticked : []).slice(), words: "" };
    var state = areasTicks[key];
    var box = panelBox("help_list");
    box.classList.add("tick-list");
    box.setAttribute("data-list", listName);
    // The list and its words are fixed in English: read as English (its
    // headings in capitals take English capitals in a Turkish page); what
    // the person writes under it is in their own language.
    box.lang = "en";
    box.appendChild(el("h2", null, str(list.question)));
    if (list.question_sub) box.appendChild(el("p", "hint", list.question_sub));
    var bar = el("div", "chips tick-tools");
    [["part", list.by_part], ["rhythm", list.by_rhythm]].forEach(function (g) {
      var b = bar.appendChild(button(str(g[1]), "chip-button" + (tickGrouping === g[0] ? " on" : ""), function () { tickGrouping = g[0]; paintAreas(); }));
      b.setAttribute("data-group", g[0]);
    });
    var all = bar.appendChild(button(str(list.tick_all), "link tick-all", function () {
      state.ids = state.ids.length === things.length ? [] : things.map(function (t) { return t.id; });
      paintAreas();
    }));
    all.textContent = state.ids.length === things.length ? str(list.untick_all) : str(list.tick_all);
    box.appendChild(bar);
    /** @type {Array<ChecklistRhythm | (ChecklistPart & {tag?: undefined})>} a part has no tag */
    var groups = tickGrouping === "part" ? (Array.isArray(list.parts) ? list.parts : []) : (Array.isArray(list.rhythms) ? list.rhythms : []);
    var submit = button("", "primary big tick-submit", function () { sendTicks(); });
    function relabel() {
      var kind = state.words.trim() ? "wrote" : null;
      invoke("hy_submit_label", { ticked: state.ids.length, words: kind }).then(function (label) {
        submit.textContent = String(label);
      }, noop);
      submit.disabled = !state.ids.length && !state.words.trim();
    }
    groups.forEach(function (g) {
      var mine = things.filter(function (t) { return (tickGrouping === "part" ? t.part : t.rhythm) === g.id; });
      if (!mine.length) return;
      var group = el("fieldset", "tick-group");
      group.setAttribute("data-group", str(g.id));
      var legend = group.appendChild(el("legend", null, str(g.title)));
      if (g.tag) legend.appendChild(el("span", "chip", g.tag));
      mine.forEach(function (t) {
        var row = el("label", "tick-thing");
        row.setAttribute("data-thing", str(t.id));
        var input = el("input");
        input.type = "checkbox";
        input.value = str(t.id);
        input.checked = state.ids.indexOf(t.id) >= 0;
        input.addEventListener("change", function () {
          var at = state.ids.indexOf(t.id);
          if (input.checked && at < 0) state.ids.push(t.id);
          if (!input.checked && at >= 0) state.ids.splice(at, 1);
          relabel();
        });
        row.appendChild(input);
        var words = row.appendChild(el("span", "tick-words"));
        words.appendChild(el("strong", null, str(t.title)));
        if (t.detail) words.appendChild(el("span", "note", t.detail));
        row.appendChild(words);
        // Work of another edition opens in that edition's own app.
        if (t.app) {
          var app = row.appendChild(button((Object.prototype.hasOwnProperty.call(EDITION_NAMES, t.app) ? EDITION_NAMES[t.app] : str(t.app)), "link tick-app", function (event) {
            event.preventDefault();
            openEditionApp(str(t.app));
          }));
          app.setAttribute("data-app", str(t.app));
        }
        group.appendChild(row);
      });
      box.appendChild(group);
    });
    box.appendChild(el("h3", null, str(list.bar_title)));
    var words = el("textarea", "answer-box tick-words-box");
    words.rows = 2;
    words.lang = "";
    words.placeholder = str(list.bar_hint);
    words.value = state.words;
    words.addEventListener("input", function () { state.words = words.value; relabel(); });
    box.appendChild(words);
    box.appendChild(submit);
    relabel();
    function sendTicks() {
      // The ids in the list's own order.
      var ids = things.map(function (t) { return t.id; }).filter(function (id) { return state.ids.indexOf(id) >= 0; });
      submit.disabled = true;
      invoke("hy_answer_text", { tickedIds: ids, typed: state.words }).then(function (text) {
        if (card) return pressCall("answer_question", { slug: str(card.slug), text: String(text), attachments: null });
        var lines = things.map(function (t) { return { text: str(t.title), ticked: ids.indexOf(t.id) >= 0 }; });
        return call("help_list_save", { lines: lines, words: state.words.trim() ? state.words : null });
      }).then(/** @param {AnswerReply} r */ function (r) {
        if (card && r && r.outcome === "unknown") {
          box.setAttribute("data-sent", "checking");
          return Page.followAnswerOutcome(str(card.slug), function () { box.setAttribute("data-sent", "told"); });
        }
        notice(tx("shell.areas_list_kept"), "quiet");
        box.setAttribute("data-sent", "true");
      }, function () { box.setAttribute("data-sent", "failed"); }).then(function () { submit.disabled = false; });
    }
    return box;
  }
  // A separate workspace for a team or a client: its project folder, its
  // name, and whether it signs in with an AI account of its own.
  function drawWorkspaceForm() {
    var box = panelBox("workspace", tx("shell.areas_workspace_title"));
    box.appendChild(el("p", "hint", tx("shell.areas_workspace_hint")));
    var project = el("input", "answer-line ws-project");
    project.placeholder = tx("shell.areas_workspace_folder");
    var name = el("input", "answer-line ws-name");
    name.placeholder = tx("shell.areas_workspace_name");
    box.appendChild(project);
    box.appendChild(name);
    var own = box.appendChild(tickBox("own_claude", { label: tx("shell.areas_workspace_own"), on: false }, noop));
    box.appendChild(button(tx("shell.areas_workspace_make"), "quiet ws-make", function () {
      call("areas_new_workspace", { name: name.value, ownClaude: own.querySelector("input").checked, project: project.value.trim() ? project.value : null })
        .then(/** @param {MadeWorkspace | null} w */ function (w) {
          if (w) notice(tx("shell.areas_workspace_made"), "quiet");
        }, noop);
    }));
    return box;
  }
  AreasKit.ours.then(function (ours) { Page.addScreen("areas", ours ? "shell.tab_areas" : null, function (into) {
    // Drawn, and drawn again by its polls and presses, into this opening's own node.
    host = into;
    return drawAreas();
  }); });
})();
