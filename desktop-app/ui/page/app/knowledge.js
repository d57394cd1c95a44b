// ==== Knowledge ====
// What the archive knows: people, places and things, by segment.
(function () {
  "use strict";
  var kit = LifeKit;
  if (!kit) return;
  var Page = window.Page;
  var btn = kit.btn, count = kit.count, page = kit.page, panel = kit.panel, failureInto = kit.failureInto;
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
  kit.offer("knowledge", "shell.tab_knowledge", drawKnowledge);
})();
