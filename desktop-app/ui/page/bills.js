// ==== Bills ====
// The household's bills by section.
(function () {
  "use strict";
  var kit = MoneyKit;
  var word = kit.word, loadWords = kit.loadWords, home = kit.home, head = kit.head, block = kit.block,
      demoBanner = kit.demoBanner, billList = kit.billList;
  /** @param {PageApi} page */
  function drawBills(host, page) {
    return Promise.all([loadWords(page), home(page)]).then(function (got) {
      /** @type {MoneyHomeReply} */
      var h = got[1] || {};
      host.textContent = "";
      var screen = el("section", "money money-bills-screen");
      screen.id = "money-bills";
      if (h.demo) screen.appendChild(demoBanner(page, h.demo));
      screen.appendChild(head(word("bills_title"), word("bills_caption")));
      list(h.bill_sections).forEach(function (section) {
        var b = block("money-bill-section", str(section.title));
        b.setAttribute("data-section", str(section.slug));
        b.appendChild(billList(page, section.bills));
        screen.appendChild(b);
      });
      host.appendChild(screen);
    }, function (error) { failed(host, error); });
  }
  kit.offer("bills", "money.bills_title", drawBills);
})();
