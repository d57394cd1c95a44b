// ==== inbox and cards ====
// The question inbox and its cards.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function") return;
  // What these screens use of the page, under the names the shell's own part uses.
  var invoke = Page.invoke, call = Page.call, pressCall = Page.pressCall, notice = Page.notice, word = Page.word, host = byId("screen-host");

  // The question inbox: each open card with its row summary, age, triage
  // label and answer; "Something's off?" sends it back with reasons.
  var UNITS = { second: 1, minute: 1, hour: 1, day: 1, week: 1, month: 1, year: 1 };
  function ageText(age) {
    if (!age || typeof age.n !== "number") return "";
    if (age.unit === "now" || !UNITS[age.unit]) return tx("sessions.step_just_now");
    return txRelative(-age.n, age.unit);
  }
  // The age goes on ticking while the card is on show.
  function showAge(into, askedAt) {
    var at = askedAt ? Date.parse(askedAt) : NaN;
    if (isNaN(at)) return;
    tickAge(into, at, function (secs) {
      // The same words again change nothing on screen: the page is not
      // laid out and painted anew for them.
      invoke("relative_age", { secs: secs }).then(function (a) {
        var text = ageText(a);
        if (into.textContent !== text) into.textContent = text;
      }, noop);
    });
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
      // The accept label is the card's own button, not a line of the terms.
      box.appendChild(window.CardText.draw(el("div", "q-terms"), str(grant.terms), { own: true }));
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
    // Who asked is the daemon's word: the app by its name when the app
    // itself asks, the round it names, and "a round" only when it names none.
    // Only the name is held apart from the line's own direction.
    var by = el("span", "q-asked-by");
    if (grant.asked_by_app) {
      var around = tx("shell.grant_asked_by_app", { app: "\u0000" }).split("\u0000");
      by.appendChild(document.createTextNode(around[0] || ""));
      by.appendChild(isolated("q-round", str(grant.asked_by_app)));
      by.appendChild(document.createTextNode(around.slice(1).join("")));
    } else if (grant.round) {
      by.appendChild(isolated("q-round", str(grant.round)));
    } else {
      by.appendChild(el("span", "q-round", tx("shell.grant_round_unknown")));
    }
    if (grant.asked_at) by.appendChild(document.createTextNode(tx("app.list_separator") + whenText(grant.asked_at)));
    grantLine(box, tx("shell.grant_asked_by"), by);
    if (grant.round_words) {
      var words = el("q", "q-round-words");
      words.appendChild(isolated(null, str(grant.round_words)));
      grantLine(box, tx("shell.grant_round_words"), words);
    }
    return box;
  }
  // A button that grants, answers or confirms takes a press only once it
  // has stood at the same place on the screen, in sight, for half a second,
  // and the window has had the focus as long: a card drawn just before a
  // press (a round can raise one the moment it sees the person answer), a
  // page that scrolled or shrank under a still pointer, a banner, a late
  // font or a line that wrapped never hand the press meant for one thing to
  // another. The place is watched as it happens (the watch below), so that a
  // button that moved long ago is not refused for it. A press in the wait
  // does nothing and is not kept for later; the button looks enabled once
  // it takes presses. Whether a press came in the wait is judged when it
  // starts (its pointerdown or keydown), and again when it lands. Time is
  // read from Page.clock, which a test may replace with its own.
  var kSettleMs = 500;
  if (!Page.clock) {
    Page.clock = {
      now: function () { return performance.now(); },
      later: function (ms, run) { setTimeout(run, ms); },
    };
  }
  // Where a button stands on the screen, and whether it can be seen there:
  // a button out of the page, of no size, or under something drawn over it
  // (a banner, a dialog) has no place a press could be meant for.
  function placeOf(b) {
    if (!b.isConnected) return "";
    var r = b.getBoundingClientRect();
    if (!r.width || !r.height) return "unseen";
    var w = window.innerWidth, h = window.innerHeight;
    var x = r.left + r.width / 2, y = r.top + r.height / 2;
    if (x >= 0 && y >= 0 && x < w && y < h) {
      var top = document.elementFromPoint(x, y);
      if (!top || (top !== b && !b.contains(top))) return "covered";
    }
    return [r.left, r.top, r.width, r.height].map(Math.round).join(",");
  }
  var windowFocused = document.hasFocus() && !document.hidden;
  function seeable(place) { return place !== "" && place !== "unseen" && place !== "covered"; }
  // The wait counts from when the person can see the button where it
  // stands, not from when the page placed it there: a frame can reach the
  // screen long after the page moved a button (a busy or loaded machine,
  // the window's compositor painting late), and the part of the wait that
  // passed before it would let a press land on a button seen there for a
  // moment. Each arming waits for frames of its own: one that draws the
  // move, then the next, by which the first has been shown; the wait is
  // put back by however much later than two prompt frames that came. Until
  // then (a starved compositor can go hundreds of milliseconds without a
  // frame while presses still come in) a press is judged as if the move
  // were shown only now. Lateness is measured on the real clock, so a
  // prompt screen, and a test holding the page's clock, see the wait as
  // before.
  var kPromptFramesMs = 50;
  var armsUndrawn = [], armsDrawn = [], framesAsked = false;
  function countFromShown(b, arming) {
    var note = { b: b, arming: arming, at: performance.now() };
    b.__unshown = note;
    armsUndrawn.push(note);
    if (!framesAsked) {
      framesAsked = true;
      requestAnimationFrame(armsFrame);
    }
  }
  function armsFrame() {
    var now = performance.now();
    armsDrawn.forEach(function (a) {
      if (a.b.__unshown !== a) return;  // armed again since
      a.b.__ready = readyAt(a.b, now);
      a.b.__unshown = null;
    });
    armsDrawn = armsUndrawn;
    armsUndrawn = [];
    framesAsked = armsDrawn.length > 0;
    if (framesAsked) requestAnimationFrame(armsFrame);
  }
  // When the button's wait ends, on the page's clock, as far as the frames
  // that show its move have come by `now` (the real clock).
  function readyAt(b, now) {
    var note = b.__unshown;
    var late = note ? (now === undefined ? performance.now() : now) - note.at - kPromptFramesMs : 0;
    return late > 0 ? b.__ready + late : b.__ready;
  }
  // `place`: where it stands, when the caller has just looked.
  function arm(b, place) {
    var arming = {};
    b.__arming = arming;
    b.__ready = Page.clock.now() + kSettleMs;
    b.__place = place !== undefined ? place : placeOf(b);
    b.setAttribute("aria-disabled", "true");
    countFromShown(b, arming);
    function look() {
      if (b.__arming !== arming) return;  // placed again since
      if (screenMoved()) return;  // every wait started again
      var left = readyAt(b) - Page.clock.now();
      if (left > 0) return Page.clock.later(left, look);
      // Moved in its wait, as the watch had not seen yet: it waits again.
      var now = b.isConnected ? placeOf(b) : b.__place;
      if (now !== b.__place) return arm(b, now);
      if (windowFocused && seeable(b.__place)) b.removeAttribute("aria-disabled");
    }
    Page.clock.later(kSettleMs, look);
    watchPlaces(b);
  }
  // Where the window stands on the screen, and at what scale: a window
  // the window manager moves, or a zoom, slides every button under a
  // pointer that stays still, and a browser tells the page of neither. So
  // the page looks itself, at every check and at each press, and in a
  // browser on a short beat while a button waits (the program's own window
  // tells of each); any change starts every wait again.
  function screenPlace() {
    var v = window.visualViewport;
    return [window.screenX, window.screenY, v ? v.offsetLeft : 0, v ? v.offsetTop : 0, v ? v.scale : 1,
      window.devicePixelRatio].join(",");
  }
  var lastScreen = screenPlace();
  // True when the window moved since the last look (every wait started again).
  function screenMoved() {
    var now = screenPlace();
    if (now === lastScreen) return false;
    lastScreen = now;
    armMoved(document, true);
    return true;
  }
  // A fifth of a second: a press always looks first, and the beat shows the
  // wait started again soon after a move, before the person reaches for a
  // button that would refuse them (at half a second it could still look
  // ready well after the window had moved).
  var kScreenBeatMs = 200, screenBeat = null;
  // Whether a press now is taken; a refused one says why on the button
  // (`data-refused`: "focus", "moved", "unseen" or "waiting").
  // (`__judgedReady`: the wait's end the last judgement went by.)
  function takesPress(b) {
    var why = null;
    b.__judgedReady = undefined;
    var place = b.__ready === undefined || !windowFocused || !document.hasFocus() ? null : placeOf(b);
    if (place === null) why = "focus";
    else if (screenMoved()) why = "moved";
    else if (place !== b.__place) { why = "moved"; arm(b, place); }
    else if (!seeable(b.__place)) why = "unseen";
    else if (Page.clock.now() < (b.__judgedReady = readyAt(b))) why = "waiting";
    if (why) b.setAttribute("data-refused", why);
    return !why;
  }
  // Every waiting button in the page, kept up to date by the page itself:
  // asked whether there is one (on the beat, at each look), it answers at
  // once, where a search would walk every card of a long list each time.
  var waitingInPage = document.getElementsByClassName("q-waits");
  function waitingButtons(root) {
    return Array.prototype.slice.call((root || document).querySelectorAll("button.q-waits"));
  }
  // Every waiting button not yet placed, or moved since it was, starts its
  // wait now (`all`: every one, as when the window comes back to the front).
  // Every place is looked at before any wait starts: a look after a
  // button was marked would lay the page out again, and each look asks the
  // page what lies at a point, which costs as much as the list is long.
  function armMoved(root, all) {
    waitingButtons(root).map(function (b) { return { b: b, place: placeOf(b) }; }).forEach(function (seen) {
      if (all || seen.b.__ready === undefined || seen.place !== seen.b.__place) arm(seen.b, seen.place);
    });
  }
  // The watch: while a waiting button is in the page, every change that can
  // move one (the page's content, attributes or text, a scroll, the window
  // resized, a picture or font loaded, the pointer or the focus on a new
  // element, a button coming into sight) has the next frame look at where
  // each one in sight stands, and so does every frame while a transition or
  // an animation runs. A page where nothing changes wakes nothing, and a
  // look costs the buttons in sight, not the cards: a frame-by-frame look
  // at every button of thousands of cards kept an idle window busy. A
  // button out of sight cannot be pressed, and whatever brings it into
  // sight has it looked at again. The window's own place on the screen is
  // the one thing no event of a browser tells of: there a short beat looks
  // at it (six numbers, no layout) while a button waits; the program's own
  // window tells it ("window:moved").
  var watching = false, lookAsked = false, running = 0, changes = null, sight = null;
  var inSight = new Set();
  function seeButtons(entries) {
    entries.forEach(function (e) {
      if (e.isIntersecting && e.target.isConnected) inSight.add(e.target);
      else inSight.delete(e.target);
      if (!e.target.isConnected) sight.unobserve(e.target);
    });
    lookSoon();
  }
  var kMoveEvents = ["scroll", "resize", "load", "pointerover", "pointerout", "focusin", "focusout"];
  var kViewportEvents = ["resize", "scroll"];
  var kRunStarts = ["transitionrun", "animationstart"];
  var kRunEnds = ["transitionend", "transitioncancel", "animationend", "animationcancel"];
  function runStarted() { running++; lookSoon(); }
  function runEnded() { running = Math.max(0, running - 1); lookSoon(); }
  function lookSoon() {
    if (lookAsked) return;
    lookAsked = true;
    requestAnimationFrame(lookAtPlaces);
  }
  function lookAtPlaces() {
    lookAsked = false;
    if (!waitingInPage.length) return stopWatching();
    if (screenMoved()) return;
    var seen = [];
    inSight.forEach(function (b) {
      if (!b.isConnected) inSight.delete(b);
      else seen.push({ b: b, place: placeOf(b) });
    });
    seen.forEach(function (s) { if (s.place !== s.b.__place) arm(s.b, s.place); });
    if (running > 0) lookSoon();
  }
  function listen(on) {
    var act = on ? "addEventListener" : "removeEventListener";
    kMoveEvents.forEach(function (name) { window[act](name, lookSoon, true); });
    kRunStarts.forEach(function (name) { window[act](name, runStarted, true); });
    kRunEnds.forEach(function (name) { window[act](name, runEnded, true); });
    if (document.fonts && document.fonts[act]) document.fonts[act]("loadingdone", lookSoon);
    // A pinch zoom moves the page under the pointer without a scroll of its own.
    if (window.visualViewport) kViewportEvents.forEach(function (name) { window.visualViewport[act](name, lookSoon); });
  }
  function stopWatching() {
    watching = false;
    running = 0;
    if (screenBeat !== null) clearInterval(screenBeat);
    screenBeat = null;
    if (changes) changes.disconnect();
    if (sight) sight.disconnect();
    inSight.clear();
    listen(false);
  }
  function watchPlaces(b) {
    if (!sight) sight = new IntersectionObserver(seeButtons);
    sight.observe(b);
    if (watching) return;
    watching = true;
    if (!changes) changes = new MutationObserver(lookSoon);
    changes.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
    listen(true);
    lastScreen = screenPlace();
    // In a browser nothing tells the page that its window moved: a beat
    // looks (on the real clock: the window moves whatever the page's clock
    // says). The program's own window tells every move itself, and
    // there each look would ask the window for its place, a round trip to
    // the display, 25 times a second for as long as a card waits.
    if (!inOwnWindow()) {
      screenBeat = setInterval(function () { if (!waitingInPage.length) stopWatching(); else screenMoved(); },
        kScreenBeatMs);
    }
    lookSoon();
  }
  // The window losing the focus (or going out of sight) stops every press;
  // getting it back starts every wait again, so that the press that brings
  // the window forward presses nothing.
  function focusChanged() {
    var now = document.hasFocus() && !document.hidden;
    if (now === windowFocused) return;
    windowFocused = now;
    if (!now) waitingButtons().forEach(function (b) { b.setAttribute("aria-disabled", "true"); });
    armMoved(document, true);
  }
  window.addEventListener("focus", focusChanged);
  window.addEventListener("blur", focusChanged);
  document.addEventListener("visibilitychange", focusChanged);
  // The window's own word (the native window tells its size, place or
  // scale set, its focus gone or back, shown or hidden, another monitor):
  // every wait starts again, as for a move seen here, whenever the page's
  // own events come late or not at all. A focus gone stops every press
  // until the focus is back.
  var shellEvents = window.__FENNICK__ && window.__FENNICK__.event;
  if (shellEvents && typeof shellEvents.listen === "function") {
    shellEvents.listen("window:moved", /** @param {{payload: any}} e */ function (e) {
      var why = str(e && e.payload);
      if (why === "focus-out" || why === "unmap") {
        windowFocused = false;
        waitingButtons().forEach(function (b) { b.setAttribute("aria-disabled", "true"); });
      } else if (why === "focus-in" || why === "map") {
        windowFocused = !document.hidden;
      }
      armMoved(document, true);
    });
  }
  function waitingButton(label, cls, act) {
    var b = el("button", cls + " q-waits", label);
    b.type = "button";
    b.setAttribute("aria-disabled", "true");
    var started = null;  // whether the press under way started after the wait
    function start() { started = takesPress(b); }
    // A press by keyboard on a button out of sight (under a banner or off
    // the window) is never silent: the button is brought into sight, its
    // wait starts, and the page says so.
    function startByKey() {
      start();
      if (started || !b.isConnected || seeable(placeOf(b))) return;
      if (Page.clearOfFoot) Page.clearOfFoot(b);
      arm(b);
      notice(tx("shell.press_out_of_sight"), "quiet");
    }
    function done() { setTimeout(function () { started = null; }, 0); }
    b.addEventListener("pointerdown", start);
    b.addEventListener("keydown", function (e) { if (e.key === "Enter" || e.key === " ") startByKey(); });
    b.addEventListener("pointerup", done);
    b.addEventListener("pointercancel", done);
    b.addEventListener("keyup", done);
    b.addEventListener("click", function (e) {
      var took = started !== false && takesPress(b);
      started = null;
      if (!took) { e.preventDefault(); return; }
      act(e);
    });
    return b;
  }
  // What a card shows, as a draft keeps it: the daemon's hash of all of it
  // (the page computes none of its own), and the fields the page can name
  // when the hash tells of a change.
  /** @param {InboxCard} card */
  function shownOf(card) {
    return {
      sha256: str(card.shown_sha256),
      question: str(card.question),
      note: str(card.note),
      choices: (Array.isArray(card.suggested_actions) ? card.suggested_actions : []).join(" | "),
      asked_by: str(card.asked_by),
    };
  }
  function draftOf(words, shown) {
    return { text: words, question: shown.question, shown: shown.sha256, note: shown.note, choices: shown.choices, asked_by: shown.asked_by };
  }
  // The lines a card shows over words typed under another drawing of it: one
  // for each field the page can name that changed, else one for the card
  // (what it grants, its kind, or a draft kept before its fields were).
  /** @type {Array<[string, TextKey]>} */
  var kChangedLines = [["question", "shell.card_question_changed"], ["note", "shell.card_note_changed"],
    ["choices", "shell.card_choices_changed"], ["asked_by", "shell.card_asker_changed"]];
  /** @returns {TextKey[]} */
  function changedLines(draft, shown) {
    var lines = draft.shown ? kChangedLines.filter(function (f) { return str(draft[f[0]]) !== shown[f[0]]; }) : [];
    return lines.length ? lines.map(function (f) { return f[1]; }) : ["shell.card_shown_changed"];
  }

  // What the person typed into each card, kept until it is sent or the card
  // leaves: across redraws, and while the card is a row; each with the
  // daemon's hash of the card it was typed under (`shown`) and the fields
  // then shown, so that words typed for one card never go to another that
  // took its place under the same slug.
  /** @type {Object<string, {text: string, question: string, shown: string, note: string, choices: string, asked_by: string}>} */
  var drafts = Object.create(null);
  // The drafts are kept on disk by the window as they are typed, a short
  // while after the last key (one write at a time, the latest words
  // last), so that a quit or a kill loses none; those of the last run come
  // back at start. The Books screen keeps its message with them
  // (Page.drafts.books / setBooks), the Money screen its ask (money /
  // setMoney), the first question its answer (first / setFirst); the close
  // dialog asks Page.drafts.count.
  // `data-drafts` on the body says "read" once the kept ones are back, and
  // `data-drafts-kept` counts the writes that landed.
  var kDraftsQuietMs = 400;
  var booksDraft = "", moneyDraft = "", firstDraft = "";
  var draftsTimer = null, draftsWriting = false, draftsDirty = false, draftsWritten = 0;
  var draftsRefused = false;
  var DRAFTS_TOO_LARGE = /^drafts not kept: too large/;
  // This page's own key in the window's drafts, so that two pages served
  // at once keep each other's; the parts this page was offered at its
  // start go with its first write, which takes them over.
  var draftsPage = Array.prototype.map.call(window.crypto.getRandomValues(new Uint8Array(12)), function (n) {
    return (n < 16 ? "0" : "") + n.toString(16);
  }).join("");
  /** @type {string[] | null} */
  var draftsTook = null;
  function draftsNow() {
    var answers = Object.keys(drafts).map(function (slug) {
      var d = drafts[slug];
      return { asked_by: d.asked_by, choices: d.choices, note: d.note, question: d.question, shown_sha256: d.shown, slug: slug, text: d.text };
    });
    /** @type {PageDrafts} */
    var now = { answers: answers, books: booksDraft, page: draftsPage };
    if (moneyDraft) now.money = moneyDraft;
    if (firstDraft) now.first = firstDraft;
    if (draftsTook) now.took = draftsTook;
    return now;
  }
  function writeDrafts() {
    draftsTimer = null;
    if (draftsWriting) { draftsDirty = true; return; }
    draftsWriting = true;
    draftsDirty = false;
    function done() {
      draftsWriting = false;
      document.body.setAttribute("data-drafts-kept", String(++draftsWritten));
      if (draftsDirty) writeDrafts();
    }
    var sent = draftsNow();
    invoke("keep_page_drafts", { drafts: sent }).then(function () {
      if (draftsTook === sent.took) draftsTook = null;
      draftsRefused = false;
      done();
    }, function (error) {
      // Too much to keep beside the other pages' drafts: said once, until a
      // write lands again; what was typed stays on the screen.
      if (DRAFTS_TOO_LARGE.test(String(error)) && !draftsRefused) notice(tx("shell.drafts_not_kept"), "warn");
      draftsRefused = DRAFTS_TOO_LARGE.test(String(error));
      done();
    });
  }
  function draftsChanged(now) {
    if (draftsTimer !== null) clearTimeout(draftsTimer);
    draftsTimer = null;
    if (now) writeDrafts();
    else draftsTimer = setTimeout(writeDrafts, kDraftsQuietMs);
  }
  var draftsRead = invoke("page_drafts", {}).then(/** @param {PageDrafts} kept */ function (kept) {
    (kept && Array.isArray(kept.answers) ? kept.answers : []).forEach(function (d) {
      var slug = str(d && d.slug), text = str(d && d.text);
      // Words typed since the start are the newer.
      // A draft kept before its card's hash was names none: it is offered
      // as typed under a card that may have changed since.
      if (slug && text && !drafts[slug]) {
        drafts[slug] = { text: text, question: str(d.question), shown: str(d.shown_sha256), note: str(d.note),
                         choices: str(d.choices), asked_by: str(d.asked_by) };
      }
    });
    if (kept && Array.isArray(kept.took) && kept.took.length) draftsTook = kept.took.map(str);
    if (!booksDraft && kept && kept.books) booksDraft = str(kept.books);
    if (!moneyDraft && kept && kept.money) moneyDraft = str(kept.money);
    if (!firstDraft && kept && kept.first) firstDraft = str(kept.first);
  }, noop).then(function () { document.body.setAttribute("data-drafts", "read"); });
  // The window going away writes what waits at once.
  window.addEventListener("pagehide", function () { if (draftsTimer !== null) draftsChanged(true); });
  Page.drafts = {
    read: draftsRead,
    count: function () {
      return Object.keys(drafts).length + (booksDraft ? 1 : 0) + (moneyDraft ? 1 : 0) + (firstDraft ? 1 : 0);
    },
    books: function () { return booksDraft; },
    setBooks: function (text) {
      if (str(text) === booksDraft) return;
      booksDraft = str(text);
      draftsChanged(false);
    },
    money: function () { return moneyDraft; },
    setMoney: function (text) {
      if (str(text) === moneyDraft) return;
      moneyDraft = str(text);
      draftsChanged(false);
    },
    first: function () { return firstDraft; },
    setFirst: function (text) {
      if (str(text) === firstDraft) return;
      firstDraft = str(text);
      draftsChanged(false);
    },
  };
  // A triage chip, its whole text also its title: where the line is too
  // narrow the chip ends in an ellipsis.
  /** @param {HTMLElement} meta @param {string} label */
  function triageChip(meta, label) {
    var chip = meta.appendChild(el("span", "chip q-triage", label));
    chip.title = label;
  }
  // The card's age and triage on one line that never wraps: a live text
  // that grows never moves what is under it.
  /** @param {InboxCard} card */
  function metaLine(card) {
    var meta = el("span", "q-meta");
    var age = meta.appendChild(el("span", "q-age"));
    showAge(age, card.asked_at);
    if (card.triage_label) triageChip(meta, card.triage_label);
    return meta;
  }
  /** @param {InboxCard} card */
  function drawCard(card) {
    var box = el("article", "q-card tone-" + str(card.tone));
    box.setAttribute("data-slug", str(card.slug));
    if (card.grant) box.appendChild(drawGrant(card.grant));
    // The app's own card (the consent to work as the person) runs in the
    // person's language's direction; a round's words by their own letters.
    var own = { own: !!card.grant && card.grant.kind === "consent" };
    var top = el("div", "q-top");
    // Where the focus goes when what had it in this card is drawn anew.
    var summary = top.appendChild(window.CardText.line(el("strong", "q-summary"), str(card.row_summary), own));
    summary.tabIndex = -1;
    top.appendChild(metaLine(card));
    box.appendChild(top);
    // A short question is its own summary: it is said once.
    if (str(card.question).trim() !== str(card.row_summary).trim()) {
      box.appendChild(window.CardText.draw(el("div", "q-question"), str(card.question), own));
    }
    if (card.note) box.appendChild(window.CardText.draw(el("div", "q-note"), card.note, own));
    if (Array.isArray(card.payment_checks)) {
      var pc = el("ul", "q-checks");
      card.payment_checks.forEach(function (c) { pc.appendChild(el("li", null, str(c.mark) + " " + str(c.text))); });
      box.appendChild(pc);
    }
    var form = el("div", "q-answer");
    var text = el("textarea", "answer-box");
    text.rows = 2;
    text.placeholder = str(card.answer_placeholder);
    var slug = str(card.slug), shown = shownOf(card);
    var draft = drafts[slug];
    if (draft) text.value = draft.text;
    // Words typed under another card than the one drawn now (any field it
    // shows changed, as the daemon's hash of it tells): they stay, the card
    // says plainly what changed, and Send takes them only once pressed
    // again with this card on the screen.
    var changed = !!draft && draft.shown !== shown.sha256;
    if (changed) {
      box.classList.add("q-question-changed");
      changedLines(draft, shown).forEach(function (key) {
        box.appendChild(el("p", "q-changed", tx(key))).setAttribute("role", "status");
      });
    }
    text.addEventListener("input", function () {
      if (!text.value) delete drafts[slug];
      else if (drafts[slug]) drafts[slug].text = text.value;
      else drafts[slug] = draftOf(text.value, shown);
      draftsChanged(false);
    });
    function send(words, typed) {
      if (!String(words).trim()) return;
      // The answer names the card as drawn: the daemon takes it only while
      // the card shows exactly that.
      var args = { slug: card.slug, text: String(words), attachments: null };
      if (shown.sha256) args.questionSha256 = shown.sha256;
      pressCall("answer_question", args).then(/** @param {AnswerReply} r */ function (r) {
        if (typed && drafts[slug]) {
          delete drafts[slug];
          draftsChanged(true);
        }
        if (r && r.outcome === "unknown") return followOutcome(str(card.slug));
        box.classList.add("answered");
        notice(tx("shell.card_answered"), "quiet");
        drawInbox();
      }, function () {
        // Refused (told in the person's words): the screen shows what the
        // daemon's card asks now.
        drawInbox();
      });
    }
    (Array.isArray(card.suggested_actions) ? card.suggested_actions : []).forEach(function (label, n) {
      form.appendChild(waitingButton(label, "quiet", function () { send((card.suggested_answers || [])[n] || label); }));
    });
    if (!card.tap_only) {
      form.appendChild(text);
      var sendButton = waitingButton(card.send_label || tx("shell.card_send"), "primary q-send", function () {
        var kept = drafts[slug];
        if (kept && kept.shown !== shown.sha256) {
          // The first press says the words are for this card now; the next
          // one, after its own wait, sends them.
          drafts[slug] = draftOf(kept.text, shown);
          draftsChanged(false);
          sendButton.classList.add("q-send-again");
          arm(sendButton);
          return;
        }
        send(text.value, true);
      });
      // An empty box has nothing to send: Send waits for words.
      var empty = function () { sendButton.disabled = !text.value.trim(); };
      text.addEventListener("input", empty);
      empty();
      form.appendChild(sendButton);
    }
    box.appendChild(form);
    var off = button(tx("shell.card_something_off"), "link q-off", function () {
      var reasons = el("div", "q-reasons");
      (card.off_reasons || []).forEach(function (r) {
        var label = el("label", null);
        var tick = el("input", "q-reason");
        tick.type = "checkbox";
        tick.value = r;
        label.appendChild(tick);
        label.appendChild(document.createTextNode(" " + word("off_reason_" + r)));
        reasons.appendChild(label);
      });
      // The person's own words go with the card; what they had typed in
      // the answer box is there already, so that nothing typed is lost.
      var comment = el("textarea", "q-off-comment");
      comment.rows = 2;
      comment.placeholder = tx("shell.off_comment_placeholder");
      comment.value = text.value;
      reasons.appendChild(comment);
      var team = el("label", "q-off-team");
      var toTeam = el("input", "q-off-to-team");
      toTeam.type = "checkbox";
      team.appendChild(toTeam);
      team.appendChild(document.createTextNode(" " + tx("shell.off_to_team")));
      team.appendChild(el("span", "q-off-team-detail", tx("shell.off_to_team_detail")));
      reasons.appendChild(team);
      // Nothing ticked sends nothing: the card would have nothing to be
      // sent back for, so the person is asked to tick first.
      var pickFirst = el("p", "q-off-hint", tx("shell.off_pick_reason"));
      pickFirst.setAttribute("role", "status");
      pickFirst.hidden = true;
      reasons.addEventListener("change", function (e) { if (e.target !== toTeam) pickFirst.hidden = true; });
      reasons.appendChild(button(tx("shell.off_send"), "primary", function () {
        var picked = Array.prototype.map.call(reasons.querySelectorAll("input.q-reason:checked"), function (i) { return i.value; });
        pickFirst.hidden = picked.length > 0;
        if (!picked.length) return;
        var words = comment.value.trim() ? comment.value : null;
        var sendBack = { reasons: picked, comment: words, quote: null, to_team: toTeam.checked };
        pressCall("send_back_question", { slug: card.slug, send: sendBack, locale: systemLocale(), attachments: null }).then(/** @param {SendBackAnswer} r */ function (r) {
          // The words went with the card: the draft they were kept in is done.
          if (drafts[slug]) {
            delete drafts[slug];
            draftsChanged(true);
          }
          box.textContent = "";
          box.classList.add("sent-back");
          sentBack.add(box);
          box.appendChild(el("p", "q-receipt", r && r.receipt));
          if (r && r.team_failure) notice(r.team_failure, "warn");
        }, noop);
      }));
      reasons.appendChild(pickFirst);
      // Cancel (or Escape) gives the link back, with the focus on it: what
      // was typed in the answer box is still there.
      function putBack() {
        reasons.replaceWith(off);
        off.focus();
      }
      reasons.appendChild(button(tx("shell.sheet_cancel"), "quiet q-off-cancel", putBack));
      reasons.addEventListener("keydown", function (e) {
        if (e.key !== "Escape" || e.defaultPrevented) return;
        e.preventDefault();
        putBack();
      });
      off.replaceWith(reasons);
      // The link that had the focus is gone: the focus goes on to the form.
      var first = /** @type {HTMLElement} */ (reasons.querySelector("input, textarea"));
      if (first) first.focus();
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
        notice(tx(txKey("shell", "answer_outcome_" + (outcome === "not_saved" ? "lost" : outcome))), OUTCOMES[outcome]);
        redraw();
      }, function (error) {
        document.body.setAttribute("data-answer-outcome", "refused");
        notice(Page.pressRefusalText(error, "error_daemon_failed"), "warn");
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
    return dateTimeFormat(document.documentElement.lang).format(new Date(at));
  }
  /** @param {WrittenAnswer} item */
  function drawToConfirm(item) {
    var box = el("article", "q-card q-confirm");
    box.setAttribute("data-slug", str(item.card));
    var top = el("div", "q-top");
    top.appendChild(el("strong", "q-summary", tx(typeof item.yours === "string" ? "firstrun.answer_confirm_ask" : "shell.confirm_heading")));
    box.appendChild(top);
    if (item.grant) box.appendChild(drawGrant(item.grant));
    box.appendChild(window.CardText.draw(el("div", "q-question"), str(item.question)));
    box.appendChild(el("p", "q-written", tx("shell.confirm_written", { answer: str(item.answer) })));
    // Another computer's answer over the person's own on this one: both
    // are shown, and the person says which stands.
    if (typeof item.yours === "string") box.appendChild(el("p", "q-yours", tx("shell.confirm_yours", { answer: item.yours })));
    // Who wrote it and when are the daemon's record: when it found the
    // answer, never the time the card file gives.
    box.appendChild(el("p", "q-age", tx("shell.confirm_by", { who: str(item.written_by), when: whenText(str(item.noticed_at)) })));
    var form = el("div", "q-answer");
    /** @param {"confirm_answer" | "keep_my_answer" | "not_mine"} command */
    function settle(command) {
      Array.prototype.forEach.call(form.querySelectorAll("button"), function (b) { b.disabled = true; });
      // Drawn in place, an item the daemon still lists keeps its buttons.
      function again() {
        Array.prototype.forEach.call(form.querySelectorAll("button"), function (b) { b.disabled = false; });
      }
      pressCall(command, { slug: str(item.card) }).then(/** @param {AnswerReply} r */ function (r) {
        if (r && r.outcome === "unknown") return followOutcome(str(item.card), function () { again(); return drawInbox(); });
        again();
        drawInbox();
      }, again);
    }
    form.appendChild(waitingButton(tx("shell.confirm_yes"), "primary q-confirm-yes", function () { settle("confirm_answer"); }));
    // The person's own answer here, beside the card's: one press keeps it.
    if (typeof item.yours === "string") form.appendChild(waitingButton(tx("shell.confirm_keep_mine"), "q-keep-mine", function () { settle("keep_my_answer"); }));
    form.appendChild(button(tx("shell.confirm_not_mine"), "quiet q-not-mine", function () { settle("not_mine"); }));
    box.appendChild(form);
    return box;
  }

  // One card open (the newest, the one the person picked, or the one the
  // person is typing in or has the focus in), the others as rows under it,
  // and the rest behind a "more" line until asked for.
  var inboxFocus = null;
  var inboxExpanded = false;
  var sentBack = new Set();  // the cards drawn as a receipt of their sending back
  var toRefocus = [];  // the cards drawn anew whose answer had the focus
  // A folded card's row. At tens of thousands of rows each is a copy of a
  // row drawn once for its tone and triage label in the page's direction
  // (the same elements, classes, texts and directions as drawing each row
  // element by element gives), its slug, summary and age then filled in; a
  // press on a row is heard by its list (pressRow).
  var rowModels = new Map();
  /** @param {InboxCard} card */
  function rowModel(card) {
    var key = [pageDir(), str(card.tone), card.triage_label ? String(card.triage_label) : ""].join("\u0000");
    var model = rowModels.get(key);
    if (!model) {
      model = el("button", "q-row tone-" + str(card.tone), "");
      model.type = "button";
      model.appendChild(el("strong", "q-summary"));
      var meta = model.appendChild(el("span", "q-meta"));
      meta.appendChild(el("span", "q-age"));
      if (card.triage_label) triageChip(meta, card.triage_label);
      rowModels.set(key, model);
    }
    return model;
  }
  /** @param {InboxCard} card */
  function drawRow(card) {
    var row = /** @type {HTMLElement} */ (rowModel(card).cloneNode(true));
    row.setAttribute("data-slug", str(card.slug));
    var own = { own: !!card.grant && card.grant.kind === "consent" };
    window.CardText.line(/** @type {HTMLElement} */ (row.firstChild), str(card.row_summary), own);
    showAge(/** @type {HTMLElement} */ (row.lastChild.firstChild), card.asked_at);
    return row;
  }
  // A press on a row of `list` opens its card.
  function pressRow(list, e) {
    var at = e.target instanceof Element ? e.target : null;
    var row = at ? at.closest("button.q-row") : null;
    if (!row || !row.parentNode || row.parentNode.parentNode !== list) return;
    inboxFocus = row.getAttribute("data-slug");
    drawInbox();
  }
  // The children of `parent` made to be `items` ({key, sig, make}) in
  // order, in place: a child whose key and sig are as before is the same
  // node, unmoved while what comes before it is kept, so that the focus,
  // caret, selection and hover in it stay; a gone one is removed, a new or
  // changed one made.
  function placeChildren(parent, items) {
    var old = parent.__keyed || Object.create(null);
    var next = Object.create(null);
    items.forEach(function (it) {
      var had = old[it.key];
      next[it.key] = { sig: it.sig, node: had && had.sig === it.sig ? had.node : it.make(had && had.node) };
    });
    Object.keys(old).forEach(function (key) {
      var node = old[key].node;
      if ((!next[key] || next[key].node !== node) && node.parentNode === parent) parent.removeChild(node);
    });
    var before = parent.firstChild;
    items.forEach(function (it) {
      var node = next[it.key].node;
      if (node !== before) parent.insertBefore(node, before);
      before = node.nextSibling;
    });
    parent.__keyed = next;
  }
  // The list's items ({key, sig, make}, in order) placed in groups, each
  // group a box of its own: what asks the page what lies at a point (the
  // press guard's look at a button), the watch of which ages are in sight
  // and the list's layout then walk the groups and one group's items, not
  // every row of tens of thousands; and a group out of sight is not laid
  // out or painted at all (its style's `content-visibility`). An item
  // keeps its node as placeChildren keeps it, and its group while it
  // stays, so that a card leaving or changing moves nothing else (a moved
  // node would lose the focus, caret and hover in it). A new item joins
  // the group it comes in, up to twice a group's size, else opens a group
  // of its own there; a group emptied goes, and a group whose items are
  // as they were is not walked. `list.__keyed` holds every item by key
  // (its node, its group and its place there), `list.__order` the keys in
  // the order on screen.
  var kGroup = 20;
  function placeGrouped(list, items) {
    var old = list.__keyed || new Map();
    var was = list.__groups || [];
    // What each group keeps of its items, so that a group is not filled
    // past its size by what joins it.
    was.forEach(function (g) { g.staying = 0; g.goes = true; });
    var hads = items.map(function (it) {
      var had = old.get(it.key);
      if (had) had.group.staying++;
      return had;
    });
    var next = new Map(), groups = [], cur = null, curRank = -1, order = [], made = 0;
    items.forEach(function (it, i) {
      var had = hads[i];
      var node = had && had.sig === it.sig ? had.node : it.make(had && had.node);
      var home = had ? had.group : null;
      if (home && cur && home === cur.from) {
        // in its own group, still open
      } else if (home && home.n > curRank) {
        home.goes = false;
        cur = { el: home.el, from: home, nodes: [], keys: [], size: home.staying, changed: false, movedIn: false, n: groups.length, count: home.count };
        groups.push(cur);
        curRank = home.n;
      } else if (!cur || cur.size >= (cur.from ? 2 * kGroup : kGroup)) {
        var box = el("div", "q-rows");
        box.setAttribute("data-age-sight", "");
        ++made;
        cur = { el: box, from: null, nodes: [], keys: [], size: 0, changed: true, movedIn: false, n: groups.length, count: 0 };
        groups.push(cur);
      }
      var at = cur.nodes.length;
      if (!home || home !== cur.from) {
        cur.size++;
        cur.changed = true;
        if (had) cur.movedIn = true;
      } else if (node !== had.node || at !== had.at) cur.changed = true;
      if (had && node === had.node) had.stays = true;
      cur.nodes.push(node);
      cur.keys.push(it.key);
      next.set(it.key, { sig: it.sig, node: node, group: cur, at: at });
      order.push(it.key);
    });
    old.forEach(function (had) {
      if (!had.stays && had.node.parentNode) had.node.parentNode.removeChild(had.node);
    });
    was.forEach(function (g) { if (g.goes && g.el.parentNode === list) list.removeChild(g.el); });
    groups.forEach(function (g) {
      if (!g.changed) return;
      var before = g.el.firstChild;
      g.nodes.forEach(function (node) {
        if (node !== before) g.el.insertBefore(node, before);
        before = node.nextSibling;
      });
    });
    var before = list.firstChild;
    groups.forEach(function (g) {
      if (g.el !== before) list.insertBefore(g.el, before);
      before = g.el.nextSibling;
      // Ages that came into the group from another are watched with it
      // (a new one is placed by the age watch itself).
      if (g.movedIn) agesRegrouped(g.el);
      // The room the group holds while it is out of sight and not yet drawn.
      if (g.count !== g.nodes.length) g.el.style.setProperty("--q-rows", String(g.count = g.nodes.length));
      if (g.changed) g.el.classList.toggle("q-rows-only", g.keys.every(function (key) { return key.lastIndexOf("row:", 0) === 0 || key.lastIndexOf("gone:row:", 0) === 0; }));
      g.nodes = null;
      g.keys = null;
      g.from = null;
    });
    list.__keyed = next;
    list.__groups = groups;
    list.__order = order;
    return made;
  }
  // A card drawn anew in place of its old drawing (its file changed) keeps
  // the person's focus and caret in its answer.
  function redrawnCard(card, was) {
    var box = drawCard(card);
    var active = document.activeElement;
    var typing = was && active instanceof HTMLTextAreaElement && was.contains(active) ? active : null;
    if (typing) {
      var at = [typing.selectionStart, typing.selectionEnd];
      toRefocus.push(function () {
        var t = box.querySelector("textarea");
        if (!t || !box.isConnected) return;
        t.focus({ preventScroll: true });
        t.setSelectionRange(Math.min(at[0], t.value.length), Math.min(at[1], t.value.length));
      });
    }
    return box;
  }
  // The card the open one should stay: the one the person is in (typing,
  // or the focus on one of its buttons), else the one picked, else the one
  // open now.
  function personsCard(shown) {
    var active = document.activeElement;
    var inCard = active && active.closest ? active.closest("#inbox .q-card[data-slug]:not(.q-confirm)") : null;
    if (inCard) return inCard.getAttribute("data-slug");
    if (inboxFocus) return inboxFocus;
    var open = shown ? shown.querySelector(".q-list > .q-rows > .q-card[data-slug]:not(.q-confirm):not(.sent-back)") : null;
    return open ? open.getAttribute("data-slug") : null;
  }
  // What the screen on show was last drawn from: a redraw that a change
  // told of (`unlessSame`) leaves the screen as it is when the answers are
  // the same; one after the person's own step draws what changed. Such a
  // redraw also leaves the screen as it is when the daemon did not give its
  // list of answers to confirm: what waits is then not known (nor can its
  // granting cards be checked), and drawing it as nothing would take away
  // the Confirm the person may be pressing.
  // What came since the screen was drawn waits behind one line at the top,
  // in room kept for it, until the person opens it: what the person has
  // before them (`inboxKnown`, by key) never moves for a card that arrives.
  var inboxDrawn = null;
  var inboxKnown = null;
  var inboxDraws = 0;
  // The last list of cards the window gave, by its version: the window
  // then sends only the cards that changed, with the runs that rebuild the
  // list from this one (at thousands of cards the whole list is megabytes).
  var inboxHeld = null;
  // Folded, the screen draws one card open and seven rows (the layout's),
  // and asks the window for those and the count of the rest, more only for
  // what came meanwhile and waits behind its line: at thousands of cards the
  // whole list is megabytes on every change. Unfolded it asks for the whole
  // list, as what changed since the list it holds.
  var kFoldedCards = 8;
  var inboxArrivedCount = 0;
  var inboxKnownOfPart = false;  // what the screen knows was read from a part of the list
  /** @param {number} count */
  function readPart(count) {
    inboxHeld = null;
    var args = { books: "", period: "", status: null, from: 0, count: count };
    return invoke("inbox", args).then(/** @param {InboxList} r */ function (r) {
      var cards = Array.isArray(r.cards) ? r.cards : [];
      var total = typeof r.total === "number" ? r.total : cards.length;
      // Too few of them known to fill the fold: asked for more.
      if (cards.length < total && knownOf(cards, inboxKnown).length < kFoldedCards) return readPart(Math.min(total, count * 2));
      var answer = {};
      Object.keys(r).forEach(function (key) { if (key !== "from" && key !== "count" && key !== "version") answer[key] = r[key]; });
      answer.cards = cards;
      answer.total = total;
      return answer;
    });
  }
  // The cards of a part of the list the person knows: those the screen
  // knows, and every card after the last of them (the list coming up from
  // below as cards above leave it, never one that came); every card when
  // the screen knows none yet.
  function knownOf(cards, known) {
    if (!known) return cards;
    var last = -1;
    cards.forEach(function (c, n) { if (known.has(infoOf(c).q)) last = n; });
    return cards.filter(function (c, n) { return n > last || known.has(infoOf(c).q); });
  }
  function readInbox(again) {
    if (!inboxExpanded) return readPart(kFoldedCards + inboxArrivedCount);
    var held = again ? null : inboxHeld;
    var args = { books: "", period: "", status: null, since: held ? held.version : "" };
    return invoke("inbox", args).then(/** @param {InboxList} r */ function (r) {
      var carried = Array.isArray(r.cards) ? r.cards : [];
      var cards = carried;
      if (Array.isArray(r.runs)) {
        if (!held) return readInbox(true);
        cards = [];
        var k = 0;
        var whole = r.runs.every(function (run) {
          var from = Array.isArray(run) ? run[0] : NaN, n = Array.isArray(run) ? run[1] : NaN;
          if (!(n >= 0) || (from >= 0 ? from + n > held.cards.length : k + n > carried.length)) return false;
          for (var i = 0; i < n; ++i) cards.push(from >= 0 ? held.cards[from + i] : carried[k++]);
          return true;
        });
        // Runs that do not fit the list held: the whole list is asked for.
        if (!whole || k !== carried.length) return readInbox(true);
      }
      inboxHeld = { version: String(r.version), cards: cards };
      var answer = {};
      Object.keys(r).forEach(function (key) { if (key !== "runs" && key !== "version") answer[key] = r[key]; });
      answer.cards = cards;
      return answer;
    });
  }
  // Each opening of the screen: what a call asked for an earlier one
  // brings is not drawn, nor taken for what the person has before them.
  var inboxVisit = 0;
  function drawInbox(unlessSame) {
    var unknown = [];
    var visit = inboxVisit;
    // The cards first: the screen draws as soon as they come.
    var reading = readInbox(false);
    var written = invoke("answers_to_confirm", {}).then(function (list) { return Array.isArray(list) ? list : []; },
                                                         function () { return unknown; });
    return Promise.all([reading, written, draftsRead]).then(function (both) {
      if (visit !== inboxVisit) return;
      var answer = both[0], toConfirm = both[1];
      var daemonSilent = toConfirm === unknown;
      var shown = byId("inbox");
      if (shown && !host.contains(shown)) shown = null;
      // Read, and left as drawn: nothing is forgotten for it either.
      var keep = unlessSame === true && !!shown && daemonSilent;
      var cards = Array.isArray(answer.cards) ? answer.cards : [];
      // At tens of thousands of cards every pass here counts: the maps are
      // Maps and Sets, and each card's keys are made once (infoOf).
      var bySlug = new Map();
      cards.forEach(function (c) { bySlug.set(infoOf(c).slug, c); });
      var keys = toConfirm.map(function (item) { return "c:" + str(item.card); })
        .concat(cards.map(function (c) { return infoOf(c).q; }));
      // Whatever left is forgotten, with its draft. When everything is as
      // known as before (nothing came or went), what is known stays.
      var known = inboxKnown !== null && shown ? inboxKnown : null;
      // A part of the list, or the whole list unfolded from one: what lies
      // past the last card known came up from below (or was counted in the
      // fold), and is known.
      var part = typeof answer.total === "number";
      var beyond = part ? Math.max(0, answer.total - cards.length) : 0;
      if (known && (part || inboxKnownOfPart)) {
        var was0 = known;
        known = new Set(was0);
        knownOf(cards, was0).forEach(function (c) { known.add(infoOf(c).q); });
      }
      var knownNow = known ? keys.reduce(function (n, k) { return known.has(k) ? n + 1 : n; }, 0) : 0;
      var allKnown = !!known && knownNow === keys.length && known.size === keys.length;
      if (!known) known = new Set(keys);
      else if (!allKnown) {
        var was = known;
        known = new Set();
        keys.forEach(function (k) { if (was.has(k)) known.add(k); });
      }
      if (!keep) {
        inboxKnown = known;
        inboxKnownOfPart = part;
        if (inboxFocus && !bySlug.has(inboxFocus)) inboxFocus = null;
      }
      var arrived = allKnown ? [] : keys.filter(function (k) { return !known.has(k); });
      if (!keep) inboxArrivedCount = arrived.length;
      var confirmShown = toConfirm.filter(function (item) { return known.has("c:" + str(item.card)); });
      var cardsShown = allKnown ? cards : cards.filter(function (c) { return known.has(infoOf(c).q); });
      var stay = personsCard(shown);
      var focused = stay && known.has("q:" + stay) && bySlug.has(stay) ? stay : null;
      var slugs = cardsShown.map(function (c) { return infoOf(c).slug; });
      var laying = layoutOf(slugs, focused, inboxExpanded);
      // A screen drawn afresh does not wait for its layout: with no card in
      // focus the fold opens the first card and rows the next seven, which
      // is drawn at once, and the layout's own reply (and the "more" line
      // under the list) is put in once it comes, the nodes drawn now kept.
      var onShow = function () {
        return !keep && visit === inboxVisit && document.body.getAttribute("data-screen") === "inbox";
      };
      var early = !shown && !keep && !inboxExpanded && focused === null && !layoutAsked.done;
      if (early && onShow()) {
        var fold = { cards: slugs.slice(0, 1), rows: slugs.slice(1, kFoldedCards), hidden: 0 };
        drawInboxNow(null, false, answer, cards, bySlug, confirmShown, fold, arrived, "");
      }
      return laying.then(function (layout) {
          // The cards past the part asked for are the fold's too.
          var hidden = (typeof layout.hidden === "number" ? layout.hidden : 0) + beyond;
          return moreLabelOf(hidden)
            .then(function (moreLabel) {
              if (!onShow()) return;
              var now = early ? byId("inbox") : shown;
              if (now && !host.contains(now)) now = null;
              var from = drawnFrom(answer, cards, bySlug, toConfirm, layout, arrived, moreLabel);
              if (unlessSame === true && now && sameDrawing(inboxDrawn, from)) return;
              inboxDrawn = from;
              drawInboxNow(now, unlessSame === true, answer, cards, bySlug, confirmShown, layout, arrived, moreLabel);
            });
        });
    }, function (error) {
      // The cards could not be read (their folder closed to the person,
      // say): said in place of the list, never left as if nothing waited.
      // The next read that works draws the list afresh.
      if (visit !== inboxVisit || document.body.getAttribute("data-screen") !== "inbox") return;
      inboxDrawn = null;
      inboxKnown = null;
      failed(host, error, "placeholder q-failure");
      /** @type {HTMLElement} */ (host.firstChild).setAttribute("role", "alert");
    });
  }
  // The layout is asked for only when what it is made of changed: the
  // order the cards are laid out in (the card in focus first, the others
  // in their order) or the expansion. A card that changes in its place
  // asks nothing that carries the whole list (at tens of thousands of
  // cards the list alone is half a megabyte). A focus on the first card,
  // or on none of them, moves nothing; and a card that changes ahead of
  // the one in focus (a newer time that takes it past the open card) lays
  // the list out as before: the open card still leads and the rest keep
  // their order.
  var layoutAsked = null;
  function laidOutOrder(slugs, focused) {
    var at = focused === null ? -1 : slugs.indexOf(focused);
    if (at <= 0) return slugs;
    return [focused].concat(slugs.slice(0, at), slugs.slice(at + 1));
  }
  function layoutOf(slugs, focused, expanded) {
    var was = layoutAsked;
    var order = laidOutOrder(slugs, focused);
    if (was && was.expanded === expanded && was.order.length === order.length &&
        was.order.every(function (slug, n) { return slug === order[n]; })) {
      return was.layout;
    }
    var asked = { order: order, expanded: expanded, layout: null, done: false };
    asked.layout = invoke("inbox_layout", { slugs: slugs, focused: focused, expanded: expanded })
      .then(function (layout) { asked.done = true; return layout; }, function () {
        // Not kept: the next change asks again.
        if (layoutAsked === asked) layoutAsked = null;
        return { cards: slugs, rows: [], hidden: 0 };
      });
    layoutAsked = asked;
    return asked.layout;
  }
  var moreAsked = { hidden: 0, label: Promise.resolve("") };
  function moreLabelOf(hidden) {
    if (!hidden) return Promise.resolve("");
    if (moreAsked.hidden === hidden) return moreAsked.label;
    var asked = { hidden: hidden, label: null };
    asked.label = invoke("inbox_more_label", { hidden: hidden }).then(String, function () {
      if (moreAsked === asked) moreAsked = { hidden: 0, label: Promise.resolve("") };
      return "";
    });
    moreAsked = asked;
    return asked.label;
  }
  // A card's drawing as a text, with its slug and the keys it is known and
  // drawn by, made once for each card the window gave and kept on the card
  // under a symbol (which no text of the card carries): a card unchanged
  // since the last list is the same object (the list is rebuilt from the
  // one held), so at tens of thousands of rows a change writes out only
  // the cards that changed.
  var kInfo = typeof Symbol === "function" ? Symbol("drawn") : "__drawn";
  /** @param {InboxCard} card */
  function infoOf(card) {
    /** @type {any} */
    var held = card;
    var info = held[kInfo];
    if (info === undefined) {
      var slug = str(card.slug);
      info = { sig: JSON.stringify(card), slug: slug, q: "q:" + slug, open: "open:" + slug, row: "row:" + slug };
      held[kInfo] = info;
    }
    return info;
  }
  // What the screen draws from, to tell a change by: the cards in order,
  // each only by its slug unless it is drawn (open or a row), and the rest
  // whole; the drawn cards by their texts. The long lists (the slugs in
  // order, the layout's, the drawings) are compared item by item, not
  // written out as one text.
  function drawnFrom(answer, cards, bySlug, toConfirm, layout, arrived, moreLabel) {
    var rest = {}, laid = {};
    Object.keys(answer).forEach(function (k) { if (k !== "cards") rest[k] = answer[k]; });
    Object.keys(layout).forEach(function (k) { if (k !== "cards" && k !== "rows") laid[k] = layout[k]; });
    var open = Array.isArray(layout.cards) ? layout.cards : [], rows = Array.isArray(layout.rows) ? layout.rows : [];
    var drawn = open.concat(rows).map(function (slug) {
      var card = bySlug.get(slug);
      return card ? infoOf(card).sig : "";
    });
    return {
      head: JSON.stringify([rest, toConfirm, laid, arrived, moreLabel]),
      lists: [cards.map(function (c) { return c.slug; }), open, rows, drawn],
    };
  }
  function sameList(a, b) {
    if (a === b) return true;
    if (a.length !== b.length) return false;
    for (var n = 0; n < a.length; ++n) if (a[n] !== b[n]) return false;
    return true;
  }
  function sameDrawing(a, b) {
    return !!a && !!b && a.head === b.head && a.lists.every(function (list, n) { return sameList(list, b.lists[n]); });
  }
  // What left while the person's hand may rest on the screen (a change the
  // daemon told of, not the person's own step) keeps its room, empty, until
  // the pointer moves: nothing below slides up under a still pointer, and
  // nothing opens in its place meanwhile. So the list is drawn as it was,
  // each card still there as it is now, each one gone as its room, and what
  // is new in it waits for the pointer.
  var inboxReleasing = false;
  function heldItems(list, items) {
    var old = list.__keyed || new Map();
    var fresh = new Map();
    items.forEach(function (it) { fresh.set(it.key, it); });
    var order = list.__order || [];
    if (order.every(function (key) { return fresh.has(key); })) return items;
    var slugs = new Set();
    items.forEach(function (it) { slugs.add(it.key.slice(it.key.indexOf(":") + 1)); });
    return order.map(function (key) {
      if (fresh.has(key)) return fresh.get(key);
      var was = old.get(key);
      if (key.lastIndexOf("gone:", 0) === 0) return { key: key, sig: was.sig, make: function () { return was.node; } };
      // Still there as another kind of drawing (a row that would open):
      // as it was drawn, until the pointer moves.
      if (slugs.has(key.slice(key.indexOf(":") + 1))) return { key: key, sig: was.sig, make: function () { return was.node; } };
      return { key: "gone:" + key, sig: "gone", make: function () { return roomOf(was.node); } };
    });
  }
  function roomOf(node) {
    var room = el("div", "q-gone");
    room.style.height = node.getBoundingClientRect().height + "px";
    room.tabIndex = -1;
    room.appendChild(el("p", null, tx("shell.card_left")));
    node.__room = room;
    return room;
  }
  function releaseHeld() {
    /** @type {any} */
    var page = byId("inbox");
    if (!page || !page.__holding || !host.contains(page)) return;
    page.__holding = false;
    inboxDrawn = null;
    inboxReleasing = true;
    drawInbox(true).then(function () { inboxReleasing = false; }, function () { inboxReleasing = false; });
  }
  var pointerAt = "";
  // Whether the pointer rests on the page: only then can anything slide
  // under it, so only then is a room held. A pointer gone from the window
  // (the person at another window, or working by the keyboard alone) would
  // otherwise leave a room for each card answered or removed elsewhere,
  // piling up for as long as it stayed away; and a key pressed is the
  // person's own step, which draws the list as it is.
  var pointerOver = false;
  document.addEventListener("pointermove", function (e) {
    pointerOver = true;
    var at = e.clientX + "," + e.clientY;
    if (at === pointerAt) return;
    pointerAt = at;
    releaseHeld();
  }, { passive: true });
  function pointerGone() {
    pointerOver = false;
    pointerAt = "";
    releaseHeld();
  }
  document.addEventListener("pointerout", function (e) { if (!e.relatedTarget) pointerGone(); }, { passive: true });
  document.addEventListener("visibilitychange", function () { if (document.hidden) pointerGone(); });
  // Tab only moves the focus, from a room to what follows it: the list is
  // not drawn anew under it.
  document.addEventListener("keydown", function (e) { if (e.key !== "Tab") releaseHeld(); }, true);
  // The focus of a card that left or was drawn anew goes to a stable place,
  // never a button nor the page's body: the room the card left, else the
  // card drawn anew in its place (its summary), else the list's heading.
  function keepFocus(page, list, was) {
    var to = was.__room && was.__room.isConnected ? was.__room : null;
    var slug = was.getAttribute("data-slug");
    if (!to && slug) {
      var again = list.querySelector('.q-card[data-slug="' + CSS.escape(slug) + '"] .q-summary');
      if (again && document.activeElement === document.body) to = again;
    }
    if (!to) {
      to = page.querySelector(".screen-head h1");
      if (to) to.tabIndex = -1;
    }
    if (to && (document.activeElement === document.body || document.activeElement === null)) to.focus({ preventScroll: true });
  }
  // The screen's drawing while another screen is on show, put back when
  // the person comes back to it: at tens of thousands of cards, making
  // every row again on each visit costs more than the answer does. A
  // visit still draws from its own answer as a first one does; only the
  // rows of cards unchanged since are the nodes they were (a row is its
  // card's words, nothing of the person's in it), while the cards open and
  // the answers to confirm are drawn afresh. A language chosen meanwhile
  // leaves it unused.
  /** @type {{page: any, words: any} | null} */
  var inboxParked = null;
  function unpark() {
    var parked = inboxParked;
    inboxParked = null;
    if (parked) parkAges(parked.page, false);
    return parked;
  }
  function parkInbox() {
    /** @type {any} */
    var page = byId("inbox");
    unpark();
    if (!page || !host.contains(page) || !page.__list) return;
    inboxParked = { page: page, words: pageWords.groups };
    parkAges(page, true);
  }
  function takeParked() {
    var parked = unpark();
    if (!parked || parked.words !== pageWords.groups) return null;
    // What is not a row is made again, in its place.
    parked.page.__list.__keyed.forEach(function (had, key) { if (key.lastIndexOf("row:", 0) !== 0) had.sig = null; });
    return parked.page;
  }
  function drawInboxNow(shown, told, answer, cards, bySlug, confirmShown, layout, arrived, moreLabel) {
    var page = shown;
    if (!page) {
      host.textContent = "";
      page = takeParked();
      if (!page) {
        page = el("section", "inbox");
        page.id = "inbox";
      }
      host.appendChild(page);
    }
    var list = page.__list;
    if (!list) {
      list = page.__list = el("div", "q-list");
      list.addEventListener("click", function (e) { pressRow(list, e); });
    }
    var items = [];
    // A card the person just sent back keeps its receipt through the
    // redraws its own change sets off (the card has left the list by then),
    // until the person's next step draws the list again.
    var kept = list.__keyed || new Map();
    sentBack.forEach(function (node) {
      var key = "open:" + node.getAttribute("data-slug"), had = kept.get(key);
      // (While its card is still in the list it is that card's drawing.)
      if (!told || !had || had.node !== node) sentBack.delete(node);
      else if (!bySlug.has(node.getAttribute("data-slug"))) items.push({ key: key, sig: had.sig, make: function () { return node; } });
    });
    confirmShown.forEach(function (item) {
      items.push({ key: "c:" + str(item.card), sig: JSON.stringify(item), make: function () { return drawToConfirm(item); } });
    });
    (Array.isArray(layout.cards) ? layout.cards : []).forEach(function (slug) {
      var card = bySlug.get(slug);
      if (card) items.push({ key: infoOf(card).open, sig: infoOf(card).sig, make: function (was) { return redrawnCard(card, was); } });
    });
    (Array.isArray(layout.rows) ? layout.rows : []).forEach(function (slug) {
      var card = bySlug.get(slug);
      if (card) items.push({ key: infoOf(card).row, sig: infoOf(card).sig, make: function () { return drawRow(card); } });
    });
    var active = document.activeElement;
    var hadFocus = null;
    if (active && list.contains(active)) {
      for (hadFocus = active; hadFocus.parentNode && hadFocus.parentNode.parentNode !== list;) hadFocus = hadFocus.parentNode;
    }
    if (told && shown && !inboxReleasing && pointerOver) items = heldItems(list, items);
    page.__holding = items.some(function (it) { return it.key.lastIndexOf("gone:", 0) === 0; });
    var madeGroups = placeGrouped(list, items);

    var newSlot = page.__newSlot || (page.__newSlot = el("div", "q-new-slot"));
    var newCount = arrived.length;
    newSlot.__arrived = arrived;
    placeChildren(newSlot, newCount ? [{ key: "new", sig: String(newCount), make: function () {
      return button(tx("shell.inbox_new_questions", { count: newCount }), "link q-new", function () {
        var waiting = newSlot.__arrived;
        waiting.forEach(function (k) { inboxKnown.add(k); });
        var newest = waiting.filter(function (k) { return k.slice(0, 2) === "q:"; })[0];
        if (newest) inboxFocus = newest.slice(2);
        drawInbox();
      });
    } }] : []);

    var parts = [];
    var sub = answer.remaining_work || "";
    parts.push({ key: "head", sig: sub, make: function () { return heading(tx("shell.inbox_title"), sub); } });
    if (answer.demo_note) parts.push({ key: "demo", sig: str(answer.demo_note), make: function () { return el("p", "hint", answer.demo_note); } });
    parts.push({ key: "new", sig: "", make: function () { return newSlot; } });
    if (!cards.length && !confirmShown.length && !newCount) {
      parts.push({ key: "empty", sig: "", make: function () { return el("p", "placeholder", tx("shell.inbox_empty")); } });
    }
    parts.push({ key: "list", sig: "", make: function () { return list; } });
    // The same button while its count changes, so that a press on it meets
    // the button it was aimed at.
    if (moreLabel) parts.push({ key: "more", sig: "", make: function () {
      return button(moreLabel, "link q-more", function () {
        inboxExpanded = true;
        drawInbox();
      });
    } });
    placeChildren(page, parts);
    var more = page.__keyed.more;
    if (more && more.node.textContent !== moreLabel) more.node.textContent = moreLabel;
    toRefocus.splice(0).forEach(function (refocus) { refocus(); });
    if (hadFocus && !hadFocus.isConnected) keepFocus(page, list, hadFocus);
    armMoved(page);
    // A row's height, for the room of the groups not yet drawn, measured
    // when groups were made (the press guard has just laid the page out,
    // so that the read costs little).
    var row = madeGroups || !list.__rowHeight ? list.querySelector(".q-row") : null;
    var rowHeight = row ? Math.round(row.getBoundingClientRect().height * 10) / 10 : 0;
    if (rowHeight && list.__rowHeight !== rowHeight) list.style.setProperty("--q-row", (list.__rowHeight = rowHeight) + "px");
    page.setAttribute("data-drawn", String(++inboxDraws));
  }

  // While the screen is on show it asks again when the daemon tells that a
  // question card was written, changed or removed (a burst of changes is
  // one call, sent at its first change, and none is sent while one is
  // pending), and otherwise asks
  // nothing: at thousands of cards each answer is megabytes. Its poll after
  // the daemon's silence asks again only when the daemon came back since
  // the screen last asked, as changes made while it was away went untold.
  var kInboxPoll = 10000;
  Page.addScreen("inbox", "shell.tab_questions", function () {
    ++inboxVisit;
    inboxDrawn = null;
    inboxKnown = null;
    var returns = Page.daemonReturns;
    var stop = Page.follow(["questions-changed"], function (byPoll) {
      if (byPoll && Page.daemonReturns === returns) return;
      returns = Page.daemonReturns;
      return drawInbox(true);
    }, kInboxPoll, true);
    function leave() {
      stop();
      parkInbox();
    }
    return drawInbox().then(function () { return leave; }, function () { return leave; });
  });
})();
