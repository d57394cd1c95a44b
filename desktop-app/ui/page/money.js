// The household-money screens. Their start ("money/start" in the page's
// registry, drawn by the shell as soon as the page starts) adds them to the
// screens row once the money commands answer.
//
// The money screens themselves (the money home, what you own and the
// bills) draw only what the money commands answer: every amount, date and
// sentence arrives as text in the person's language, so nothing here
// computes money. A build of another edition refuses the money commands;
// then no money screen is added at all.
//
// This file holds what the money screens share, the money home and the
// start; what you own and the bills are in holdings.js and bills.js.
var MoneyKit = (function () {
  "use strict";
  // ---- small drawing helpers ----------------------------------------------
  // A node holding one span per [class, text] (a text that is null or
  // absent leaves its span out).
  function spans(node, parts) {
    parts.forEach(function (p) {
      if (p[1] !== null && p[1] !== undefined) node.appendChild(el("span", p[0], p[1]));
    });
    return node;
  }

  // The interface words of the group "money", loaded afresh whenever a
  // screen opens (the person may have changed the language meanwhile).
  var words = {};
  function word(key, fallback) {
    var v = words[key];
    return typeof v === "string" && v ? v : (fallback !== undefined ? fallback : "\u27e6money." + key + "\u27e7");
  }
  function fill(text, values) {
    return String(text).replace(/\{([a-z_]+)\}/g, function (whole, name) {
      return Object.prototype.hasOwnProperty.call(values, name) ? isolate(values[name]) : whole;
    });
  }
  function pageLocale() { return navigator.language || null; }
  /** @param {PageApi} page */
  function loadWords(page) {
    return page.invoke("money_words", { locale: pageLocale() }).then(function (answer) {
      if (answer && typeof answer === "object") words = answer;
      document.body.setAttribute("data-money-language", str(words._language));
      return words;
    });
  }
  /** @param {PageApi} page */
  function home(page, args) {
    args = args || {};
    return page.invoke("money_home", {
      period: args.period || null, axis: args.axis || null, settling: null, locale: pageLocale(), today: args.today || null
    });
  }
  function head(title, lede) {
    var h = el("header", "screen-head money-head");
    h.appendChild(el("h1", null, title));
    if (lede) h.appendChild(el("p", "lede", lede));
    return h;
  }
  function block(cls, title) {
    var b = el("section", "money-block " + cls);
    if (title) b.appendChild(el("h2", null, title));
    return b;
  }

  // ---- pieces the screens share ---------------------------------------------
  // The made-up household's banner, with the way back to the person's own.
  /**
   * @param {MoneyDemoBanner} demo
   * @param {PageApi} page
   */
  function demoBanner(page, demo) {
    var b = el("div", "money-demo");
    b.setAttribute("role", "note");
    var text = el("div", "money-demo-words");
    text.appendChild(el("strong", "money-demo-title", str(demo.title)));
    text.appendChild(el("span", null, word("demo_banner_text")));
    if (demo.fixture_note) text.appendChild(el("span", "money-demo-note", demo.fixture_note));
    b.appendChild(text);
    b.appendChild(button(word("demo_leave"), "primary", function () { page.call("money_demo_leave", {}).catch(noop); }));
    return b;
  }

  // One bill: what, from whom, how much, when, where it stands; a bill the
  // round keeps a note on opens that note below it.
  /**
   * @param {MoneyBillRowView} bill
   * @param {PageApi} page
   */
  function billRow(page, bill) {
    var li = el("li", "money-bill");
    li.setAttribute("data-bill", str(bill.name));
    li.appendChild(spans(el("div", "money-bill-line"),
                         [["money-bill-name", bill.name], ["money-bill-from", bill.from], ["money-amount", bill.amount]]));
    var meta = spans(el("div", "money-bill-meta"), [["money-bill-due", bill.due], ["money-bill-status", bill.status]]);
    li.appendChild(meta);
    if (bill.warning) li.appendChild(el("p", "money-warning", bill.warning));
    if (bill.file) {
      var note = el("div", "money-bill-note");
      note.hidden = true;
      var open = button(word("bill_open_help"), "quiet money-open", function () {
        if (!note.hidden) { note.hidden = true; return; }
        page.call("money_bill", { name: bill.file, locale: pageLocale() }).then(/** @param {MoneyBillReply} answer */ function (answer) {
          note.textContent = "";
          note.appendChild(el("p", "money-caption", str(answer && answer.caption)));
          if (answer && answer.payee) note.appendChild(el("p", "money-bill-payee", answer.payee));
          var body = el("div", "money-note-body");
          window.CardText.draw(body, str(answer && answer.body));
          note.appendChild(body);
          note.hidden = false;
        }, noop);
      });
      open.setAttribute("data-open-bill", bill.file);
      meta.appendChild(open);
      li.appendChild(note);
    }
    return li;
  }
  /** @param {PageApi} page */
  function billList(page, bills) {
    var ul = el("ul", "money-bills");
    list(bills).forEach(function (b) { ul.appendChild(billRow(page, b)); });
    return ul;
  }

  // An ask of the person gets a request id when asked; the id stays with
  // that ask until an answer comes (kept over a reload, so that asking again
  // after a kill finds the note already written), then goes, so that the
  // same words asked again are a new ask.
  function askKey(args) {
    var text = JSON.stringify(args), h = 5381;
    for (var i = 0; i < text.length; i++) h = ((h * 33) ^ text.charCodeAt(i)) >>> 0;
    return "money-ask-" + h.toString(16);
  }
  function storedRequest(key, id) {
    try {
      if (id === undefined) return window.localStorage.getItem(key);
      if (id === null) window.localStorage.removeItem(key);
      else window.localStorage.setItem(key, id);
    } catch (e) { /* no storage: the id lives as long as the page */ }
    return null;
  }
  var pendingAsks = {};
  /**
   * @param {PageApi} page
   * @param {"money_ask" | "money_research"} command
   */
  function sendAsk(page, command, args) {
    var key = askKey([command, args]);
    var id = pendingAsks[key] || storedRequest(key);
    if (!id) {
      var bytes = new Uint8Array(16);
      window.crypto.getRandomValues(bytes);
      id = Array.prototype.map.call(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join("");
    }
    pendingAsks[key] = id;
    storedRequest(key, id);
    var sent = /** @type {ArgumentsOf<typeof command>} */ ({});
    Object.keys(args).forEach(function (k) { sent[k] = args[k]; });
    sent.request = id;
    return page.call(command, sent).then(function (r) {
      delete pendingAsks[key];
      storedRequest(key, null);
      return r;
    });
  }

  // A research ask: sent once, then its button gives way to the answer word.
  /**
   * @param {MoneyResearchAsk} ask
   * @param {PageApi} page
   */
  function researchButton(page, ask, askedWord) {
    var b = button(str(ask.label), "quiet money-ask", function () {
      b.disabled = true;
      sendAsk(page, "money_research", {
        kind: ask.kind, holding: ask.holding, isin: ask.isin, account: ask.account, stamp: null, locale: pageLocale()
      }).then(/** @param {MoneyAskKept} r */ function (r) {
        // A kept ask gives way to its word too: asking again would only add
        // another note; the round's reason says what would let it start.
        b.replaceWith(el("span", "money-asked", r && r.kept ? word("asked_kept") : askedWord));
        if (r && r.kept && r.why) page.notice(page.errorText(r.why), "warn");
      }, function () { b.disabled = false; });
    });
    b.setAttribute("data-ask", str(ask.key));
    return b;
  }

  // One named figure of what you own (an account, a fund, a loan, a
  // pension): its name and amount, a line under them, and its research asks.
  /** @param {PageApi} page */
  function figure(page, asked, cls, attr, name, amount, detail, asks) {
    var box = el("div", cls);
    box.setAttribute(attr, str(name));
    box.appendChild(spans(el("div", cls + "-line"), [[cls + "-name", name], ["money-amount", amount]]));
    if (detail) box.appendChild(el("p", "money-change", detail));
    if (asks.length) {
      var row = el("div", "money-asks");
      asks.forEach(function (ask) { row.appendChild(researchButton(page, ask, asked)); });
      box.appendChild(row);
    }
    return box;
  }
  // The screens join the page's row once the money commands answer (the
  // start, below, asks them); in a build of another edition they refuse,
  // and the row stays as it is.
  /** @type {(serves: boolean) => void} */
  var answered = noop;
  var offer = screensWhen(new Promise(function (resolve) { answered = resolve; }));
  return {
    spans: spans, word: word, loadWords: loadWords, home: home, head: head, block: block, demoBanner: demoBanner,
    billList: billList, sendAsk: sendAsk, researchButton: researchButton, figure: figure, pageLocale: pageLocale,
    offer: offer, answered: function (/** @type {boolean} */ serves) { answered(serves); },
  };
})();

// ==== The money home ====
// The household's money at a glance: its groups, the recurring, the bills
// and what to talk about.
(function () {
  "use strict";
  var kit = MoneyKit;
  var spans = kit.spans, word = kit.word, loadWords = kit.loadWords, home = kit.home, head = kit.head,
      block = kit.block, demoBanner = kit.demoBanner, billList = kit.billList, sendAsk = kit.sendAsk,
      pageLocale = kit.pageLocale;
  // ---- the money home -----------------------------------------------------------
  /** @param {PageApi} page */
  function drawHome(host, page, args) {
    var leave = [];
    return Promise.all([loadWords(page), home(page, args)]).then(function (got) {
      /** @type {MoneyHomeReply} */
      var h = got[1] || {};
      host.textContent = "";
      var screen = el("section", "money money-home");
      screen.id = "money-home";
      if (h.demo) screen.appendChild(demoBanner(page, h.demo));
      var top = head(str(h.shown_words) || tx("shell.tab_money"), str(h.activity));
      var actions = el("div", "money-actions");
      if (h.button) {
        actions.appendChild(onceButton(h.button, "primary", function () {
          return page.call("money_start", { handover: false }).then(function () { page.openScreen("money", args); }, noop);
        }));
      }
      top.appendChild(actions);
      screen.appendChild(top);
      if (h.first_day) {
        var day = block("money-first-day", word("first_day_title"));
        day.appendChild(el("p", null, word("first_day_text")));
        screen.appendChild(day);
      }
      if (h.holdings && h.holdings.home_line) {
        var owned = el("p", "money-owned");
        owned.appendChild(button(h.holdings.home_line, "link money-link", function () { page.openScreen("holdings"); }));
        screen.appendChild(owned);
      }
      if (h.total) screen.appendChild(el("p", "money-saved", h.total));
      if (h.chart_context && window.PkChart) {
        var chartBlock = block("money-chart-block", h.spoken_for ? word("chart_spoken_for_caption") : null);
        var chart = el("div", "money-chart");
        chart.id = "money-chart";
        chartBlock.appendChild(chart);
        screen.appendChild(chartBlock);
        var labels = { committed: word("chart_legend_committed"), everyday: word("chart_legend_everyday"), one_off: word("chart_legend_one_offs") };
        setTimeout(function () {
          try { window.PkChart.draw(chart, h.chart_context, h.spoken_for, labels, h.number_style); } catch (e) {
            chart.textContent = word("chart_could_not_draw");
          }
        }, 0);
        leave.push(function () { window.PkChart.dispose(chart); });
      }
      if (list(h.groups).length) screen.appendChild(drawGroups(h));
      else if (h.show) screen.appendChild(el("p", "placeholder", word("every_line_empty")));
      if (list(h.recurring).length) screen.appendChild(drawRecurring(h.recurring));
      if (list(h.due_soon).length) {
        var due = block("money-due", word("due_soon_title"));
        due.appendChild(billList(page, h.due_soon));
        due.appendChild(button(word("bills_all_link"), "link money-link", function () { page.openScreen("bills"); }));
        screen.appendChild(due);
      }
      screen.appendChild(drawTalk(page, h));
      if (!h.demo) screen.appendChild(drawDemoOffer(page));
      host.appendChild(screen);
      return function () { leave.forEach(function (f) { f(); }); };
    }, function (error) { failed(host, error); });
  }

  /** @param {MoneyHomeReply} h */
  function drawGroups(h) {
    var b = block("money-groups", str(h.details_title) || word("details_title"));
    list(h.groups).forEach(function (g) {
      var group = el("details", "money-group" + (g.unnamed ? " unnamed" : ""));
      group.open = true;
      group.setAttribute("data-group", str(g.label));
      group.appendChild(spans(el("summary", "money-group-line"),
                              [["money-group-label", g.label], ["money-count", g.rows_word], ["money-amount", g.total]]));
      if (g.in_report) group.appendChild(el("p", "money-caption", g.in_report));
      var rows = el("ul", "money-rows");
      list(g.rows).forEach(function (r) {
        var li = el("li", "money-row" + (r.unresolved ? " unresolved" : ""));
        li.setAttribute("data-row", str(r.id));
        rows.appendChild(spans(li, [["money-day", r.day], ["money-row-name", str(r.name) || str(r.bank_text)],
                                    ["money-amount", r.amount], ["money-row-status", r.status || null]]));
      });
      group.appendChild(rows);
      b.appendChild(group);
    });
    return b;
  }

  /** @param {MoneyRecurring[]} items */
  function drawRecurring(items) {
    var b = block("money-recurring", word("recurring_title"));
    var ul = el("ul", "money-rows");
    list(items).forEach(function (c) {
      var li = el("li", "money-row" + (c.verified ? " verified" : ""));
      li.setAttribute("data-commitment", str(c.commitment));
      ul.appendChild(spans(li, [["money-row-name", c.commitment], ["money-amount", c.amount], ["money-row-status", c.decision],
                                ["money-day", c.last_seen || null]]));
    });
    b.appendChild(ul);
    return b;
  }

  // What the person says to the money round; written as an ask and handed on.
  /**
   * @param {MoneyHomeReply} h
   * @param {PageApi} page
   */
  function drawTalk(page, h) {
    var b = el("form", "money-talk");
    var text = el("textarea", "answer-line money-say");
    text.rows = 2;
    text.placeholder = word("home_talk_placeholder");
    // What is typed and not yet asked stays with the window's drafts: it is
    // back after a change of screen, and after the window went away.
    var kept = page.drafts;
    if (kept) {
      text.value = kept.money();
      if (!text.value) kept.read.then(function () { if (!text.value) text.value = kept.money(); });
      text.addEventListener("input", function () { kept.setMoney(text.value); });
    }
    var said = el("p", "money-caption");
    b.appendChild(text);
    b.appendChild(button(word("look_into_button"), "primary", function () {
      var words = text.value;
      if (!words.trim()) return;
      sendAsk(page, "money_ask", { verb: "said", rows: [], group: null, words: words, period: h.show || null, stamp: null, catchUp: null })
        .then(/** @param {MoneyAskKept} r */ function (r) {
          text.value = "";
          if (kept) kept.setMoney("");
          said.textContent = word(r && r.kept ? "asked_kept" : "asked_ack");
          if (r && r.kept && r.why) page.notice(page.errorText(r.why), "warn");
        }, noop);
    }));
    b.appendChild(said);
    b.addEventListener("submit", function (e) { e.preventDefault(); });
    return b;
  }

  // The made-up household opens in a window of its own.
  /** @param {PageApi} page */
  function drawDemoOffer(page) {
    var b = el("aside", "money-demo-offer");
    b.appendChild(el("p", null, word("demo_offer_reassurance")));
    var go = button(word("demo_offer_accept"), "quiet", function () {
      go.disabled = true;
      page.notice(word("demo_fetching"), "quiet");
      page.call("money_demo_open", { locale: pageLocale() }).then(function () { go.disabled = false; }, function () { go.disabled = false; });
    });
    go.setAttribute("data-demo-open", "");
    b.appendChild(go);
    return b;
  }
  kit.offer("money", "shell.tab_money", drawHome);
})();

// ==== the money screens' start ====
// Drawn by the shell as the page starts: it asks the money commands for
// their words, and the screens join the row when they answer.
(function () {
  "use strict";
  var kit = MoneyKit;
  addScreen("money/start", null, /** @param {PageApi} page */ function (host, page) {
    var section = document.createElement("section");
    section.className = "money-screen";
    section.setAttribute("data-money", "money");
    section.hidden = true;
    host.appendChild(section);
    kit.loadWords(page).then(function () {
      kit.answered(true);
      document.body.setAttribute("data-money", "ready");
    }, function (error) {
      kit.answered(false);
      section.setAttribute("data-refused", String(error));
      document.body.setAttribute("data-money", "refused");
    });
  });
})();
