// The Questions screen over 10,000 open cards in a real browser against the
// real daemon: while nothing changes the page asks nothing (its poll after
// the daemon's silence included), and one card rewritten by a round costs
// one call, told by the daemon's event.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node inbox_test.mjs
import { rmSync } from "node:fs";
import { check, passed, until, sleep, shot, runPageTest, openApp, writeFileSync, mkdirSync, join, daemonTells, pageTimersPast, pageQuiet,
         heardOf, quietOf } from "./harness.mjs";

const kCards = 10000;
// Longer than the screen's poll after silence (10 s).
const kPollPeriod = 12000;

// The last card is asked after every other one (the daemon's own cards
// included), so it is the one the screen opens; the one before it is the
// first row.
const askedAt = (n) => (n === kCards - 1 ? "2030-01-01T10:00:00Z" : n === kCards - 2 ? "2029-01-01T10:00:00Z" : "2026-01-01T10:00:00Z");
const cardText = (n, question, at = askedAt(n)) =>
  `---\nentity_type: question\nslug: card-${n}\nquestion: ${question}\nstatus: open\nkind: judgment\nasked_by: agent\n` +
  `asked_at: ${at}\n---\n\nFrom the shared account.\n`;

await runPageTest(async (browser) => {
  const app = await openApp(browser);
  const { page, invoke } = app;
  try {
    const questions = join(app.vault, "Registry", "me", "questions");
    mkdirSync(questions, { recursive: true });
    // The daemon has taken the cards in once its watcher told of a pass
    // over each of them.
    const taken = new Set();
    await daemonTells(app.daemonPort, "questions-changed", (p) => {
      for (const f of p.added_or_modified || []) if (/\/card-\d+\.md$/.test(f)) taken.add(f);
      return taken.size === kCards;
    }, () => {
      for (let n = 0; n < kCards; ++n) writeFileSync(join(questions, `card-${n}.md`), cardText(n, `Is payment ${n} rent?`));
    }, 120000);
    const told = () => heardOf(page, "questions-changed");
    // And went quiet: no word of them over one of the page's banner polls.
    await quietOf(page, "questions-changed");
    passed("the daemon told of each of the cards and went quiet");

    // Every command the page asks from here on is counted.
    await page.evaluate(() => {
      const core = window.__FENNICK__.core;
      const real = core.invoke;
      window.__asked = {};
      core.invoke = (name, args) => {
        window.__asked[name] = (window.__asked[name] || 0) + 1;
        return real(name, args);
      };
    });
    const asked = (name) => page.evaluate((n) => window.__asked[n] || 0, name);
    const forget = () => page.evaluate(() => { window.__asked = {}; });

    const returns = () => page.evaluate(() => window.Page.daemonReturns);
    const toldBeforeOpening = await told();
    const returnsBeforeOpening = await returns();
    await page.click('#screens-nav button[data-screen="inbox"]');
    const newest = `card-${kCards - 1}`;
    await page.waitForSelector(`#inbox .q-card[data-slug="${newest}"]`, { timeout: 60000 });
    // A word of a card change while the screen opened (a slow daemon still
    // taking the cards in), or the daemon seen answering again after its
    // silence (a slow machine), is one more call the page owes.
    const owed = (await told()) - toldBeforeOpening + (await returns()) - returnsBeforeOpening;
    check((await asked("inbox")) >= 1 && (await asked("inbox")) <= 1 + owed,
          `opening the screen asks for the inbox once (${await asked("inbox")} calls, ${owed} words of changes or returns meanwhile)`);
    const shown = (await invoke("inbox", { books: "", period: "", status: null })).count;
    // With the daemon's own consent card.
    check(shown >= kCards, `the inbox holds all ${kCards} cards (${shown})`);
    await shot(page, "inbox-10000");

    // A poll period in which the daemon told of no card change: a slow
    // daemon may still tell of the last cards it took in, or miss a status
    // call on a loaded machine and so be seen coming back (after which the
    // page asks again, as it should), so a period with either is tried
    // again, a few times at most.
    let heard = 0;
    let toldInPeriod = 0;
    for (let tries = 0; tries < 4; ++tries) {
      // What came before the period is answered first, so that it is not
      // taken for a call with nothing changed: a word told just before it
      // (the read at its burst's end, a read asked again while one was
      // out), and the daemon's coming back since the screen last asked,
      // which the screen's next poll reads for.
      await pageTimersPast(page, kPollPeriod);
      await pageQuiet(page);
      await forget();
      heard = await page.evaluate(() => window.__progress.length);
      const toldAtStart = await told();
      const returnsAtStart = await returns();
      // The screen's poll due within the period has come and gone.
      await pageTimersPast(page, kPollPeriod);
      toldInPeriod = (await told()) - toldAtStart + (await returns()) - returnsAtStart;
      if (!toldInPeriod) break;
    }
    check(toldInPeriod === 0, "a poll period came in which the daemon told of no card change and was not seen coming back");
    check((await asked("inbox")) === 0, "with nothing changed no inbox call over a poll period");
    console.log(`(the daemon told of ${(await page.evaluate(() => window.__progress.length)) - heard} other changes meanwhile)`);

    // A round rewrites the newest card: the daemon tells, the screen asks once.
    const before = await told();
    writeFileSync(join(questions, `${newest}.md`), cardText(kCards - 1, "Is payment changed rent?"));
    await until("the daemon's word of the changed card", async () => (await told()) > before, 30000);
    await page.waitForFunction((slug) => {
      const card = document.querySelector(`#inbox .q-card[data-slug="${slug}"]`);
      return card && card.textContent.includes("Is payment changed rent?");
    }, newest, { timeout: 30000 });
    // A change told while the call was out is asked for right after it.
    await pageQuiet(page);
    check((await asked("inbox")) === 1, `one changed card costs one inbox call (${await asked("inbox")})`);
    // Its place is unchanged, so nothing that carries the whole list is sent.
    check((await asked("inbox_layout")) === 0, `a card changed in its place asks for no layout (${await asked("inbox_layout")})`);

    // The first row rewritten with a time that takes it past the open card:
    // the open card stays open and the rows keep their order, so the layout
    // is not asked for again.
    {
      await forget();
      const second = `card-${kCards - 2}`;
      const words = "Is payment overtaking rent?";
      writeFileSync(join(questions, `${second}.md`), cardText(kCards - 2, words, "2031-01-01T10:00:00Z"));
      await page.waitForFunction(([slug, words]) => {
        const row = document.querySelector("#inbox .q-list .q-row");
        return row && row.getAttribute("data-slug") === slug && row.textContent.includes(words);
      }, [second, words], { timeout: 30000 });
      check(await page.$eval("#inbox .q-list .q-card:not(.q-confirm)", (c) => c.getAttribute("data-slug")) === newest, "the open card stays open");
      check((await asked("inbox_layout")) === 0, `a card that passes the open card asks for no layout (${await asked("inbox_layout")})`);
    }

    // Every card as a row: only the ages in sight are asked for, and a row
    // scrolled into sight gets its age.
    {
      await forget();
      await page.click("#inbox .q-more");
      await page.waitForFunction((n) => document.querySelectorAll("#inbox .q-row").length >= n, kCards - 1, { timeout: 60000 });
      await until("the first row's age", () => page.$("#inbox .q-row .q-age:not(:empty)"), 20000);
      const last = page.locator("#inbox .q-row").last();
      await last.scrollIntoViewIfNeeded();
      await until("the last row's age", async () => (await last.locator(".q-age").textContent()) !== "", 20000);
      const ages = await asked("relative_age");
      check(ages < 500, `${kCards} rows ask only the ages in sight (${ages} calls)`);
    }
    // Cards leaving, changing and coming all over the rows at once, the
    // keyboard focus on a row far down: the rows stay in the list's order,
    // each card once, every unchanged row the same node (the focused one
    // keeping the focus), and no group of rows grows past twice its size.
    {
      const rowsInOrder = async () => {
        const cards = (await invoke("inbox", { books: "", period: "", status: null })).cards.map((c) => c.slug);
        const open = await page.$eval("#inbox .q-list .q-card:not(.q-confirm)", (c) => c.getAttribute("data-slug"));
        return [open, ...cards.filter((slug) => slug !== open)];
      };
      const drawn = () => page.evaluate(() => Array.from(document.querySelectorAll("#inbox .q-list [data-slug]"), (n) => n.getAttribute("data-slug")));
      const groups = () => page.evaluate(() => Array.from(document.querySelectorAll("#inbox .q-rows"), (g) => g.children.length));
      const focused = "card-5000";
      await page.evaluate((slug) => {
        document.querySelectorAll("#inbox .q-row").forEach((n) => { n.__seen = n.getAttribute("data-slug"); });
        const row = document.querySelector(`#inbox .q-row[data-slug="${slug}"]`);
        row.scrollIntoView({ block: "center" });
        row.focus();
      }, focused);
      const gone = [], changed = [];
      for (let n = 100; n < kCards - 2; n += 211) (gone.length <= changed.length ? gone : changed).push(n);
      for (const n of gone) rmSync(join(questions, `card-${n}.md`));
      for (const n of changed) writeFileSync(join(questions, `card-${n}.md`), cardText(n, `Is payment ${n} churned rent?`));
      const came = [17, 4999, 5000, 7777].map((n) => `card-${n}a`);
      for (const slug of came) writeFileSync(join(questions, `${slug}.md`), cardText(0, `Is ${slug} new?`).replace("slug: card-0", `slug: ${slug}`));
      await page.waitForSelector("#inbox .q-new", { timeout: 30000 });
      // Rooms of the gone cards stay until the pointer moves.
      await page.mouse.move(5, 5);
      await page.mouse.move(7, 9);
      await page.waitForFunction(([gone, changed]) => !document.querySelector("#inbox .q-gone") &&
        gone.every((n) => !document.querySelector(`#inbox [data-slug="card-${n}"]`)) &&
        changed.every((n) => (document.querySelector(`#inbox [data-slug="card-${n}"]`)?.textContent || "").includes("churned")), [gone, changed], { timeout: 30000 });
      const order = await rowsInOrder();
      check(JSON.stringify(await drawn()) === JSON.stringify(order.filter((slug) => !came.includes(slug))),
            `after ${gone.length} cards left and ${changed.length} changed the rows are in the list's order, each once`);
      const kept = await page.evaluate(([gone, changed]) => {
        const mine = new Set([...gone, ...changed].map((n) => `card-${n}`));
        return Array.from(document.querySelectorAll("#inbox .q-row")).filter((n) => !mine.has(n.getAttribute("data-slug")) && n.__seen !== n.getAttribute("data-slug")).length;
      }, [gone, changed]);
      check(kept === 0, `every unchanged row is the same node (${kept} drawn anew)`);
      check(await page.evaluate((slug) => document.activeElement?.getAttribute("data-slug") === slug, focused), "the focused row keeps the focus");
      await page.click("#inbox .q-new");
      await page.waitForFunction((came) => came.every((slug) => document.querySelector(`#inbox [data-slug="${slug}"]`)), came, { timeout: 30000 });
      check(JSON.stringify(await drawn()) === JSON.stringify(await rowsInOrder()), "the new cards opened take their places in the list's order");
      const sizes = await groups();
      check(Math.max(...sizes) <= 40 && sizes.every((n) => n > 0), `no group of rows is empty or past twice its size (${Math.max(...sizes)} at most)`);
    }
    // Away on another screen and back: the screen draws from its answer as
    // on a first visit (a card that came meanwhile is in the list, with no
    // line of new questions; one gone is gone, one changed drawn as it is
    // now), the cards open drawn afresh, and every other row the node it
    // was, its age still ticking.
    {
      const ticking = "card-tick";
      const askedTick = Date.now() - 20000;
      writeFileSync(join(questions, `${ticking}.md`),
                    cardText(0, "Is this age ticking?", new Date(askedTick).toISOString().replace(/\.\d+Z$/, "Z")).replace("slug: card-0", `slug: ${ticking}`));
      await page.waitForSelector("#inbox .q-new", { timeout: 30000 });
      await page.click("#inbox .q-new");
      // Opened as the newest that came; pressing another row makes it a row.
      await page.waitForSelector(`#inbox .q-card[data-slug="${ticking}"]`, { timeout: 30000 });
      await page.click(`#inbox .q-row[data-slug="card-${kCards - 2}"]`);
      const tickAge = `#inbox .q-row[data-slug="${ticking}"] .q-age`;
      await page.waitForFunction((s) => /second/.test(document.querySelector(s)?.textContent || ""), tickAge, { timeout: 30000 });
      const before = await page.$eval(tickAge, (n) => n.textContent);
      await page.evaluate(() => document.querySelectorAll("#inbox .q-list > .q-rows > *").forEach((n) => { n.__before = n.getAttribute("data-slug") || "?"; }));
      const away = await page.evaluate(() => {
        const b = [...document.querySelectorAll("#screens-nav button[data-screen]")].find((x) => x.getAttribute("data-screen") !== "inbox");
        b.click();
        return b.getAttribute("data-screen");
      });
      await page.waitForFunction(() => !document.getElementById("inbox"));
      const gone = "card-300", changed = "card-301", came = "card-302a";
      rmSync(join(questions, `${gone}.md`));
      writeFileSync(join(questions, `${changed}.md`), cardText(301, "Is payment 301 changed while away?"));
      writeFileSync(join(questions, `${came}.md`), cardText(0, "Did this come while away?").replace("slug: card-0", `slug: ${came}`));
      await until("the daemon's list of what changed while away", async () => {
        const cards = (await invoke("inbox", { books: "", period: "", status: null })).cards;
        return !cards.some((c) => c.slug === gone) && cards.some((c) => c.slug === came) &&
          cards.some((c) => c.slug === changed && c.question.includes("while away"));
      }, 30000);
      // Long enough away for the page to let go of ages no longer in it, and
      // into the age's next minute.
      const awayFrom = Date.now();
      await until("a minute since the card was asked", () => Date.now() - awayFrom > 6000 && Date.now() - askedTick > 62000, 90000);
      await page.click('#screens-nav button[data-screen="inbox"]');
      await page.waitForFunction(([changed, came]) => (document.querySelector(`#inbox [data-slug="${changed}"]`)?.textContent || "").includes("while away") &&
        !!document.querySelector(`#inbox [data-slug="${came}"]`), [changed, came], { timeout: 30000 });
      check(!(await page.$("#inbox .q-new")), `back from ${away}, what came meanwhile is in the list with no line of new questions`);
      check(!(await page.$(`#inbox [data-slug="${gone}"]`)), "a card gone meanwhile is not drawn");
      const drawn = await page.evaluate(() => Array.from(document.querySelectorAll("#inbox .q-list [data-slug]"), (n) => n.getAttribute("data-slug")));
      const cards = (await invoke("inbox", { books: "", period: "", status: null })).cards.map((c) => c.slug);
      const open = await page.$eval("#inbox .q-list .q-card:not(.q-confirm)", (c) => c.getAttribute("data-slug"));
      check(JSON.stringify(drawn) === JSON.stringify([open, ...cards.filter((slug) => slug !== open)]), "back, the rows are in the list's order, each once");
      const { anew, cardsKept } = await page.evaluate((mine) => ({
        anew: Array.from(document.querySelectorAll("#inbox .q-row")).filter((n) => n.__before !== n.getAttribute("data-slug") &&
          !mine.includes(n.getAttribute("data-slug"))).length,
        cardsKept: Array.from(document.querySelectorAll("#inbox .q-card")).filter((n) => n.__before).length,
      }), [changed, came]);
      check(anew === 0, `back, every unchanged row is the node it was (${anew} drawn anew)`);
      check(cardsKept === 0, `back, the open card is drawn afresh (${cardsKept} kept)`);
      await until(`the kept row's age past its minute (read "${before}" before leaving)`, () =>
        page.$eval(tickAge, (n) => /minute/.test(n.textContent)).catch(() => false), 30000);
    }
    // What a call costs as the page sees it (told, not checked): unchanged,
    // then with one card rewritten since the last call.
    const timed = () => page.evaluate(async () => {
      const t0 = performance.now();
      await window.__FENNICK__.core.invoke("inbox", { books: "", period: "", status: null });
      return Math.round(performance.now() - t0);
    });
    const unchanged = await timed();
    writeFileSync(join(questions, "card-0.md"), cardText(0, "Is payment zero rent?"));
    await sleep(50);
    console.log(`(an inbox call at ${kCards} cards as the page sees it: ${unchanged} ms unchanged, ${await timed()} ms after one card changed)`);
    check((await app.troubles()).length === 0, "no page errors: " + (await app.troubles()).join("; "));
  } finally {
    await app.close();
  }
});
