// ==== What you own ====
// The holdings of the household's money.
(function () {
  "use strict";
  var kit = MoneyKit;
  var spans = kit.spans, word = kit.word, loadWords = kit.loadWords, home = kit.home, head = kit.head,
      block = kit.block, demoBanner = kit.demoBanner, researchButton = kit.researchButton,
      figure = kit.figure;
  /** @param {PageApi} page */
  function drawHoldings(host, page) {
    return Promise.all([loadWords(page), home(page)]).then(function (got) {
      /** @type {MoneyHomeReply} */
      var h = got[1] || {};
      var s = h.holdings;
      host.textContent = "";
      var screen = el("section", "money money-holdings");
      screen.id = "money-holdings";
      if (h.demo) screen.appendChild(demoBanner(page, h.demo));
      screen.appendChild(head(word("holdings_title"), s ? str(s.read) : word("holdings_missing")));
      if (!s) { host.appendChild(screen); return; }
      var asked = str(s.asked_word);
      var accounts = block("money-accounts", word("holdings_accounts"));
      list(s.accounts).forEach(function (a) {
        var acc = figure(page, asked, "money-account", "data-account", a.account, a.value, a.change, []);
        list(a.funds).forEach(function (f) {
          acc.appendChild(figure(page, asked, "money-fund", "data-fund", f.name, f.value, null, list(f.verb)));
        });
        accounts.appendChild(acc);
      });
      accounts.appendChild(spans(el("div", "money-total"), [[null, word("holdings_total")], ["money-amount", s.total]]));
      screen.appendChild(accounts);

      if (list(s.debts).length) {
        var debts = block("money-debts", word("holdings_debts"));
        list(s.debts).forEach(function (d) {
          debts.appendChild(figure(page, asked, "money-account", "data-loan", d.loan, d.balance, d.detail, d.verb ? [d.verb] : []));
        });
        screen.appendChild(debts);
      }
      if (list(s.pensions).length) {
        var pensions = block("money-pensions", word("holdings_pension"));
        list(s.pensions).forEach(function (p) {
          pensions.appendChild(figure(page, asked, "money-account", "data-pension", p.name, null, p.line, []));
        });
        screen.appendChild(pensions);
      }
      if (s.costs) {
        var costs = block("money-costs", str(s.costs.title));
        var ul = el("ul", "money-rows");
        list(s.costs.lines).forEach(function (c) {
          ul.appendChild(spans(el("li", "money-row"), [["money-row-name", c.holding], ["money-amount", c.fees],
                                                       ["money-mark", c.estimate ? word("holdings_estimate_mark") : null]]));
        });
        costs.appendChild(ul);
        if (s.costs.statement) costs.appendChild(el("p", "money-caption", s.costs.statement));
        if (s.costs.estimate) costs.appendChild(el("p", "money-caption", s.costs.estimate));
        screen.appendChild(costs);
      }
      var research = block("money-research", word("research_title"));
      research.appendChild(el("p", "money-caption", word("look_into_pitch")));
      var across = el("div", "money-asks");
      list(s.across).forEach(function (ask) { across.appendChild(researchButton(page, ask, asked)); });
      research.appendChild(across);
      list(s.research).forEach(function (r) {
        var answer = el("article", "money-answer");
        if (r.asked) answer.appendChild(el("h3", null, r.asked));
        var body = el("div", "money-note-body");
        window.CardText.draw(body, str(r.body));
        answer.appendChild(body);
        answer.appendChild(el("p", "money-caption", r.source));
        answer.appendChild(el("p", "money-disclaimer", r.disclaimer));
        research.appendChild(answer);
      });
      screen.appendChild(research);
      screen.appendChild(el("p", "money-disclaimer", word("holdings_disclaimer")));
      host.appendChild(screen);
    }, function (error) { failed(host, error); });
  }
  kit.offer("holdings", "money.holdings_title", drawHoldings);
})();
