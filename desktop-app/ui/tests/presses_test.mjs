// Presses and the keyboard in a real browser, on the Pennyrook program (it
// draws every screen used here) and its daemon: a start pressed twice while
// its answer is still on the way sends one command, and a period whose
// close was started is not offered to be started again; Enter in a one-line
// field presses its button; "Something's off?" takes the focus into its
// form and gives it back on Escape; an empty answer box has nothing to
// send; the close dialog's focus is on keeping the window's work going.
//   FENNICK_PENNYROOK=<program> DAEMON=<program> SHOTS=<folder> node presses_test.mjs
import { check, passed, until, shot, send, openApp, runPageTest, editionProgram, passedOver, mkdirSync, writeFileSync,
         join, pageTimersPast } from "./harness.mjs";

// The commands `names` are held on their way: each call is counted and
// waits until the test lets the calls go (`release`), then gets the stub's
// answer in `answers` or else the real command's.
async function holdCalls(page, names, answers = {}) {
  await page.evaluate(([names, answers]) => {
    const core = window.__FENNICK__.core;
    if (!core.__unheld) core.__unheld = core.invoke;
    const real = core.__unheld;
    // Calls still held from before go on as they were asked.
    (window.__held || []).splice(0).forEach((go) => go());
    window.__held = [];
    window.__heldCalls = {};
    core.invoke = (name, args) => {
      if (!names.includes(name)) return real(name, args);
      window.__heldCalls[name] = (window.__heldCalls[name] || 0) + 1;
      return new Promise((done) => window.__held.push(() => done(name in answers ? answers[name] : real(name, args))));
    };
  }, [names, answers]);
}
const heldCalls = (page, name) => page.evaluate((n) => window.__heldCalls[n] || 0, name);
const release = (page) => page.evaluate(() => { window.__held.splice(0).forEach((go) => go()); });
// Two presses in one go, the second before the first's answer can come.
const pressTwice = (page, sel) => page.$eval(sel, (b) => { b.click(); b.click(); });

await runPageTest(async (browser) => {
  const app = await openApp(browser, { program: editionProgram("Pennyrook") });
  const { page } = app;
  try {
    await until("the money screens in the row", () => page.$("body[data-money=ready]"), 20000);

    // A period of a set of books with no run yet, as the index tells it.
    const unrun = { letter: { period: "2026-12", period_label: "December 2026", stage: "working", status: "" } };

    // ---- an answer that comes after the person moved on -------------------
    // The money home's answer held until the books are on show: drawn then,
    // it would cover them.
    await holdCalls(page, ["money_home"]);
    await page.evaluate(() => {
      const core = window.__FENNICK__.core, held = core.invoke;
      core.invoke = (name, args) => {
        const answer = held(name, args);
        if (name === "money_home") answer.then(() => setTimeout(() => { window.__moneyAnswered = true; }, 0));
        return answer;
      };
    });
    await page.evaluate(() => { window.Page.openScreen("money"); });
    await until("the money home asked", async () => (await heldCalls(page, "money_home")) === 1);
    await page.evaluate(() => { window.Page.openScreen("books", { books: "acme", period: "2026-12" }); });
    await until("the books drawn", () => page.$("#books"));
    await release(page);
    await until("the money home's answer come", () => page.evaluate(() => window.__moneyAnswered === true));
    check(!(await page.$("#money-home")) && !!(await page.$("#books")) &&
          (await page.getAttribute("body", "data-screen")) === "books",
          "an answer for a screen the person left is not drawn over the one they went to");

    // A screen left before its first answer came (the review screen with a
    // path, whose draft is read every two seconds while it shows): once the
    // answer comes, it stops asking.
    await holdCalls(page, ["review_render"], { review_render: null });
    await page.evaluate(() => { window.Page.openScreen("review", { path: "Notes/draft.md" }); });
    await until("the review screen asked for its draft", async () => (await heldCalls(page, "review_render")) > 0);
    await page.evaluate(() => { window.Page.openScreen("books", { books: "acme", period: "2026-12" }); });
    await until("the books drawn again", () => page.$("#books"));
    await release(page);
    const asked = await heldCalls(page, "review_render");
    await pageTimersPast(page, 5000);
    check((await heldCalls(page, "review_render")) === asked && !(await page.$("#review-screen")),
          "a screen left before its first answer came asks no more once it comes");
    await release(page);

    // ---- a press does its thing once --------------------------------------
    const starts = [
      { name: "money's start", command: "money_start", answers: { money_start: { ok: true } },
        stubs: { money_home: { button: "Take another look", shown_words: "Money" } },
        open: () => page.evaluate(() => { window.Page.openScreen("money"); }), button: "#money-home .money-actions button" },
      { name: "books' start of a close", command: "start_close", answers: { start_close: "Started" },
        stubs: unrun,
        open: () => page.evaluate(() => { window.Page.openScreen("books", { books: "acme", period: "2026-12" }); }),
        button: '#books [data-act="start-close"]' },
      { name: "a new map, with Enter in its name field", command: "map_manage", answers: {}, stubs: {},
        open: () => page.evaluate(() => { window.Page.openScreen("map"); }), button: "#map-home .map-new",
        press: async () => {
          await page.fill("#map-home .map-new-name", "Corner bakery");
          await page.focus("#map-home .map-new-name");
          await page.keyboard.press("Enter");
          await page.keyboard.press("Enter");
        } },
    ];
    for (const s of starts) {
      await holdCalls(page, [s.command, ...Object.keys(s.stubs)], { ...s.stubs, ...s.answers });
      await s.open();
      await until(s.name + " drawn", async () => { await release(page); return page.$(s.button); });
      if (s.press) await s.press(); else await pressTwice(page, s.button);
      await until(s.name + " sent", async () => (await heldCalls(page, s.command)) > 0);
      const busy = await page.$eval(s.button, (b) => b.disabled && b.getAttribute("aria-busy") === "true");
      if (!s.press) await pressTwice(page, s.button);
      check(busy && (await heldCalls(page, s.command)) === 1, `${s.name}: pressed again while in flight, one call, the button busy`);
      // The answer let go, the button takes presses again (once all it
      // does after the answer is under way).
      const pressed = await page.$(s.button);
      await release(page);
      await page.waitForFunction((b) => !b.hasAttribute("aria-busy"), pressed);
    }
    // The close started is not offered again while the index has no run of it.
    await page.waitForSelector("#map-home[data-map=corner-bakery]", { timeout: 40000 });
    check((await page.inputValue("#map-home .map-new-name")) === "", "the name field is empty once its map is made");
    await holdCalls(page, ["letter"], unrun);
    await page.evaluate(() => { window.Page.openScreen("books", { books: "acme", period: "2026-12" }); });
    await until("the books screen drawn again", async () => { await release(page); return page.$("#books .books-close-offer"); });
    check(!(await page.$('#books [data-act="start-close"]')) && !!(await page.$("#books .books-started")),
          "a period whose close was started is told started, not offered again");
    const maps = await app.invoke("map_home", { map: null, today: new Date().toISOString().slice(0, 10), offsetMin: 0, dismissed: null });
    check(maps.map_names.filter((n) => n.slug === "corner-bakery").length === 1 &&
          !(await page.textContent("#notice")).includes("already exists"),
          "Enter twice in the map's name field made the map once, and nothing was refused");

    // Enter in the review screen's path field opens what is typed.
    await holdCalls(page, ["review_render"]);
    await page.evaluate(() => { window.Page.openScreen("review"); });
    await page.fill("#review-screen .review-open input", "Notes/draft.md");
    await page.focus("#review-screen .review-open input");
    await page.keyboard.press("Enter");
    await until("the review screen asked for the typed path", async () => (await heldCalls(page, "review_render")) === 1);
    await release(page);
    passed("Enter in the review screen's path field opens the path");

    // ---- the keyboard keeps its place -------------------------------------
    const questions = join(app.vault, "Registry", "me", "questions");
    mkdirSync(questions, { recursive: true });
    await passedOver(app, "odd-one.md", () => writeFileSync(join(questions, "odd-one.md"),
      "---\nentity_type: question\nslug: odd-one\nquestion: Which shop was the 14 March payment for?\nstatus: open\nkind: judgment\nasked_by: agent\n" +
      "asked_at: 2031-01-01T10:00:00Z\n---\n\nFrom the shared account.\n"));
    await page.click('#screens-nav button[data-screen="inbox"]');
    const card = '#inbox .q-card[data-slug="odd-one"]';
    await page.waitForSelector(card + " .q-off");
    const sendState = () => page.$eval(card + " .q-send", (b) => b.disabled);
    const emptyRefused = await sendState();
    await page.fill(card + " textarea.answer-box", "The bakery");
    check(emptyRefused && !(await sendState()), "Send takes no press while the answer box is empty, and takes one once words are in");
    await page.focus(card + " .q-off");
    await page.keyboard.press("Enter");
    const inForm = await page.evaluate((c) => {
      const now = document.activeElement, first = document.querySelector(c + " .q-reasons input, " + c + " .q-reasons textarea");
      return !!first && now === first;
    }, card);
    await page.keyboard.press("Escape");
    const back = await page.evaluate((c) => !document.querySelector(c + " .q-reasons") &&
      document.activeElement === document.querySelector(c + " .q-off"), card);
    check(inForm && back, "\"Something's off?\" moves the focus into its form, and Escape gives the link back with the focus on it");

    // The close dialog: Enter right after the window's close keeps it working.
    await send(page, "app:first-close", null);
    await page.waitForSelector("#close-notice[open]");
    check(await page.evaluate(() => document.activeElement && document.activeElement.id === "close-notice-keep"),
          "the close dialog's focus is on closing the window and keeping the work going");
    await shot(page, "presses-close-dialog");
    await page.keyboard.press("Escape");
    const troubles = await app.troubles();
    check(troubles.length === 0, "no page errors: " + troubles.join(" | "));
  } finally {
    await app.close();
  }
});
