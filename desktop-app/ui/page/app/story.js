// ==== Story months ====
// The story month by month: its text, photos and the person's help.
(function () {
  "use strict";
  var kit = LifeKit;
  if (!kit) return;
  var Page = window.Page;
  var btn = kit.btn, monthName = kit.monthName, page = kit.page, panel = kit.panel,
      failureInto = kit.failureInto, monthPhotos = kit.monthPhotos, split = kit.split;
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
  kit.offer("story", "shell.tab_months", drawStory);
})();
