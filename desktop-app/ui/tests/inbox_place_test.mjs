// The Questions screen changes in place, in a real browser at 1280x800
// against the real daemon. A card that arrives waits behind one line at the
// top and moves nothing: with the pointer resting on a card's Allow (or the
// keyboard focus on it) the press is that card's, and the card drawn under
// the pointer once it left takes no press in its first half second, on a
// clock the test holds. What the person types stays, with its caret and
// focus, while cards arrive; a card that changes or leaves touches its own
// drawing only.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node inbox_place_test.mjs
import { rmSync } from "node:fs";
import { check, passed, until, shot, runPageTest, openApp, holdPageClock, pageQuiet, quietOf, answeredAgain, writeFileSync, readFileSync, existsSync,
  mkdirSync, join, roundPermissionCards } from "./harness.mjs";

const kTries = 20;

await runPageTest(async (browser) => {
  const app = await openApp(browser, { viewport: { width: 1280, height: 800 } });
  const { page } = app;
  try {
    const questions = join(app.vault, "Registry", "me", "questions");
    const drop = join(app.vault, ".tallyfern", "hook-drop");
    const settings = join(app.vault, ".claude", "settings.local.json");
    mkdirSync(drop, { recursive: true });
    mkdirSync(questions, { recursive: true });

    // Opened while a burst of card changes is being gathered, the screen
    // reads its list when it opens and not again at the burst's end: its
    // first read holds what the burst told.
    {
      // The daemon's own first cards told of first: no word of a card over
      // one of the page's banner polls.
      await quietOf(page, "questions-changed");
      await pageQuiet(page);
      await page.evaluate(async () => {
        const core = window.__FENNICK__.core;
        const real = core.invoke;
        window.__listsAsked = { real, lists: 0 };
        core.invoke = (name, args) => {
          if (name === "inbox") ++window.__listsAsked.lists;
          return real(name, args);
        };
        for (const source of window.__sources)
          source.dispatchEvent(new MessageEvent("progress:changed", { data: JSON.stringify("questions-changed") }));
        // A word of the daemon's own after the opening is one more read owed.
        window.__listsAsked.told = window.__progress.length;
        await window.Page.openScreen("inbox");
      });
      // Past the burst's end, which comes within a second of its start: two
      // more of the banner's polls, which come seconds apart, have been answered.
      await answeredAgain(page, "daemon_banner", 2);
      const asked = await page.evaluate(() => {
        const seen = window.__listsAsked;
        window.__FENNICK__.core.invoke = seen.real;
        delete window.__listsAsked;
        return { lists: seen.lists, owed: window.__progress.slice(seen.told).filter((name) => name === "questions-changed").length };
      });
      check(asked.lists >= 1 && asked.lists <= 1 + asked.owed,
            `the screen opened in a burst of card changes reads its list once (${asked.lists}, ${asked.owed} words after)`);
    }
    const { rule, refuse, cardsFor } = roundPermissionCards(drop, questions);
    const ruleInForce = (command) => existsSync(settings) && readFileSync(settings, "utf8").includes(JSON.stringify(rule(command)));
    const status = (slug) => (readFileSync(join(questions, slug + ".md"), "utf8").match(/^status: *"?([a-z]+)/m) || [])[1];
    // Refused commands, handed to the daemon whole, and the permission card
    // it raises for each.
    // Two plain cards a round wrote, older than the daemon's.
    const plain = (slug, question, at) => writeFileSync(join(questions, slug + ".md"),
      `---\nentity_type: question\nslug: ${slug}\nquestion: "${question}"\nstatus: open\nkind: judgment\nasked_by: agent\nasked_at: ${at}\n---\n\n${question}\n`);
    plain("plain-one", "Which folder holds the weekly notes?", "2020-01-02T00:00:00Z");
    plain("plain-two", "Is the Acme invoice yours?", "2020-01-01T00:00:00Z");

    const asked = Array.from({ length: kTries + 1 }, (_, n) => `git log tag${n + 1}`);
    refuse(asked);
    const aSlugs = await cardsFor(asked);
    passed(`the daemon raised ${asked.length} permission cards`);

    // The page's clock, held by the test; every answer the page sends, counted.
    const advance = await holdPageClock(page);
    await page.evaluate(() => {
      const core = window.__FENNICK__.core;
      const real = core.invoke;
      window.__answers = [];
      core.invoke = (name, args) => {
        if (name === "answer_question") window.__answers.push(args.slug);
        return real(name, args);
      };
    });
    const answers = () => page.evaluate(() => window.__answers.slice());
    const newLine = () => page.evaluate(() => { const n = document.querySelector("#inbox .q-new"); return n ? n.textContent : ""; });
    const waitNew = (count) => until(`the line of ${count} new questions`, async () => (await newLine()).startsWith(String(count) + " new question"), 60000);
    const openCard = async (slug) => {
      if (await page.$(`#inbox .q-card[data-slug="${slug}"]`)) return;
      if (!(await page.$(`#inbox .q-row[data-slug="${slug}"]`))) await page.click("#inbox .q-more", { timeout: 60000 });
      await page.click(`#inbox .q-row[data-slug="${slug}"]`);
      await page.waitForSelector(`#inbox .q-card[data-slug="${slug}"]`);
    };
    const allowOf = (slug) => `#inbox .q-card[data-slug="${slug}"] .q-answer button.q-waits >> text="Allow"`;
    // Every visible button with where it stands, the line of new ones left out.
    const buttons = () => page.evaluate(() => Array.from(document.querySelectorAll("button"))
      .filter((b) => b.getClientRects().length && !b.classList.contains("q-new"))
      .map((b) => { const r = b.getBoundingClientRect(); return [b.className, b.textContent.slice(0, 24), r.x, r.y, r.width, r.height].join("|"); }));
    // As they stand once the page's own late words (a card's age) are in.
    const settled = async () => {
      let last = await buttons();
      for (;;) {
        await pageQuiet(page);
        const now = await buttons();
        if (JSON.stringify(now) === JSON.stringify(last)) return now;
        last = now;
      }
    };
    // The button's wait over on the page's clock (a button that moved in
    // its wait, as the late words came in, waits again).
    const takesPresses = (selector) => until("the button to take presses", async () => {
      await advance(500);
      return (await page.getAttribute(selector, "aria-disabled")) === null;
    }, 30000);
    const under = (x, y) => page.evaluate(([x, y]) => {
      const b = document.elementFromPoint(x, y);
      const button = b && b.closest("button");
      const card = button && button.closest("[data-slug]");
      return button ? { waits: button.classList.contains("q-waits"), text: button.textContent, slug: card && card.getAttribute("data-slug"),
                        ready: button.getAttribute("aria-disabled") !== "true", at: button.__ready, place: button.__place, now: window.__t } : null;
    }, [x, y]);

    // The daemon writes its consent card once it has started, in its own
    // time, and a card it raised (that one, a permission card) is listed
    // once the window has the daemon's record of it, which on a loaded
    // machine can come well after the file; one listed after the screen is
    // drawn waits behind the line of new questions, and is no row to open,
    // so the screen is opened once the list holds every card.
    const everyCard = ["may-i-work-as-you", "plain-one", "plain-two", ...aSlugs];
    const listedCount = await until("every card listed", async () => {
      const listed = new Set(((await app.invoke("inbox", { books: "", period: "" })).cards || []).map((c) => c.slug));
      return everyCard.every((slug) => listed.has(slug)) ? listed.size : null;
    }, 60000);
    await page.click('#screens-nav button[data-screen="inbox"]');
    await page.waitForSelector("#inbox .q-card");
    // The shell's consent banner comes over every screen once the first run
    // is left, in its own time: it is in before anything is measured.
    await page.waitForFunction(() => { const b = document.getElementById("consent-banner"); return b && b.getClientRects().length > 0; },
                               null, { timeout: 60000 });
    await page.click("#inbox .q-more", { timeout: 60000 });
    // The whole list is drawn a moment after the press (a row already in
    // sight says nothing of it): the line of more gone, every card in.
    await page.waitForFunction((count) => !document.querySelector("#inbox .q-more") &&
      document.querySelectorAll("#inbox .q-row, #inbox .q-card").length === count, listedCount, { timeout: 60000 });

    // Who asked, from the daemon: the app names itself on its consent card;
    // a round the daemon cannot name is "a round".
    await openCard("may-i-work-as-you");
    const consentAsker = await page.textContent('#inbox .q-card[data-slug="may-i-work-as-you"] .q-asked-by');
    check(consentAsker.startsWith("Tallyfern, this app"), "the consent card is asked by the app, by name: " + consentAsker);
    await openCard(aSlugs[0]);
    const roundAsker = await page.textContent(`#inbox .q-card[data-slug="${aSlugs[0]}"] .q-asked-by`);
    check(roundAsker.startsWith("a round"), "a card of a round the daemon cannot name is asked by a round: " + roundAsker);

    // The pointer resting on A's Allow; B arrives 0-500 ms (on the page's
    // clock) before the press.
    const held = [];
    let refusedUnder = 0;
    for (let k = 0; k < kTries; ++k) {
      const a = aSlugs[k];
      await openCard(a);
      await page.locator(allowOf(a)).scrollIntoViewIfNeeded();
      const before = await settled();
      await takesPresses(allowOf(a));
      const allow = await page.locator(allowOf(a)).boundingBox();
      const x = allow.x + allow.width / 2, y = allow.y + allow.height / 2;
      await page.mouse.move(x, y);
      const b = `git show tag${k + 1}`;
      refuse([b]);
      held.push((await cardsFor([b]))[0]);
      await waitNew(k + 1);
      const after = await buttons();
      check(JSON.stringify(after) === JSON.stringify(before), `try ${k + 1}: no visible button moved as B came: ` +
            JSON.stringify({ gone: before.filter((r) => !after.includes(r)), came: after.filter((r) => !before.includes(r)) }));
      const resting = await under(x, y);
      check(resting && resting.slug === a && resting.text === "Allow" && resting.ready, `try ${k + 1}: the pointer still rests on A's Allow: ` + JSON.stringify(resting));
      await advance((k * 26) % 500);
      await page.mouse.down();
      await page.mouse.up();
      await until(`A's answer (try ${k + 1})`, async () => (await answers()).includes(a), 20000);
      // A leaves, and the card drawn under the pointer takes no press in
      // its first half second.
      await page.waitForFunction((a) => !document.querySelector(`#inbox .q-card[data-slug="${a}"]`), a, { timeout: 30000 });
      // The next permission card open in A's place (the newest card may be
      // another kind, drawn otherwise): its row pressed from the page, so
      // that the pointer stays where it rests.
      const following = aSlugs[k + 1];
      const next = k + 1 < kTries ? await until(`the next card's Allow under the pointer (try ${k + 1})`, async () => {
        await page.evaluate((slug) => {
          const row = document.querySelector(`#inbox .q-row[data-slug="${slug}"]`);
          if (row && !document.querySelector(`#inbox .q-card[data-slug="${slug}"]`)) row.click();
        }, following);
        const now = await under(x, y);
        return now && now.waits && now.slug === following ? now : null;
      }, 30000) : null;
      if (next) {
        check(!next.ready, `try ${k + 1}: the button drawn under the pointer looks disabled`);
        const sent = (await answers()).length;
        await advance((k * 37) % 500);
        await page.mouse.down();
        await page.mouse.up();
        check((await answers()).length === sent, `try ${k + 1}: a press ${(k * 37) % 500} ms after ${next.slug}'s ${next.text} was drawn does nothing`);
        ++refusedUnder;
      }
      await until(`A's rule in force (try ${k + 1})`, () => ruleInForce(asked[k]), 30000);
    }
    check(refusedUnder === kTries - 1, `a card drawn under the pointer was pressed in its wait ${refusedUnder} times, never answered`);
    const bGranted = held.filter((slug, k) => ruleInForce(`git show tag${k + 1}`) || status(slug) !== "open");
    check(bGranted.length === 0, `0 of ${kTries} cards that came under the pointer took the press: ${bGranted.join(", ")}`);
    await shot(page, "inbox-place-held");

    // The keyboard focus on A's Allow, and Enter, as B arrives.
    {
      const a = aSlugs[kTries];
      await openCard(a);
      const before = await settled();
      await takesPresses(allowOf(a));
      await page.locator(allowOf(a)).focus();
      await page.evaluate(() => { document.activeElement.__mine = true; });
      const b = "git show tag99";
      refuse([b]);
      held.push((await cardsFor([b]))[0]);
      await waitNew(kTries + 1);
      check(JSON.stringify(await buttons()) === JSON.stringify(before), "no visible button moved as B came to the keyboard's card");
      check(await page.evaluate(() => document.activeElement.__mine === true), "the focus stays on A's Allow, the same button");
      await page.keyboard.press("Enter");
      await until("A's rule in force by the keyboard", () => ruleInForce(asked[kTries]), 30000);
      check(!ruleInForce(b) && status(held[kTries]) === "open", "Enter on A's Allow grants A's rule, not B's");
    }

    // The new ones opened: the newest opens, its buttons wait half a second.
    await page.click("#inbox .q-new");
    const newest = held[held.length - 1];
    await page.waitForSelector(`#inbox .q-card[data-slug="${newest}"]`);
    check((await newLine()) === "", "opened, the new questions' line is empty");
    const box = await page.locator(allowOf(newest)).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    let waited = 0;
    for (const step of [0, 100, 250, 149]) {
      await advance(step);
      waited += step;
      const sent = (await answers()).length;
      await page.mouse.down();
      await page.mouse.up();
      await page.locator(allowOf(newest)).focus();
      await page.keyboard.press("Enter");
      check((await answers()).length === sent && (await page.getAttribute(allowOf(newest), "aria-disabled")) === "true",
            `${waited} ms after it was drawn, a new Allow takes neither a click nor Enter and looks disabled`);
    }
    // The wait counts from when the button could be seen: frames that show
    // it late (a loaded machine) move its end by as much. Once they were
    // shown, the page's clock goes to that end.
    const allow = page.locator(allowOf(newest));
    await until("the new Allow's frames shown", () => allow.evaluate((b) => b.__unshown === null), 30000);
    await advance(Math.max(1, await allow.evaluate((b) => b.__ready - window.__t)));
    check((await page.getAttribute(allowOf(newest), "aria-disabled")) === null, "at 500 ms (and the frames' lateness) it looks enabled");
    await page.mouse.down();
    await page.mouse.up();
    await until("the new card's rule in force once its Allow took the press", () => ruleInForce("git show tag99"), 30000);
    check(status(held[0]) === "open", "the other new cards are still open");

    // Typing in a card while three cards arrive: every word, the caret and
    // the focus stay; the draft stays while the card is a row.
    const typed = held[0];
    await openCard(typed);
    const area = `#inbox .q-card[data-slug="${typed}"] textarea`;
    await page.click(area);
    await page.keyboard.type("Put them in Notes/weekly thanks");
    for (let n = 0; n < " thanks".length; ++n) await page.keyboard.press("ArrowLeft");
    await page.keyboard.type(",");
    await page.evaluate(() => { document.activeElement.__mine = true; });
    const caret = await page.evaluate(() => document.activeElement.selectionStart);
    const three = ["git show tag101", "git show tag102", "git show tag103"];
    refuse(three);
    await cardsFor(three);
    await waitNew(3);
    const kept = await page.evaluate(() => ({ mine: document.activeElement.__mine === true, value: document.activeElement.value,
                                              caret: document.activeElement.selectionStart }));
    check(kept.mine && kept.value === "Put them in Notes/weekly, thanks" && kept.caret === caret,
          "typing while three cards arrive keeps every word, the caret and the focus: " + JSON.stringify(kept));
    await page.keyboard.type("x");
    check((await page.inputValue(area)) === "Put them in Notes/weekly,x thanks", "typing goes on at the caret");
    await page.click(`#inbox .q-row[data-slug="${held[1]}"]`);
    await page.waitForSelector(`#inbox .q-row[data-slug="${typed}"]`);
    await page.click(`#inbox .q-row[data-slug="${typed}"]`);
    await page.waitForSelector(area);
    check((await page.inputValue(area)) === "Put them in Notes/weekly,x thanks", "the draft stays while its card is a row");

    // A card that changes, and one that leaves, touch their own drawing only.
    const mark = () => page.evaluate(() => {
      for (const n of document.querySelectorAll("#inbox .q-list .q-rows > [data-slug]")) n.__seen = n.getAttribute("data-slug");
    });
    const kept2 = () => page.evaluate(() => Array.from(document.querySelectorAll("#inbox .q-list .q-rows > [data-slug]"))
      .map((n) => (n.__seen === n.getAttribute("data-slug") ? "same " : "new ") + n.getAttribute("data-slug")));
    await mark();
    plain("plain-two", "Is the Acme invoice from March yours?", "2020-01-01T00:00:00Z");
    await page.waitForFunction(() => (document.querySelector('#inbox [data-slug="plain-two"]') || {}).textContent?.includes("from March"),
                               null, { timeout: 30000 });
    const changed = await kept2();
    check(changed.filter((n) => n.startsWith("new ")).join() === "new plain-two" && changed.includes("same " + typed),
          "a card that changed is drawn anew, alone: " + changed.join(", "));
    await mark();
    rmSync(join(questions, "plain-one.md"));
    await page.waitForFunction(() => !document.querySelector('#inbox [data-slug="plain-one"]'), null, { timeout: 30000 });
    const left = await kept2();
    check(left.every((n) => n.startsWith("same ")) && !left.includes("same plain-one"), "a card that left is taken away, alone: " + left.join(", "));
    check((await page.inputValue(area)) === "Put them in Notes/weekly,x thanks", "the draft is still there");
    await shot(page, "inbox-place-end");
    check((await app.troubles()).length === 0, "no page errors: " + (await app.troubles()).join("; "));
  } finally {
    await app.close();
  }
});
