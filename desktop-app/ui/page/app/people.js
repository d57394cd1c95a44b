// ==== People ====
// The life map and the people in it.
(function () {
  "use strict";
  var kit = LifeKit;
  if (!kit) return;
  var Page = window.Page;
  var btn = kit.btn, count = kit.count, page = kit.page, failureInto = kit.failureInto;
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
  kit.offer("people", "shell.tab_people", drawPeople);
})();
