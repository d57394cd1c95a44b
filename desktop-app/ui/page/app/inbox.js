// ==== inbox and cards ====
// The question inbox and its cards.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function") return;
  // What these screens use of the page, under the names the shell's own part uses.
  var invoke = Page.invoke, call = Page.call, notice = Page.notice, word = Page.word, host = byId("screen-host");

  // The question inbox: each open card with its row summary, age, triage
  // label and answer; "Something's off?" sends it back with reasons.
  var UNITS = { second: 1, minute: 1, hour: 1, day: 1, week: 1, month: 1, year: 1 };
  function ageText(age) {
    if (!age || typeof age.n !== "number") return "";
    if (age.unit === "now" || !UNITS[age.unit]) return tx("sessions.step_just_now");
    return txRelative(-age.n, age.unit);
  }
  function showAge(into, askedAt) {
    if (!askedAt) return;
    var secs = Math.max(0, Math.floor((Date.now() - Date.parse(askedAt)) / 1000));
    if (!isNaN(secs)) invoke("relative_age", { secs: secs }).then(function (a) { into.textContent = ageText(a); }, noop);
  }
  // What answering a granting card grants, from the daemon's own record,
  // drawn before anything the round wrote: the rule exactly as it will be
  // matched (isolated, so nothing around it can turn it round; letters of
  // another script than their word marked), the terms accepted, the bytes a
  // send would send or the bill approved; then what was asked for, by which
  // round and when; then the round's own words, marked as the round's.
  function isolated(className, text) {
    var b = el("bdi", className, text);
    b.setAttribute("dir", "ltr");
    return b;
  }
  function grantLine(into, label, value) {
    var line = el("p", "q-grant-line");
    line.appendChild(el("span", "q-grant-label", label + " "));
    line.appendChild(value);
    into.appendChild(line);
  }
  function drawRule(pieces) {
    var rule = el("bdi", "q-rule");
    rule.setAttribute("dir", "ltr");
    var mixed = false;
    (Array.isArray(pieces) ? pieces : []).forEach(function (p) {
      if (p && p.mixed) mixed = true;
      rule.appendChild(p && p.mixed ? el("mark", "q-mixed", str(p.text)) : document.createTextNode(str(p && p.text)));
    });
    var line = el("pre", "q-rule-line");
    line.appendChild(rule);
    return { line: line, mixed: mixed };
  }
  /** @param {GrantView} grant */
  function drawGrant(grant) {
    var box = el("div", "q-grant");
    box.setAttribute("data-grant-kind", str(grant.kind));
    if (grant.kind === "round_permission") {
      box.appendChild(el("p", "q-grant-heading", tx("shell.grant_rule")));
      var mixed = false;
      (Array.isArray(grant.rules) ? grant.rules : []).forEach(function (pieces) {
        var drawn = drawRule(pieces);
        mixed = mixed || drawn.mixed;
        box.appendChild(drawn.line);
      });
      if (mixed) box.appendChild(el("p", "q-grant-warn", tx("shell.grant_mixed")));
    } else if (grant.kind === "consent") {
      box.appendChild(el("p", "q-grant-heading", tx("shell.grant_terms")));
      box.appendChild(window.CardText.draw(el("div", "q-terms"), str(grant.terms)));
      box.appendChild(isolated("q-accept", str(grant.accept)));
    } else if (grant.kind === "leaving") {
      if (grant.payload_held) {
        box.appendChild(el("p", "q-grant-heading", tx("shell.grant_payload")));
        var pre = el("pre", "q-payload");
        pre.appendChild(isolated(null, str(grant.payload)));
        box.appendChild(pre);
        if (grant.payload_cut) box.appendChild(el("p", "hint", tx("shell.grant_payload_cut")));
      } else {
        box.appendChild(el("p", "q-grant-warn", tx("shell.grant_payload_gone")));
      }
    } else if (grant.kind === "payment") {
      box.appendChild(el("p", "q-grant-heading", tx("shell.grant_bill")));
      box.appendChild(window.CardText.draw(el("div", "q-bill"), str(grant.bill)));
    }
    if (grant.asked_for) {
      var asked = el("code", "q-asked-for");
      asked.appendChild(isolated(null, str(grant.asked_for)));
      grantLine(box, tx("shell.grant_asked_for"), asked);
    }
    var by = el("span", "q-asked-by");
    by.appendChild(isolated("q-round", str(grant.round) || tx("shell.grant_round_unknown")));
    if (grant.asked_at) by.appendChild(document.createTextNode(tx("app.list_separator") + whenText(grant.asked_at)));
    grantLine(box, tx("shell.grant_asked_by"), by);
    if (grant.round_words) {
      var words = el("q", "q-round-words");
      words.appendChild(isolated(null, str(grant.round_words)));
      grantLine(box, tx("shell.grant_round_words"), words);
    }
    return box;
  }
  /** @param {InboxCard} card */
  function drawCard(card) {
    var box = el("article", "q-card tone-" + str(card.tone));
    box.setAttribute("data-slug", str(card.slug));
    if (card.grant) box.appendChild(drawGrant(card.grant));
    var top = el("div", "q-top");
    top.appendChild(el("strong", "q-summary", card.row_summary)).dir = "auto";
    var age = el("span", "q-age");
    top.appendChild(age);
    if (card.triage_label) top.appendChild(el("span", "chip q-triage", card.triage_label));
    box.appendChild(top);
    showAge(age, card.asked_at);
    // A short question is its own summary: it is said once.
    if (str(card.question).trim() !== str(card.row_summary).trim()) {
      box.appendChild(window.CardText.draw(el("div", "q-question"), str(card.question)));
    }
    if (card.note) box.appendChild(window.CardText.draw(el("div", "q-note"), card.note));
    if (Array.isArray(card.payment_checks)) {
      var pc = el("ul", "q-checks");
      card.payment_checks.forEach(function (c) { pc.appendChild(el("li", null, str(c.mark) + " " + str(c.text))); });
      box.appendChild(pc);
    }
    var form = el("div", "q-answer");
    var text = el("textarea", "answer-box");
    text.rows = 2;
    text.placeholder = str(card.answer_placeholder);
    function send(words) {
      if (!String(words).trim()) return;
      call("answer_question", { slug: card.slug, text: String(words), attachments: null }).then(/** @param {AnswerReply} r */ function (r) {
        if (r && r.outcome === "unknown") return followOutcome(str(card.slug));
        box.classList.add("answered");
        notice(tx("shell.card_answered"), "quiet");
        drawInbox();
      }, noop);
    }
    (Array.isArray(card.suggested_actions) ? card.suggested_actions : []).forEach(function (label, n) {
      form.appendChild(button(label, "quiet", function () { send((card.suggested_answers || [])[n] || label); }));
    });
    if (!card.tap_only) {
      form.appendChild(text);
      form.appendChild(button(card.send_label || tx("shell.card_send"), "primary q-send", function () { send(text.value); }));
    }
    box.appendChild(form);
    var off = button(tx("shell.card_something_off"), "link q-off", function () {
      var reasons = el("div", "q-reasons");
      (card.off_reasons || []).forEach(function (r) {
        var label = el("label", null);
        var tick = el("input");
        tick.type = "checkbox";
        tick.value = r;
        label.appendChild(tick);
        label.appendChild(document.createTextNode(" " + word("off_reason_" + r)));
        reasons.appendChild(label);
      });
      reasons.appendChild(button(tx("shell.off_send"), "primary", function () {
        var picked = Array.prototype.map.call(reasons.querySelectorAll("input:checked"), function (i) { return i.value; });
        call("send_back_question", { slug: card.slug, send: picked, locale: systemLocale(), attachments: null }).then(/** @param {SendBackAnswer} r */ function (r) {
          box.textContent = "";
          box.classList.add("sent-back");
          box.appendChild(el("p", "q-receipt", r && r.receipt));
        }, noop);
      }));
      off.replaceWith(reasons);
    });
    box.appendChild(off);
    return box;
  }
  // An answer that got no reply (the daemon went away as it came): the page
  // says it is not sure, and asks the daemon's record every second until
  // the daemon answers again, then tells what the record holds.
  // Every screen that answers a card follows it so (Page.followAnswerOutcome),
  // each redrawing itself with `after` once the record has told.
  var OUTCOMES = { granted: "quiet", not_granted: "quiet", saved: "quiet", not_saved: "warn" };
  function followOutcome(slug, after) {
    var redraw = typeof after === "function" ? after : drawInbox;
    var until = Date.now() + 10 * 60 * 1000;
    document.body.setAttribute("data-answer-outcome", "checking");
    function again() {
      notice(tx("shell.answer_unsure"), "quiet");
      return invoke("answer_outcome", { slug: slug }).then(/** @param {AnswerOutcomeReply} r */ function (r) {
        var outcome = str(r && r.outcome);
        if (!OUTCOMES[outcome]) {
          if (Date.now() < until) return new Promise(function (next) { setTimeout(next, 1000); }).then(again);
          return;
        }
        document.body.setAttribute("data-answer-outcome", outcome);
        notice(tx("shell.answer_outcome_" + (outcome === "not_saved" ? "lost" : outcome)), OUTCOMES[outcome]);
        redraw();
      }, function (error) {
        document.body.setAttribute("data-answer-outcome", "refused");
        notice(Page.errorText(error), "warn");
        redraw();
      });
    }
    return again();
  }
  Page.followAnswerOutcome = followOutcome;

  // An answer written into a card file, not given by the person here: it
  // waits for the person to confirm it ("Confirm") or to give it back to
  // the card's own question ("Not mine"). A card that grants shows the
  // daemon's own words for it.
  function whenText(stamp) {
    var at = Date.parse(str(stamp));
    if (isNaN(at)) return str(stamp);
    return new Date(at).toLocaleString(document.documentElement.lang || undefined, { dateStyle: "medium", timeStyle: "short" });
  }
  /** @param {WrittenAnswer} item */
  function drawToConfirm(item) {
    var box = el("article", "q-card q-confirm");
    box.setAttribute("data-slug", str(item.card));
    var top = el("div", "q-top");
    top.appendChild(el("strong", "q-summary", tx("shell.confirm_heading")));
    box.appendChild(top);
    if (item.grant) box.appendChild(drawGrant(item.grant));
    box.appendChild(window.CardText.draw(el("div", "q-question"), str(item.question)));
    box.appendChild(el("p", "q-written", tx("shell.confirm_written", { answer: str(item.answer) })));
    // A writer that gave no time: when the daemon found the answer.
    var when = str(item.answered_at) || str(item.noticed_at);
    box.appendChild(el("p", "q-age", tx("shell.confirm_by", { who: str(item.written_by), when: whenText(when) })));
    var form = el("div", "q-answer");
    function settle(command) {
      Array.prototype.forEach.call(form.querySelectorAll("button"), function (b) { b.disabled = true; });
      call(command, { slug: str(item.card) }).then(function (r) {
        if (r && r.outcome === "unknown") return followOutcome(str(item.card));
        drawInbox();
      }, function () {
        Array.prototype.forEach.call(form.querySelectorAll("button"), function (b) { b.disabled = false; });
      });
    }
    form.appendChild(button(tx("shell.confirm_yes"), "primary q-confirm-yes", function () { settle("confirm_answer"); }));
    form.appendChild(button(tx("shell.confirm_not_mine"), "quiet q-not-mine", function () { settle("not_mine"); }));
    box.appendChild(form);
    return box;
  }

  // One card open (the newest, or the one the person picked), the others as
  // rows under it, and the rest behind a "more" line until asked for.
  var inboxFocus = null;
  var inboxExpanded = false;
  /** @param {InboxCard} card */
  function drawRow(card) {
    var row = button("", "q-row tone-" + str(card.tone), function () {
      inboxFocus = str(card.slug);
      drawInbox();
    });
    row.setAttribute("data-slug", str(card.slug));
    row.appendChild(el("strong", "q-summary", card.row_summary)).dir = "auto";
    var age = row.appendChild(el("span", "q-age"));
    showAge(age, card.asked_at);
    if (card.triage_label) row.appendChild(el("span", "chip q-triage", card.triage_label));
    return row;
  }
  // What the screen on show was last drawn from: a redraw that a change
  // told of (`unlessSame`) leaves the screen as it is, and what the person
  // is typing, when the answers are the same; one after the person's own
  // step draws afresh. Such a redraw also leaves the screen as it is when
  // the daemon did not give its list of answers to confirm: what waits is
  // then not known (nor can its granting cards be checked), and drawing it
  // as nothing would take away the Confirm the person may be pressing.
  var inboxDrawn = null;
  function drawInbox(unlessSame) {
    var unknown = [];
    var written = invoke("answers_to_confirm", {}).then(function (list) { return Array.isArray(list) ? list : []; },
                                                         function () { return unknown; });
    return Promise.all([invoke("inbox", { books: "", period: "", status: null }), written]).then(function (both) {
      var answer = both[0], toConfirm = both[1];
      var daemonSilent = toConfirm === unknown;
      var cards = Array.isArray(answer.cards) ? answer.cards : [];
      var bySlug = Object.create(null);
      cards.forEach(function (c) { bySlug[c.slug] = c; });
      if (inboxFocus && !bySlug[inboxFocus]) inboxFocus = null;
      return invoke("inbox_layout", { slugs: cards.map(function (c) { return c.slug; }), focused: inboxFocus, expanded: inboxExpanded })
        .then(function (layout) { return layout; }, function () { return { cards: cards.map(function (c) { return c.slug; }), rows: [], hidden: 0 }; })
        .then(function (layout) {
          if (document.body.getAttribute("data-screen") !== "inbox") return;
          var from = JSON.stringify([answer, toConfirm, layout]);
          var shown = byId("inbox");
          if (unlessSame === true && shown && host.contains(shown) && (inboxDrawn === from || daemonSilent)) return;
          // Answers being typed stay with their cards across a redraw.
          var typed = Object.create(null);
          if (shown) Array.prototype.forEach.call(shown.querySelectorAll(".q-card[data-slug] textarea"), function (t) {
            if (t.value) typed[t.closest(".q-card").getAttribute("data-slug")] = t.value;
          });
          // A card the person just sent back keeps its receipt through the
          // redraws its own change sets off (the card has left the list by
          // then), until the person's next step draws the list afresh.
          var receipts = unlessSame === true && shown ? Array.prototype.slice.call(shown.querySelectorAll(".q-card.sent-back[data-slug]")) : [];
          inboxDrawn = from;
          host.textContent = "";
          var page = el("section", "inbox");
          page.id = "inbox";
          page.appendChild(heading(tx("shell.inbox_title"), answer.remaining_work || ""));
          if (answer.demo_note) page.appendChild(el("p", "hint", answer.demo_note));
          if (!cards.length && !toConfirm.length) page.appendChild(el("p", "placeholder", tx("shell.inbox_empty")));
          var list = el("div", "q-list");
          toConfirm.forEach(function (item) { list.appendChild(drawToConfirm(item)); });
          (Array.isArray(layout.cards) ? layout.cards : []).forEach(function (slug) { if (bySlug[slug]) list.appendChild(drawCard(bySlug[slug])); });
          (Array.isArray(layout.rows) ? layout.rows : []).forEach(function (slug) { if (bySlug[slug]) list.appendChild(drawRow(bySlug[slug])); });
          receipts.forEach(function (r) { if (!bySlug[r.getAttribute("data-slug")]) list.insertBefore(r, list.firstChild); });
          page.appendChild(list);
          Array.prototype.forEach.call(list.querySelectorAll(".q-card[data-slug] textarea"), function (t) {
            var slug = t.closest(".q-card").getAttribute("data-slug");
            if (typed[slug]) t.value = typed[slug];
          });
          host.appendChild(page);
          var hidden = typeof layout.hidden === "number" ? layout.hidden : 0;
          if (!hidden) return;
          return invoke("inbox_more_label", { hidden: hidden }).then(function (label) {
            page.appendChild(button(String(label), "link q-more", function () {
              inboxExpanded = true;
              drawInbox();
            }));
          }, noop);
        });
    }, function (error) { notice(String(error), "warn"); });
  }

  // While the screen is on show it asks again when the daemon tells that a
  // question card was written, changed or removed (a burst of changes is
  // one call, and none is sent while one is pending), and otherwise asks
  // nothing: at thousands of cards each answer is megabytes. Its poll after
  // the daemon's silence asks again only when the daemon came back since
  // the screen last asked, as changes made while it was away went untold.
  var kInboxPoll = 10000;
  Page.addScreen("inbox", "shell.tab_questions", function () {
    inboxDrawn = null;
    var returns = Page.daemonReturns;
    var stop = Page.follow(["questions-changed"], function (byPoll) {
      if (byPoll && Page.daemonReturns === returns) return;
      returns = Page.daemonReturns;
      return drawInbox(true);
    }, kInboxPoll);
    return drawInbox().then(function () { return stop; }, function () { return stop; });
  });
})();
