// The folded Questions screen asks the window only for the cards it draws
// (one open, seven rows) and the count of the rest, in a real browser
// against the real daemon: a card that leaves lets the next one come up
// from below with no line of new questions, one that arrives on top waits
// behind its line and is asked for with them, and the "more" line, which
// counts every card past the fold, unfolds the whole list.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node inbox_part_test.mjs
import { rmSync } from "node:fs";
import { check, passed, until, shot, runPageTest, openApp, pageQuiet, writeFileSync, mkdirSync, join } from "./harness.mjs";

const kCards = 300;
const kFolded = 8;

// Card n is asked after card n - 1, so the newest is the last written.
const cardText = (n, at = `2030-01-01T10:${String(Math.floor(n / 60)).padStart(2, "0")}:${String(n % 60).padStart(2, "0")}Z`) =>
  `---\nentity_type: question\nslug: card-${n}\nquestion: Is payment ${n} rent?\nstatus: open\nkind: judgment\nasked_by: agent\n` +
  `asked_at: ${at}\n---\n\nFrom the shared account.\n`;

await runPageTest(async (browser) => {
  const app = await openApp(browser);
  const { page, invoke } = app;
  try {
    const questions = join(app.vault, "Registry", "me", "questions");
    mkdirSync(questions, { recursive: true });
    for (let n = 0; n < kCards; ++n) writeFileSync(join(questions, `card-${n}.md`), cardText(n));

    // Every inbox call the page makes, with what it asked and how many
    // cards it was handed.
    await page.evaluate(() => {
      const core = window.__FENNICK__.core;
      const real = core.invoke;
      window.__inboxCalls = [];
      core.invoke = (name, args) => {
        const answer = real(name, args);
        if (name !== "inbox") return answer;
        const call = { args, cards: -1 };
        window.__inboxCalls.push(call);
        return Promise.resolve(answer).then((r) => {
          call.cards = r && Array.isArray(r.cards) ? r.cards.length : -1;
          return r;
        });
      };
    });
    // The layout's reply held back until the screen has drawn.
    await page.evaluate(() => {
      const core = window.__FENNICK__.core;
      const real = core.invoke;
      const held = new Promise((release) => { window.__releaseLayout = release; });
      core.invoke = (name, args) => (name === "inbox_layout" ? held.then(() => real(name, args)) : real(name, args));
    });
    const calls = () => page.evaluate(() => window.__inboxCalls.splice(0));
    const rows = () => page.$$eval("#inbox .q-list .q-row", (list) => list.map((r) => r.getAttribute("data-slug")));
    const openCard = () => page.$eval("#inbox .q-list .q-card[data-slug]", (c) => c.getAttribute("data-slug"));
    // The list as the window has it now (the daemon's own cards among them).
    const total = async () => (await invoke("inbox", { books: "", period: "", status: null, from: 0, count: 0 })).total;
    const moreText = () => page.$eval("#inbox .q-more", (b) => b.textContent).catch(() => "");

    await page.click('#screens-nav button[data-screen="inbox"]');
    await page.waitForSelector(`#inbox .q-card[data-slug="card-${kCards - 1}"]`, { timeout: 60000 });
    // Drawn from the inbox's reply alone: the newest card open, the next
    // seven rows; the layout's reply then keeps each of those nodes where
    // it stands and only adds the "more" line under them.
    {
      const drawn = "#inbox .q-list .q-card[data-slug], #inbox .q-list .q-row";
      const first = await page.$$eval(drawn, (list) => list.map((n) => { n.__first = true; return n.getAttribute("data-slug"); }));
      const fold = Array.from({ length: kFolded }, (_, n) => `card-${kCards - 1 - n}`);
      check(JSON.stringify(first) === JSON.stringify(fold), `before the layout's reply the fold is drawn (${first})`);
      await page.evaluate(() => window.__releaseLayout());
      await page.waitForSelector("#inbox .q-more", { timeout: 30000 });
      const kept = await page.$$eval(drawn, (list) => list.map((n) => (n.__first ? "" : "redrawn ") + n.getAttribute("data-slug")));
      check(JSON.stringify(kept) === JSON.stringify(fold), `the layout's reply keeps what was drawn before it, in place (${kept})`);
    }
    await until("the seven rows", async () => (await rows()).length === kFolded - 1, 30000);
    await pageQuiet(page);
    {
      const asked = await calls();
      check(asked.length >= 1, "the screen asked for its list");
      check(asked.every((c) => c.args.from === 0 && c.args.count === kFolded && c.cards <= kFolded),
            `folded, each call asks for the ${kFolded} cards drawn and is handed no more (${JSON.stringify(asked)})`);
      const expected = Array.from({ length: kFolded - 1 }, (_, n) => `card-${kCards - 2 - n}`);
      check(JSON.stringify(await rows()) === JSON.stringify(expected), "the rows are the next seven cards, newest first");
      const all = await total();
      await until("the more line's count", async () => (await moreText()).includes(String(all - kFolded)), 10000);
      passed(`the more line counts the ${all - kFolded} cards past the fold, none of them sent`);
    }
    await shot(page, "inbox-part-folded");

    // The first row's card leaves: the next card comes up from below into
    // the rows, once the pointer moves, with no line of new questions.
    rmSync(join(questions, `card-${kCards - 2}.md`));
    await until("the card that left gone from the rows", async () => !(await rows()).includes(`card-${kCards - 2}`), 30000);
    // Its room is kept under a resting pointer until the pointer moves.
    await page.mouse.move(3, 3);
    await page.mouse.move(7, 9);
    await until("a row come up from below", async () => (await rows()).includes(`card-${kCards - 1 - kFolded}`), 30000);
    check(!(await page.$("#inbox .q-new")), "a card come up from below is no new question");
    check((await openCard()) === `card-${kCards - 1}`, "the open card stays open");

    // A card arrives on top: it waits behind its line, the list drawn as it
    // was, and the call that found it asked for it with the cards drawn.
    await pageQuiet(page);
    await calls();
    writeFileSync(join(questions, "card-new.md"), cardText(kCards, "2031-01-01T00:00:00Z").replace(`card-${kCards}`, "card-new"));
    await page.waitForSelector("#inbox .q-new", { timeout: 30000 });
    check((await openCard()) === `card-${kCards - 1}`, "what came waits behind its line; the open card stays");
    check(!(await rows()).includes("card-new"), "the card that came is not among the rows");
    await pageQuiet(page);
    {
      const asked = await calls();
      check(asked.every((c) => c.args.count >= kFolded && c.args.count <= 2 * kFolded && c.cards <= c.args.count),
            `a card that came costs a few more cards, not the list (${JSON.stringify(asked)})`);
    }
    // Opened, it is the open card, and the next call asks for it beside the fold.
    await page.click("#inbox .q-new");
    await page.waitForSelector('#inbox .q-card[data-slug="card-new"]', { timeout: 30000 });
    passed("the card that came opens from its line");

    // The more line unfolds the whole list, asked for whole.
    await pageQuiet(page);
    const all = await total();
    await calls();
    await page.click("#inbox .q-more");
    await page.waitForFunction((n) => document.querySelectorAll("#inbox .q-row").length >= n, all - 1, { timeout: 60000 });
    {
      const asked = await calls();
      check(asked.length >= 1 && asked.every((c) => c.args.count === undefined && c.args.from === undefined),
            `unfolded, the whole list is asked for (${JSON.stringify(asked)})`);
    }
    passed(`unfolded, every one of the ${all} cards is drawn`);
    check((await app.troubles()).length === 0, "no page errors: " + (await app.troubles()).join("; "));
  } finally {
    await app.close();
  }
});
