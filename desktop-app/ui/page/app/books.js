// ==== books and letters ====
// The books screen, the period close and the letters to the accountant.
// One set of books and one period at a time: the switcher, the period
// arrows and the run's status line above; the letter (or, once it has gone,
// what came back) with its send block, the delivery plan, the review of
// found material and the steering box in the middle; the rail beside it and
// the ledger under it. Every word and decision comes from the commands; the
// page asks again after every action.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function" || !Page.el) return;
  function btn(label, cls, act, onClick) {
    var b = Page.button(label, cls, onClick);
    if (act) b.setAttribute("data-act", act);
    return b;
  }
  // A button whose command runs once at a time (see onceButton).
  function once(label, cls, act, run) {
    var b = onceButton(label, cls, run);
    if (act) b.setAttribute("data-act", act);
    return b;
  }
  // The person's own digit grouping and decimal mark, for the ledger's amounts.
  function separators() {
    var group = ",", decimal = ".";
    try {
      new Intl.NumberFormat().formatToParts(12345.6).forEach(function (p) {
        if (p.type === "group") group = p.value;
        if (p.type === "decimal") decimal = p.value;
      });
    } catch (e) { noop(e); }
    return { groupSep: group, decimalSep: decimal };
  }
  function copy(text) {
    copyText(text).then(function (ok) {
      if (ok) Page.notice(tx("shell.books_copied"), "quiet");
      else Page.notice(tx("shell.books_copy_failed"), "warn");
    });
  }
  // A paragraph of the agent's Markdown: lines kept, "**" and "__" pairs
  // drawn strong, a run of "- " lines as a list. Built as text nodes only.
  function inline(into, text) {
    var parts = String(text).split(/(\*\*[^*]+\*\*|__[^_]+__)/);
    parts.forEach(function (part) {
      var m = /^(\*\*|__)([\s\S]+)\1$/.exec(part);
      if (m) into.appendChild(el("strong", null, m[2]));
      else if (part) into.appendChild(document.createTextNode(part));
    });
    return into;
  }
  function paragraph(text) {
    var lines = String(text).split("\n");
    if (lines.length && lines.every(function (l) { return /^\s*[-*] /.test(l); })) {
      var ul = el("ul", "letter-list");
      lines.forEach(function (l) { ul.appendChild(inline(el("li"), l.replace(/^\s*[-*] /, ""))); });
      return ul;
    }
    var p = el("p");
    lines.forEach(function (l, n) {
      if (n) p.appendChild(el("br"));
      inline(p, l);
    });
    return p;
  }

  // What the screen holds between its readings: which books and period, the
  // verdicts given so far, the go-aheads sent, the requests quoted back on the
  // send block, and the words being typed.
  var state = { books: "", period: "", decided: {}, asked: {}, said: {}, draft: "", ledger: false, material: false };
  var host = null, box = null, alive = false, timer = null, lastView = null, lastLive = null;
  function where() { return { books: state.books, period: state.period }; }
  /**
   * @template T
   * @param {T} more
   * @returns {{ books: string, period: string } & T}
   */
  function withWhere(more) {
    var a = /** @type {{ books: string, period: string } & T} */ (where());
    Object.keys(more || {}).forEach(function (k) { a[k] = more[k]; });
    return a;
  }
  function part(cls) {
    var found = box && box.querySelector("." + cls);
    if (found) found.textContent = "";
    return found;
  }

  // ---- the screen and its readings --------------------------------------
  function drawBooks(into, P, args) {
    host = into;
    alive = true;
    state.decided = {};
    state.asked = {};
    state.said = {};
    state.ledger = false;
    state.material = false;
    box = el("section", "books-screen");
    box.id = "books";
    var top = el("div", "books-top");
    top.appendChild(el("nav", "books-scopes"));
    var stepper = el("nav", "books-stepper");
    stepper.setAttribute("aria-label", tx("shell.books_periods"));
    top.appendChild(stepper);
    box.appendChild(top);
    var head = el("header", "screen-head books-head");
    head.appendChild(el("p", "eyebrow books-name"));
    head.appendChild(el("h1", "books-title"));
    var live = el("div", "books-liveness");
    live.setAttribute("role", "status");
    head.appendChild(live);
    box.appendChild(head);
    var body = el("div", "books-body");
    body.appendChild(el("div", "books-main"));
    body.appendChild(el("aside", "books-rail"));
    box.appendChild(body);
    box.appendChild(el("div", "books-below"));
    into.appendChild(box);
    var wanted = obj(args) || {};
    var start = Page.invoke("books_scopes", { current: str(wanted.books), period: null }).then(/** @param {BooksScopesReply} s */ function (s) {
      state.books = str(s && s.selected) || str(wanted.books);
      drawScopes(s);
      if (wanted.period) return str(wanted.period);
      return Page.invoke("opening_period", { books: state.books, chosen: null, fallback: thisMonth() }).then(function (p) {
        return str(p && p.period) || thisMonth();
      }, function () { return thisMonth(); });
    }).then(function (period) {
      state.period = period;
      return read();
    });
    // The status line follows the run while the screen is shown; a screen
    // left before its first reading ended stops it here.
    clearInterval(timer);
    timer = setInterval(function () {
      if (box && box.isConnected) readLiveness();
      else clearInterval(timer);
    }, 5000);
    return start.then(function () {
      return function () {
        alive = false;
        clearInterval(timer);
        box = null;
      };
    });
  }

  /** @param {BooksScopesReply} s */
  function drawScopes(s) {
    var nav = part("books-scopes");
    if (!nav) return;
    var scopes = list(s && s.scopes);
    nav.hidden = scopes.length < 2;
    scopes.forEach(function (scope) {
      var b = btn(str(scope.name), "quiet books-scope" + (scope.slug === state.books ? " on" : ""), null, function () {
        if (scope.slug === state.books) return;
        state.books = scope.slug;
        state.decided = {};
        state.asked = {};
        Page.invoke("books_scopes", { current: scope.slug, period: state.period }).then(drawScopes, noop);
        read();
      });
      b.setAttribute("data-books", str(scope.slug));
      if (scope.dot) {
        var dot = el("span", "books-dot dot-" + str(scope.dot));
        dot.title = tx(scope.dot === "needs_you" ? "shell.areas_needs_you" : "shell.books_being_worked_on");
        b.appendChild(dot);
      }
      nav.appendChild(b);
    });
  }

  function go(period) {
    if (!period || period === state.period) return;
    state.period = period;
    state.decided = {};
    state.asked = {};
    state.material = false;
    read();
  }
  /** @param {StepperReply} s */
  function drawStepper(s) {
    var nav = part("books-stepper");
    if (!nav) return;
    s = obj(s) || {};
    var back = btn("\u2039", "step-arrow", "period-back", function () { go(s.back); });
    back.setAttribute("aria-label", s.back ? tx("shell.books_back_to", { period: s.back }) : tx("shell.books_no_earlier"));
    back.disabled = !s.back;
    var fwd = btn("\u203a", "step-arrow", "period-forward", function () { go(s.forward); });
    fwd.setAttribute("aria-label", s.forward ? tx("shell.books_on_to", { period: s.forward }) : tx("shell.books_no_later"));
    fwd.disabled = !s.forward;
    nav.appendChild(back);
    nav.appendChild(el("span", "books-period", str(s.label) || state.period));
    nav.appendChild(fwd);
  }

  function read() {
    if (!alive || !box) return Promise.resolve();
    var mine = box;
    var at = state.books + "\n" + state.period;
    box.setAttribute("data-books", state.books);
    box.setAttribute("data-period", state.period);
    return Promise.all([
      Page.invoke("letter", where()),
      Page.invoke("run_liveness", where()).catch(function () { return null; }),
      Page.invoke("period_rail", where()).catch(function () { return null; }),
      Page.invoke("stepper", where()).catch(function () { return null; })
    ]).then(function (got) {
      // A reading overtaken by another period, set of books or screen is dropped.
      if (!alive || box !== mine || at !== state.books + "\n" + state.period) return got[0];
      lastView = obj(got[0]) || {};
      lastLive = obj(got[1]);
      drawStepper(got[3]);
      paint(lastView, lastLive, obj(got[2]));
      // A vault whose index is not made yet: a ghost letter, asked again soon.
      if (lastView.awaiting_index) setTimeout(function () { if (alive && box === mine && at === state.books + "\n" + state.period) read(); }, 2000);
      return lastView;
    }, function (error) {
      if (box !== mine) return;
      var main = part("books-main");
      if (main) main.appendChild(el("p", "error-field", String(error)));
    });
  }
  function readLiveness() {
    if (!box || !state.period) return;
    Page.invoke("run_liveness", where()).then(function (l) {
      // The same line as the one on show is left as it is.
      var same = JSON.stringify(obj(l)) === JSON.stringify(lastLive);
      lastLive = obj(l);
      if (lastView && !same) drawLiveness(lastView, lastLive);
    }, noop);
  }
  // After a change of the run's status: read again, up to 20 times 400 ms
  // apart, until the stage has moved.
  function readUntilMoved(before) {
    var n = 0;
    function again() {
      return read().then(function (v) {
        if (!alive || (v && v.stage !== before) || ++n >= 20) return v;
        return new Promise(function (r) { setTimeout(r, 400); }).then(again);
      });
    }
    return again();
  }

  /**
   * @param {BooksView} v
   * @param {RunLivenessReply} live
   * @param {PeriodRailReply} rail
   */
  function paint(v, live, rail) {
    box.setAttribute("data-stage", str(v.stage));
    var name = box.querySelector(".books-name");
    name.textContent = str(v.books_name) || state.books;
    name.dir = "auto";
    var title = box.querySelector(".books-title");
    title.textContent = str(v.window_title) || str(v.period_label) || state.period;
    drawLiveness(v, live);
    var main = part("books-main");
    var below = part("books-below");
    if (v.error) {
      main.appendChild(el("p", "error-field books-error", v.error));
      drawRail(null, v, live);
      return;
    }
    if (v.awaiting_index) {
      main.appendChild(ghostLetter());
      drawRail(null, v, live);
      return;
    }
    var gone = v.stage === "sent" || v.stage === "filed";
    var emptyBooks = obj(v.empty_books);
    if (emptyBooks) main.appendChild(drawEmptyBooks(emptyBooks));
    if (gone) {
      main.appendChild(drawAfter(v));
    } else if (!emptyBooks) {
      var startedKey = state.books + "\n" + state.period;
      if (str(v.status)) delete startedHere[startedKey];
      else main.appendChild(drawCloseOffer(v, !!startedHere[startedKey]));
      main.appendChild(drawLetter(v));
      if (v.ready_line) {
        var ready = el("div", "books-ready");
        ready.appendChild(el("p", "books-ready-line", v.ready_line));
        if (v.ready_note) ready.appendChild(el("p", "hint", v.ready_note));
        main.appendChild(ready);
      }
      if (obj(v.send)) main.appendChild(drawSend(v.send, v));
    }
    var delivery = obj(v.delivery);
    if (delivery && !gone) main.appendChild(drawPlan(delivery, v));
    if (delivery && gone && list(delivery.record).length) main.appendChild(drawRecord(delivery));
    if (!gone) {
      var door = drawDoor(obj(v.door));
      if (door) main.appendChild(door);
      if (state.material) main.appendChild(drawMaterialHost());
    }
    var next = obj(v.next_up);
    if (next && (gone || emptyBooks)) main.appendChild(drawNext(next));
    if (v.stage === "filed") main.appendChild(drawFavour());
    main.appendChild(drawSteer(v));
    drawRail(rail, v, live);
    if (state.ledger) below.appendChild(drawLedgerHost());
    if (state.material) readMaterial();
    if (state.ledger) readLedger();
  }

  /**
   * @param {BooksView} v
   * @param {RunLivenessReply} live
   */
  function drawLiveness(v, live) {
    var line = part("books-liveness");
    if (!line) return;
    live = live || {};
    line.className = "books-liveness" + (live.working ? " working" : "") + (live.stopped ? " stopped" : "");
    line.appendChild(el("span", "books-live-line", str(live.line)));
    if (live.stopped) {
      line.appendChild(once(tx("sessions.stopped_restart"), "quiet", "restart", function () {
        return startClose(state.period);
      }));
    }
  }
  // The periods whose close was started from this page and that the index
  // does not list as a run yet (the daemon writes the run a while after it
  // takes the start): a start is not offered again meanwhile.
  var startedHere = {};
  function startClose(period) {
    var books = state.books;
    return Page.call("start_close", { period: period, books: books || null, locale: systemLocale() }).then(function () {
      startedHere[books + "\n" + period] = true;
      Page.notice(tx("shell.books_started"), "quiet");
      if (period !== state.period) go(period); else read();
    }, noop);
  }

  // ---- the letter ---------------------------------------------------------
  function ghostLetter() {
    var sheet = el("article", "books-letter ghost");
    sheet.setAttribute("aria-busy", "true");
    for (var n = 0; n < 5; n++) sheet.appendChild(el("span", "ghost-line"));
    return sheet;
  }
  /**
   * A period with no run yet: the offer to start its close, or, once it is
   * started, that it is.
   * @param {BooksView} v
   * @param {boolean} started
   */
  function drawCloseOffer(v, started) {
    var offer = el("div", "panel books-close-offer");
    offer.appendChild(el("p", null, tx("shell.books_nothing_collected", { period: str(v.period_label) || state.period })));
    if (started) {
      offer.appendChild(el("p", "books-started", tx("shell.books_started"))).setAttribute("role", "status");
      return offer;
    }
    offer.appendChild(once(tx("shell.books_close_period", { period: str(v.period_label) || state.period }), "primary", "start-close", function () {
      return startClose(state.period);
    }));
    return offer;
  }
  /** @param {BooksView} v */
  function drawAttachments(v, cls) {
    var block = el("section", "letter-attachments" + (cls ? " " + cls : ""));
    block.appendChild(el("h4", null, str(v.attached_line)));
    var ol = el("ol", "attachment-rows");
    list(v.attachments).forEach(function (a) {
      var li = el("li", a.filename ? "has-file" : "waiting");
      li.appendChild(el("span", "attachment-number", String(a.number)));
      li.appendChild(el("span", "attachment-name", a.filename || a.waiting_for || ""));
      if (a.phrase) li.appendChild(el("span", "attachment-phrase", a.phrase));
      ol.appendChild(li);
    });
    if (ol.childNodes.length) block.appendChild(ol);
    return block;
  }
  /** @param {BooksView} v */
  function drawLetter(v) {
    var sheet = el("article", "books-letter");
    if (v.eyebrow) sheet.appendChild(el("p", "eyebrow", v.eyebrow));
    var head = el("dl", "letter-head");
    function row(label, value) {
      if (!value) return;
      head.appendChild(el("dt", null, label));
      // The envelope and the letter are in the language they were written
      // in, whichever way the page runs.
      head.appendChild(el("dd", null, value)).setAttribute("dir", "auto");
    }
    row(tx("shell.books_to"), str(v.recipient_line));
    row(tx("shell.books_subject"), str(v.subject));
    sheet.appendChild(head);
    var prose = obj(v.prose) || { kind: "skeleton", greeting: v.greeting, sign_off: v.sign_off };
    var text = el("div", "letter-prose prose-" + str(prose.kind));
    text.setAttribute("dir", "auto");
    if (prose.kind === "written") {
      list(prose.paragraphs).forEach(function (p) { text.appendChild(paragraph(p)); });
    } else if (prose.kind === "filling") {
      list(prose.before).forEach(function (p) { text.appendChild(paragraph(p)); });
      text.appendChild(el("p", "filling-in", "\u2026"));
      list(prose.after).forEach(function (p) { text.appendChild(paragraph(p)); });
    } else {
      text.appendChild(el("p", null, str(prose.greeting)));
      for (var n = 0; n < 3; n++) text.appendChild(el("span", "ghost-line"));
    }
    sheet.appendChild(text);
    var signOff = prose.kind === "skeleton" ? str(prose.sign_off) : str(v.sign_off);
    if (signOff) sheet.appendChild(el("p", "letter-sign-off", signOff));
    var delivery = obj(v.delivery);
    if (!(delivery && delivery.material)) sheet.appendChild(drawAttachments(v));
    if (v.notes) {
      var notes = el("aside", "letter-notes");
      notes.appendChild(el("h4", null, str(v.notes_heading)));
      str(v.notes).split(/\n+/).forEach(function (l) { if (l.trim()) notes.appendChild(inline(el("p"), l)); });
      sheet.appendChild(notes);
    }
    if (delivery && delivery.material) {
      var wrap = el("div");
      wrap.appendChild(sheet);
      wrap.appendChild(drawAttachments(v, "on-their-own"));
      return wrap;
    }
    return sheet;
  }

  // ---- the send block -------------------------------------------------------
  // The request is quoted back at the press and kept for the letter, so the
  // readings that follow a press (which draw the send block anew) keep it.
  function quoteBack(into, words) {
    var at = state.books + "\n" + state.period;
    state.said[at] = (state.said[at] || []).concat([words]);
    into.appendChild(el("blockquote", "books-said", words));
  }
  function quotedSoFar(into) {
    (state.said[state.books + "\n" + state.period] || []).forEach(function (words) {
      into.appendChild(el("blockquote", "books-said", words));
    });
  }
  /**
   * @param {SendBlock} s
   * @param {BooksView} v
   */
  function drawSend(s, v) {
    var panel = el("section", "panel books-send");
    panel.appendChild(el("h2", null, str(s.heading)));
    var choice = el("div", "send-choice");
    var title = el("h3", null, str(s.set_up_title));
    if (s.set_up_badge) title.appendChild(el("span", "chip send-badge", s.set_up_badge));
    choice.appendChild(title);
    choice.appendChild(el("p", null, str(s.set_up_body)));
    var said = el("div", "send-said");
    quotedSoFar(said);
    var acts = el("div", "send-actions");
    acts.appendChild(once(str(s.set_up_button), "primary", "set-up", function () {
      quoteBack(said, str(s.set_up_request));
      return Page.call("letter_set_up_in_mail", where()).then(read, noop);
    }));
    acts.appendChild(once(str(s.send_for_me_button), "quiet", "send-for-me", function () {
      quoteBack(said, str(s.send_for_me_request));
      return Page.call("letter_send_for_me", where()).then(read, noop);
    }));
    choice.appendChild(acts);
    if (s.send_for_me_note) choice.appendChild(el("p", "hint", s.send_for_me_note));
    choice.appendChild(said);
    panel.appendChild(choice);

    var hand = el("div", "send-by-hand");
    hand.appendChild(el("h3", null, str(s.by_hand_title)));
    if (s.by_hand_lead) hand.appendChild(el("p", "hint", s.by_hand_lead));
    var moves = el("ol", "send-moves");
    list(s.steps).forEach(function (step) {
      var li = el("li", "send-move");
      li.setAttribute("data-move", str(step.act));
      li.appendChild(el("strong", null, str(step.title)));
      li.appendChild(el("span", "hint", str(step.body)));
      var row = el("div", "send-move-buttons");
      list(step.buttons).forEach(function (label, n) {
        if (step.act === "address") row.appendChild(btn(label, "quiet", "copy-address", function () { copy(str(v.recipient_line)); }));
        else if (step.act === "subject") row.appendChild(btn(label, "quiet", "copy-subject", function () { copy(str(v.subject)); }));
        else if (step.act === "letter") row.appendChild(btn(label, "quiet", n ? "copy-plain" : "copy-letter", function () {
          copy(n ? str(v.letter_plain) : str(v.letter_markdown));
        }));
        else if (step.act === "files") row.appendChild(once(label, "quiet", "reveal-files", function () {
          return Page.call("letter_reveal_files", where()).catch(noop);
        }));
      });
      li.appendChild(row);
      moves.appendChild(li);
    });
    hand.appendChild(moves);
    var mail = el("p", "send-mail");
    mail.appendChild(el("span", "hint", str(s.mail_note)));
    mail.appendChild(once(str(s.mail_button), "quiet", "open-in-mail", function () {
      return Page.call("letter_open_in_mail", where()).catch(noop);
    }));
    hand.appendChild(mail);
    panel.appendChild(hand);

    var sent = el("div", "send-sent");
    var w = obj(s.whereabouts) || {};
    var whereLine = el("p", "send-whereabouts where-" + str(w.kind), str(s.whereabouts_line));
    sent.appendChild(whereLine);
    if (w.kind === "fennick_says_sent" && w.line) {
      var said2 = el("blockquote", "books-said agent", w.line);
      if (w.at) said2.appendChild(el("span", "hint books-at", " " + w.at));
      sent.appendChild(said2);
    }
    function markSent(b) {
      b.textContent = str(s.sent_pending_label) || b.textContent;
      return Page.call("letter_mark_sent", where()).then(function () { return readUntilMoved(v.stage); }, read);
    }
    var confirmRow = el("div", "send-confirm");
    if (w.kind === "fennick_says_sent") {
      var yes = once(str(s.confirm_label), "primary", "confirm-sent", function () { return markSent(yes); });
      confirmRow.appendChild(yes);
    } else {
      var first = btn(str(s.sent_label), "quiet", "mark-sent", function () {
        first.hidden = true;
        var sure = once(str(s.confirm_label), "primary", "confirm-sent", function () { return markSent(sure); });
        confirmRow.appendChild(sure);
        sure.focus();
      });
      confirmRow.appendChild(first);
    }
    sent.appendChild(confirmRow);
    if (s.sent_note) sent.appendChild(el("p", "hint", s.sent_note));
    panel.appendChild(sent);
    return panel;
  }

  // ---- the delivery plan ------------------------------------------------------
  function focusSteer() {
    var area = box && box.querySelector(".books-steer textarea");
    if (area) area.focus();
  }
  function drawCard(c, live) {
    var card = el("article", "plan-card" + (c.busy ? " busy" : "") + (c.done ? " done" : "") + (c.failed ? " failed" : "") +
                  (c.asking ? " asking" : "") + (c.go_ahead_sent ? " sent" : ""));
    if (c.eyebrow) card.appendChild(el("p", "eyebrow", c.eyebrow));
    card.appendChild(el("h3", null, str(c.title)));
    if (c.state_line) card.appendChild(el("p", "plan-state", c.state_line));
    if (list(c.notes).length) {
      if (c.notes_heading) card.appendChild(el("h4", null, c.notes_heading));
      var ul = el("ul", "plan-notes");
      list(c.notes).forEach(function (n) { ul.appendChild(inline(el("li"), n)); });
      card.appendChild(ul);
    }
    if (c.body) {
      if (c.detail_label) {
        var fold = el("details", "plan-detail");
        fold.open = c.detail_open === true;
        fold.appendChild(el("summary", null, c.detail_label));
        str(c.body).split(/\n{2,}/).forEach(function (p) { if (p.trim()) fold.appendChild(paragraph(p.trim())); });
        card.appendChild(fold);
      } else {
        str(c.body).split(/\n{2,}/).forEach(function (p) { if (p.trim()) card.appendChild(paragraph(p.trim())); });
      }
    }
    if (live && c.ready && !c.go_ahead_sent && c.go_ahead_request) {
      var ahead = once(str(c.go_ahead_label) || tx("shell.books_go_ahead"), "primary", "go-ahead", function () {
        return Page.call("letter_go_ahead", withWhere({ request: c.go_ahead_request })).then(function () {
          state.asked[state.books + "\n" + state.period + "\n" + c.go_ahead_request] = true;
          return read();
        }, noop);
      });
      card.appendChild(ahead);
    }
    if (c.go_ahead_sent) {
      var sentLine = el("p", "plan-sent", str(c.sent_line));
      if (c.change_label) sentLine.appendChild(btn(c.change_label, "link", "change", focusSteer));
      card.appendChild(sentLine);
    }
    if (c.then_line) card.appendChild(el("p", "hint", c.then_line));
    return card;
  }
  /**
   * @param {DeliveryReply} d
   * @param {BooksView} v
   */
  function drawPlan(d, v) {
    var plan = el("section", "books-plan");
    list(d.items).forEach(function (item) {
      if (item.kind === "letter") {
        var letter = el("div", "plan-letter");
        letter.appendChild(el("strong", null, str(v.subject)));
        if (item.waiting) letter.appendChild(el("p", "hint", item.waiting));
        plan.appendChild(letter);
        return;
      }
      var c = obj(item.card);
      if (!c) return;
      var asked = obj(item.sent_card) && state.asked[state.books + "\n" + state.period + "\n" + c.go_ahead_request];
      plan.appendChild(drawCard(asked ? item.sent_card : c, true));
    });
    var delivered = obj(d.delivered);
    if (delivered) {
      var row = el("div", "panel plan-delivered");
      row.appendChild(el("p", null, str(delivered.line)));
      row.appendChild(once(str(delivered.button), "primary", "delivered", function () {
        return Page.call("letter_mark_sent", where()).then(function () { return readUntilMoved(v.stage); }, noop);
      }));
      plan.appendChild(row);
    }
    return plan;
  }
  /** @param {DeliveryReply} d */
  function drawRecord(d) {
    var plan = el("section", "books-plan record");
    list(d.record).forEach(function (c) { if (obj(c)) plan.appendChild(drawCard(c, false)); });
    return plan;
  }

  // ---- after sending ------------------------------------------------------------
  /** @param {BooksView} v */
  function drawAfter(v) {
    var a = obj(v.after) || {};
    var after = el("section", "books-after");
    after.appendChild(el("h2", "after-lead", str(a.lead)));
    var fold = el("details", "after-letter");
    fold.appendChild(el("summary", null, str(a.sent_row)));
    fold.appendChild(drawLetter(v));
    after.appendChild(fold);
    if (a.how_it_went) after.appendChild(el("blockquote", "books-said agent", a.how_it_went));
    var follow = obj(a.follow_up);
    if (follow) {
      var card = el("div", "panel after-follow-up");
      card.appendChild(el("h3", null, str(follow.title)));
      card.appendChild(el("p", null, str(follow.body)));
      var row = el("div", "send-actions");
      row.appendChild(once(str(follow.ask), "primary", "ask-if-arrived", function () {
        return Page.call("letter_ask_if_arrived", where()).then(read, noop);
      }));
      row.appendChild(once(str(follow.have_it), "quiet", "have-it", function () {
        return Page.call("letter_mark_received", where()).then(read, noop);
      }));
      card.appendChild(row);
      after.appendChild(card);
    }
    var thread = el("section", "after-thread");
    thread.appendChild(el("h3", null, str(a.thread_heading)));
    if (a.thread_hidden) thread.appendChild(el("p", "hint", tx("shell.books_earlier", { count: a.thread_hidden })));
    var entries = list(a.thread);
    if (entries.length) {
      var ol = el("ol", "thread");
      entries.forEach(function (e) {
        var li = el("li", "voice-" + str(e.voice));
        var meta = el("div", "thread-meta");
        meta.appendChild(el("span", "thread-who", str(e.attribution)));
        if (e.day) meta.appendChild(el("span", "thread-day", e.day));
        li.appendChild(meta);
        li.appendChild(el("p", "thread-line", str(e.line)));
        ol.appendChild(li);
      });
      thread.appendChild(ol);
    } else {
      thread.appendChild(el("p", "thread-empty", str(a.empty_line)));
      thread.appendChild(el("p", "hint", str(a.empty_hint)));
    }
    after.appendChild(thread);
    var finished = obj(a.finished);
    if (finished) {
      var f = el("div", "panel after-finished");
      f.appendChild(el("h3", null, str(finished.title)));
      f.appendChild(el("p", null, str(finished.body)));
      f.appendChild(once(str(finished.button), "primary", "filed", function () {
        return Page.call("letter_mark_filed", withWhere({ activity: str(finished.activity) })).then(function () {
          return readUntilMoved(v.stage);
        }, noop);
      }));
      after.appendChild(f);
    }
    return after;
  }
  /** @param {NextUp} n */
  function drawNext(n) {
    var next = el("section", "panel books-next");
    next.appendChild(el("h3", null, str(n.heading)));
    next.appendChild(el("p", null, str(n.line)));
    next.appendChild(once(str(n.button), "primary", "start-next", function () { return startClose(str(n.period)); }));
    return next;
  }
  // A favour once the period is filed: asked now, its outcome said.
  function drawFavour() {
    var fav = el("section", "panel books-favour");
    fav.appendChild(el("h3", null, tx("sessions.favour_heading")));
    fav.appendChild(el("p", "hint", tx("sessions.favour_body")));
    var said = el("p", "favour-outcome");
    fav.appendChild(once(tx("sessions.favour_action"), "quiet", "favour", function () {
      said.textContent = tx("sessions.favour_running");
      // The outcome is said in place, a refusal too.
      return Page.invoke("favour_try", { period: state.period }).then(function (r) {
        r = obj(r) || {};
        var reason = str(r.reason);
        var key = reason === "ask" ? "asked" : reason === "fallback_no_agent" ? "fallback" : reason;
        var outcomeRef = "sessions.favour_outcome_" + key;
        var text = r.ok === true && txHas(outcomeRef) ? tx(outcomeRef) : "";
        if (!text) text = tx("sessions.favour_outcome_other").replace("{why}", isolate(str(r.error) || reason));
        said.textContent = text;
      }, function (error) { said.textContent = tx("sessions.favour_outcome_other").replace("{why}", isolate(Page.errorText(error))); });
    }));
    fav.appendChild(said);
    return fav;
  }
  /** @param {EmptyBooks} e */
  function drawEmptyBooks(e) {
    var empty = el("section", "panel books-empty verdict-" + str(e.verdict));
    empty.appendChild(el("h2", null, str(e.heading)));
    if (e.subheading) empty.appendChild(el("p", "eyebrow", e.subheading));
    if (e.blurb) empty.appendChild(el("p", null, e.blurb));
    var shape = el("ul", "books-shape");
    list(e.shape).forEach(function (s) { shape.appendChild(el("li", null, s)); });
    empty.appendChild(shape);
    return empty;
  }

  // ---- steering ---------------------------------------------------------------
  /** @param {BooksView} v */
  function drawSteer(v) {
    var steer = el("section", "books-steer");
    var area = el("textarea", "answer-box");
    area.rows = 2;
    area.placeholder = str(v.steer_placeholder);
    // The message typed before the window last went away comes back.
    var kept = Page.drafts;
    if (!state.draft && kept) state.draft = kept.books();
    area.value = state.draft;
    if (kept && !state.draft) kept.read.then(function () { if (!area.value && !state.draft) area.value = state.draft = kept.books(); });
    area.addEventListener("input", function () {
      state.draft = area.value;
      if (kept) kept.setBooks(area.value);
    });
    steer.appendChild(area);
    steer.appendChild(once(tx("shell.card_send"), "primary", "steer", function () {
      if (!area.value.trim()) return null;
      return Page.call("steer_period", withWhere({ text: area.value, status: str(v.status) || null })).then(function () {
        state.draft = "";
        area.value = "";
        if (kept) kept.setBooks("");
        Page.notice(tx("shell.review_sent"), "quiet");
        return read();
      }, noop);
    }));
    return steer;
  }

  // ---- the rail ----------------------------------------------------------------
  /**
   * @param {PeriodRailReply} r
   * @param {BooksView} v
   * @param {RunLivenessReply} live
   */
  function drawRail(r, v, live) {
    var rail = part("books-rail");
    if (!rail) return;
    rail.hidden = !(r && r.shows_rail);
    if (rail.hidden) return;
    rail.appendChild(el("h3", null, str(r.title)));
    var tallies = el("ul", "rail-tallies");
    list(r.tallies).forEach(function (t) {
      var li = el("li");
      li.appendChild(el("span", null, str(t.label)));
      li.appendChild(el("span", "rail-count", String(t.count)));
      tallies.appendChild(li);
    });
    if (tallies.childNodes.length) rail.appendChild(tallies);
    var nf = obj(r.not_finished_today);
    if (nf && nf.stage_allows && live && live.working) {
      var card = el("div", "rail-card");
      card.appendChild(el("strong", null, str(nf.title)));
      card.appendChild(el("p", "hint", str(nf.body)));
      rail.appendChild(card);
    }
    var every = obj(r.every_line);
    if (every) {
      var e = el("div", "rail-every");
      e.appendChild(el("h4", null, str(every.title)));
      if (every.line) e.appendChild(el("p", "hint", every.line));
      e.appendChild(btn(str(every.action), "link", "ledger", function () {
        state.ledger = !state.ledger;
        var below = part("books-below");
        if (state.ledger) {
          below.appendChild(drawLedgerHost());
          readLedger().then(function () {
            var l = box && box.querySelector(".books-ledger");
            if (l && l.scrollIntoView) l.scrollIntoView({ block: "start" });
          });
        }
      }));
      rail.appendChild(e);
    }
  }

  // ---- the ledger -----------------------------------------------------------------
  function drawLedgerHost() { return el("section", "books-ledger"); }
  function readLedger() {
    var at = state.books + "\n" + state.period;
    var args = withWhere(separators());
    return Page.invoke("ledger_rows", args).then(/** @param {LedgerReply} l */ function (l) {
      var into = box && box.querySelector(".books-ledger");
      if (!into || at !== state.books + "\n" + state.period) return;
      into.textContent = "";
      l = obj(l) || {};
      into.appendChild(el("h2", null, str(l.every_line_label)));
      into.appendChild(el("p", "lede", str(l.ledger_is_for_checking)));
      var rec = obj(l.reconciliation);
      if (rec) {
        var line = el("p", "ledger-reconciliation");
        [[rec.lines, rec.lines_label], [rec.total, rec.total_label], [rec.accounted, rec.accounted_label]].forEach(function (p) {
          var s = el("span");
          s.appendChild(el("strong", null, String(p[0])));
          s.appendChild(document.createTextNode(" " + str(p[1])));
          line.appendChild(s);
        });
        into.appendChild(line);
      }
      if (!l.empty) {
        var table = el("table", "ledger-table");
        list(l.rows).forEach(function (r) {
          var tr = el("tr", "state-" + str(r.state));
          tr.setAttribute("data-key", str(r.key));
          tr.appendChild(el("td", "ledger-date", str(r.date)));
          tr.appendChild(el("td", "ledger-vendor", str(r.vendor)));
          tr.appendChild(el("td", "ledger-amount", str(r.amount)));
          var st = el("td", "ledger-state");
          st.appendChild(el("span", "chip state-" + str(r.state), str(r.state_text)));
          tr.appendChild(st);
          tr.appendChild(el("td", "ledger-origin", str(r.origin)));
          var doc = el("td", "ledger-doc");
          if (r.doc_path) {
            var open = btn(String(r.doc_path).replace(/.*[\/\\]/, ""), "link", "open-document", function () {
              open.classList.remove("failed");
              open.removeAttribute("title");
              Page.invoke("open_document", withWhere({ key: str(r.key) })).then(noop, function (error) {
                open.classList.add("failed");
                open.title = String(error);
              });
            });
            doc.appendChild(open);
          }
          tr.appendChild(doc);
          table.appendChild(tr);
        });
        into.appendChild(table);
      }
      var going = obj(l.what_is_going);
      if (going && list(going.rows).length) {
        into.appendChild(el("h3", null, str(going.title)));
        var t2 = el("table", "ledger-table going");
        var head = el("tr");
        [going.col_what, going.col_files, going.col_state].forEach(function (c) { head.appendChild(el("th", null, str(c))); });
        t2.appendChild(head);
        list(going.rows).forEach(function (g) {
          var tr = el("tr", "tone-" + str(g.tone));
          tr.appendChild(el("td", null, str(g.what)));
          tr.appendChild(el("td", "ledger-origin", str(g.files)));
          var st = el("td");
          st.appendChild(el("span", "chip tone-" + str(g.tone), str(g.state)));
          tr.appendChild(st);
          t2.appendChild(tr);
        });
        into.appendChild(t2);
      }
    }, function (error) {
      var into = box && box.querySelector(".books-ledger");
      if (into) into.appendChild(el("p", "error-field", String(error)));
    });
  }

  // ---- the review of found material --------------------------------------------------
  /** @param {BooksDoor} d */
  function drawDoor(d) {
    if (!d || d.kind === "none") return null;
    if (d.kind === "quiet") {
      var q = el("p", "books-door quiet-door");
      q.appendChild(btn(str(d.label), "link", "open-material", openMaterial));
      return q;
    }
    var door = el("section", "panel books-door");
    door.appendChild(el("h3", null, str(d.heading)));
    door.appendChild(el("p", null, str(d.body)));
    if (!state.material) door.appendChild(btn(str(d.button), "primary", "open-material", openMaterial));
    return door;
  }
  function openMaterial() {
    state.material = true;
    var main = box && box.querySelector(".books-main");
    var steer = box && box.querySelector(".books-steer");
    if (!main || box.querySelector(".books-material")) return;
    var m = drawMaterialHost();
    main.insertBefore(m, steer || null);
    var open = box.querySelector(".books-door [data-act=open-material]");
    if (open && open.classList.contains("primary")) open.remove();
    readMaterial();
  }
  function drawMaterialHost() { return el("section", "books-material"); }
  function readMaterial() {
    var at = state.books + "\n" + state.period;
    return Page.invoke("material_review", withWhere({ decided: state.decided })).then(/** @param {MaterialReviewReply} m */ function (m) {
      var into = box && box.querySelector(".books-material");
      if (!into || at !== state.books + "\n" + state.period) return;
      into.textContent = "";
      m = obj(m) || {};
      into.appendChild(el("h3", null, str(m.headline)));
      var progress = el("p", "material-progress", str(m.progress_line));
      into.appendChild(progress);
      if (m.summary_line) into.appendChild(el("p", "material-summary", m.summary_line));
      if (m.error) into.appendChild(el("p", "error-field", m.error));
      var tiles = el("div", "material-tiles");
      list(m.tiles).forEach(function (t) {
        var tile = el("article", "material-tile" + (t.verdict ? " " + t.verdict : ""));
        tile.setAttribute("data-line", str(t.line_key));
        var top = el("div", "tile-top");
        top.appendChild(el("strong", null, str(t.vendor) || str(t.label) || str(t.line_key)));
        if (t.date) top.appendChild(el("span", "tile-date", t.date));
        tile.appendChild(top);
        if (typeof t.amount === "number") tile.appendChild(el("p", "tile-amount", txNumber(t.amount, { minimumFractionDigits: 2, maximumFractionDigits: 2 }) + (t.currency ? " " + t.currency : "")));
        tile.appendChild(el("p", "tile-origin" + (t.agents_own_words ? " own-words" : ""), str(t.origin)));
        var row = el("div", "tile-verdict");
        /** @type {Array<[string, TextKey]>} */ ([["included", "shell.books_include"], ["excluded", "shell.books_leave_out"]]).forEach(function (pair) {
          var b = once(tx(pair[1]), t.verdict === pair[0] ? "primary" : "quiet", "verdict-" + pair[0], function () {
            return Page.call("set_material_verdict", withWhere({ lineKey: str(t.line_key), status: pair[0] })).then(function () {
              state.decided[str(t.line_key)] = pair[0];
              return readMaterial();
            }, noop);
          });
          b.setAttribute("aria-pressed", t.verdict === pair[0] ? "true" : "false");
          row.appendChild(b);
        });
        tile.appendChild(row);
        tiles.appendChild(tile);
      });
      if (tiles.childNodes.length) into.appendChild(tiles);
      var out = list(m.excluded);
      if (out.length) {
        var fold = el("details", "material-excluded");
        fold.open = m.dropped_open === true;
        fold.appendChild(el("summary", null, tx("shell.books_left_out", { count: out.length })));
        var ul = el("ul", "panel-rows");
        out.forEach(function (x) {
          var li = el("li");
          li.appendChild(el("strong", null, str(x.vendor) || str(x.label) || str(x.line_key)));
          if (x.date) li.appendChild(el("span", "hint", x.date));
          if (x.why) li.appendChild(el("span", "hint", x.why));
          ul.appendChild(li);
        });
        fold.appendChild(ul);
        into.appendChild(fold);
      }
    }, function (error) {
      var into = box && box.querySelector(".books-material");
      if (into) into.appendChild(el("p", "error-field", String(error)));
    });
  }

  Page.addScreen("books", "shell.tab_books", drawBooks);
})();
