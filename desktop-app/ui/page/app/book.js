// ==== The life book ====
// The life book and its eras, with a chapter to write.
(function () {
  "use strict";
  var kit = LifeKit;
  if (!kit) return;
  var Page = window.Page;
  var btn = kit.btn, page = kit.page, panel = kit.panel, failureInto = kit.failureInto;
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
  kit.offer("book", "shell.tab_book", drawBook);
})();
