// ==== Trails ====
// The trails and media folders the archive reads.
(function () {
  "use strict";
  var kit = LifeKit;
  if (!kit) return;
  var Page = window.Page;
  var btn = kit.btn, page = kit.page, panel = kit.panel, failureInto = kit.failureInto;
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
  kit.offer("trails", "shell.tab_trails", drawTrails);
})();
