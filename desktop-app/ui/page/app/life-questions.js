// ==== The archive's questions ====
// What only the person can answer, asked by the archive.
(function () {
  "use strict";
  var kit = LifeKit;
  if (!kit) return;
  var Page = window.Page;
  var btn = kit.btn, count = kit.count, page = kit.page;
  // The command answers its chips, placeholders and button in English, as
  // every edition's card reader does: each is drawn in the person's words,
  // an English text this page does not know as it is.
  /** @type {Record<string, TextKey>} */
  var WORDS = { "from your accountant": "shell.triage_from_accountant", "needs your PC": "shell.triage_needs_mac",
                "a judgement call": "shell.triage_judgement", "a few details": "shell.triage_few_details",
                "something to find": "shell.triage_something_to_find", "a bill to approve": "shell.triage_bill",
                "Answer — or hold to speak": "shell.answer_placeholder_resting",
                "Or tell me to look somewhere else…": "shell.answer_placeholder_login",
                "Or say why…": "shell.answer_placeholder_missing_doc",
                "Or give me a rule instead…": "shell.answer_placeholder_allocation",
                "Or answer in your own words…": "shell.answer_placeholder_neutral",
                "Send": "shell.card_send" };
  function words(english) {
    var text = str(english);
    return Object.prototype.hasOwnProperty.call(WORDS, text) ? tx(WORDS[text]) : text;
  }
  function drawQuestions(host) {
    return Page.invoke("qm_questions", {}).then(/** @param {QuestionsScreenReply} q */ function (q) {
      q = q || {};
      var box = page(host, "life-questions", tx("app.life_only_you"), tx("app.life_questions_waiting", { count: count(q.count) }));
      var cards = list(q.cards);
      if (!cards.length) box.appendChild(el("p", "placeholder", tx("app.life_no_questions")));
      cards.forEach(function (card) {
        var c = el("article", "q-card life-q");
        c.setAttribute("data-slug", str(card.slug));
        var top = el("div", "q-top");
        top.appendChild(window.CardText.line(el("strong", "q-summary"), str(card.question)));
        if (card.triage_label) top.appendChild(el("span", "chip", words(card.triage_label)));
        if (card.period) top.appendChild(el("span", "chip", card.period));
        c.appendChild(top);
        if (card.note && window.CardText) c.appendChild(window.CardText.draw(el("div", "q-note"), card.note));
        var form = el("div", "q-answer");
        list(card.suggested_actions).forEach(function (label, n) {
          form.appendChild(btn(label, "quiet", function () { send(list(card.suggested_answers)[n] || label); }));
        });
        var text = el("textarea", "answer-box");
        text.rows = 2;
        text.placeholder = words(card.answer_placeholder);
        form.appendChild(text);
        form.appendChild(btn(card.send_label ? words(card.send_label) : tx("shell.card_send"), "primary", function () { send(text.value); }));
        function send(words) {
          if (!String(words).trim()) return;
          Page.pressCall("answer_question", { slug: card.slug, text: String(words), attachments: null }).then(function (r) {
            var reopen = function () { Page.openScreen("life-questions"); };
            if (r && r.outcome === "unknown") return Page.followAnswerOutcome(str(card.slug), reopen);
            Page.notice(tx("shell.card_answered"), "quiet");
            reopen();
          }, noop);
        }
        c.appendChild(form);
        box.appendChild(c);
      });
    });
  }
  kit.offer("life-questions", "shell.tab_asked", drawQuestions);
})();
