// What the person typed and has not sent survives the window: a half-typed
// card answer and a half-typed Books message are kept as they are typed,
// the window is killed (no chance to save anything at its end), and the
// window started again on the same home has them back in their fields (two
// pages of the window each typing into a card keep both); the
// close dialog says that there are drafts; an answer sent takes its draft
// away; a card whose question changed meanwhile says so over the words.
// Screenshots: drafts-*.png under $SHOTS.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node drafts_test.mjs
import { openApp, relaunch, runPageTest, check, passed, until, shot, writeFileSync, mkdirSync, existsSync, readFileSync,
         join, pressSettled, send } from "./harness.mjs";
import { readdirSync } from "node:fs";

const card = (slug, question) =>
  `---\nentity_type: question\nslug: ${slug}\nquestion: ${question}\nstatus: open\nkind: judgment\nasked_by: agent\n` +
  `asked_at: 2030-01-0${slug === "blue" ? 2 : 1}T10:00:00Z\n---\n\nFrom the shared account.\n`;
const HALF = "Yes, it is ours since 20";
const OTHER = "Not sure, ask Mi";
const BOOKS = "Please look at the March rent agai";

// The drafts file of the window, in its own local folder (never the vault).
function draftsFile(env) {
  const folder = join(env.XDG_DATA_HOME, "Tallyfern", "drafts");
  const names = existsSync(folder) ? readdirSync(folder).filter((n) => n.endsWith(".json")) : [];
  return names.length === 1 ? join(folder, names[0]) : null;
}
// Every page's part of it, as one.
const kept = (env) => {
  const file = draftsFile(env);
  let whole = null;
  try { whole = file ? JSON.parse(readFileSync(file, "utf8")) : null; } catch { return null; }
  if (!whole || !Array.isArray(whole.pages)) return whole;
  return { answers: whole.pages.flatMap((p) => p.answers), books: whole.pages.map((p) => p.books).find(Boolean) || "" };
};
const openInbox = async (page, slug = "blue") => {
  await page.click('#screens-nav button[data-screen="inbox"]');
  await page.waitForSelector(`#inbox .q-card[data-slug="${slug}"] textarea`);
};
const typeInto = async (page, selector, text) => {
  await page.click(selector);
  await page.keyboard.type(text);
};

await runPageTest(async (browser) => {
  const app = await openApp(browser);
  let again = null;
  try {
    const questions = join(app.vault, "Registry", "me", "questions");
    mkdirSync(questions, { recursive: true });
    writeFileSync(join(questions, "blue.md"), card("blue", "Is the Blue account yours?"));
    writeFileSync(join(questions, "rent.md"), card("rent", "Which payment is the rent?"));
    await until("the daemon's word of the cards", () =>
      app.page.evaluate(() => window.__progress.includes("questions-changed")), 60000);
    await openInbox(app.page);
    await until("both cards on the screen", () => app.page.evaluate(() =>
      document.querySelectorAll('#inbox [data-slug="blue"], #inbox [data-slug="rent"]').length === 2));

    // Half an answer on the open card and on the other one; the Books
    // message half typed.
    // The other one in a second page of the same served window: each page
    // keeps its own drafts, and neither's writes take the other's.
    await typeInto(app.page, '#inbox .q-card[data-slug="blue"] textarea', HALF);
    const second = await app.context.newPage();
    await second.goto(app.app.out.match(/^Serving the page at (http:\S+)\n/m)[1]);
    await second.waitForSelector("body[data-ready=true]");
    await openInbox(second);
    await second.click('#inbox .q-row[data-slug="rent"]');
    await second.waitForSelector('#inbox .q-card[data-slug="rent"] textarea');
    await typeInto(second, '#inbox .q-card[data-slug="rent"] textarea', OTHER);
    await app.page.click('#screens-nav button[data-screen="books"]');
    await app.page.waitForSelector("#books .books-steer textarea");
    await typeInto(app.page, "#books .books-steer textarea", BOOKS);
    const typed = (k, slug) => ((k && k.answers) || []).find((a) => a.slug === slug) || {};
    await until("the drafts written to the window's folder", () => {
      const k = kept(app.env);
      return k && k.books === BOOKS && typed(k, "blue").text === HALF && typed(k, "rent").text === OTHER;
    });
    check(typed(kept(app.env), "rent").question === "Which payment is the rent?", "a draft keeps the question it was typed under");
    check(/^[0-9a-f]{64}$/.test(typed(kept(app.env), "rent").shown_sha256 || ""), "and the daemon's hash of the card it was typed under");
    check(!JSON.stringify(readdirSync(join(app.vault, ".tallyfern"))).includes("draft"), "nothing of the drafts is in the vault");

    // The close dialog says there are drafts.
    await send(app.page, "app:first-close", null);
    await app.page.waitForSelector("#close-notice[open] #close-notice-drafts:not([hidden])");
    const said = await app.page.textContent("#close-notice-drafts");
    check(said.includes("They are kept"), "the close dialog says the unsent words are kept: " + said);
    await shot(app.page, "drafts-close-dialog");
    await app.page.keyboard.press("Escape");

    // Killed: nothing is saved at the end.
    app.app.kill("SIGKILL");
    await app.app.ended;
    passed("the window was killed");

    // The rent card's question changes while the window is away.
    writeFileSync(join(questions, "rent.md"), card("rent", "Which of the two payments is the rent?"));
    again = await relaunch(browser, app.env);
    const page = again.page;
    await page.waitForSelector("body[data-ready=true]");
    await openInbox(page);
    await page.waitForFunction((half) =>
      document.querySelector('#inbox .q-card[data-slug="blue"] textarea').value === half, HALF, { timeout: 30000 });
    check(!(await page.$('#inbox .q-card[data-slug="blue"].q-question-changed')), "the same question: no word of a change");
    passed("the half-typed answer is in its field again after the kill");
    await shot(page, "drafts-back-after-kill");
    await page.click('#inbox .q-row[data-slug="rent"]');
    await page.waitForFunction((other) => {
      const box = document.querySelector('#inbox .q-card[data-slug="rent"]');
      return box && box.querySelector("textarea").value === other && box.classList.contains("q-question-changed");
    }, OTHER, { timeout: 30000 });
    passed("a draft under a question that changed meanwhile is back, and the card says its question changed");
    await shot(page, "drafts-question-changed");
    await page.click('#screens-nav button[data-screen="books"]');
    await page.waitForFunction((words) => document.querySelector("#books .books-steer textarea")?.value === words,
      BOOKS, { timeout: 30000 });
    passed("the half-typed Books message is in its field again");

    // Sent (the first press takes the words for the new question, the
    // second sends): its draft leaves the file, the other stays.
    // The card the person chose last is the open one again.
    await openInbox(page, "rent");
    const sendButton = page.locator('#inbox .q-card[data-slug="rent"] button.q-send');
    await pressSettled(page, sendButton);
    await page.waitForSelector('#inbox .q-card[data-slug="rent"] button.q-send-again');
    await pressSettled(page, sendButton);
    await until("the sent answer's draft gone from the file", () => {
      const k = kept(app.env);
      return k && !typed(k, "rent").text && typed(k, "blue").text === HALF && k.books === BOOKS;
    });
    passed("an answer sent takes its draft away, the other drafts stay");
    check((await again.page.evaluate(() => window.__violations || [])).length === 0, "no security-policy violations");
  } finally {
    if (again) await again.quit();
    await app.close();
  }

  // Two pages with 2.2 MB of drafts each: together more than the window
  // reads back at its start, so the second is told, in its language, that
  // its words could not be kept, and the first page's all come back.
  const big = await openApp(browser, { locale: "de-DE" });
  try {
    const url = big.app.out.match(/^Serving the page at (http:\S+)\n/m)[1];
    const other = await big.context.newPage();
    await other.goto(url);
    await other.waitForSelector("body[data-ready=true]");
    const FIRST = "a".repeat(2200000), SECOND = "b".repeat(2200000);
    const landed = (page) => page.evaluate(() => Number(document.body.getAttribute("data-drafts-kept") || 0));
    const before = await landed(big.page);
    await big.page.evaluate((text) => window.Page.drafts.setBooks(text), FIRST);
    await until("the first page's drafts written", async () => (await landed(big.page)) > before && kept(big.env)?.books === FIRST);
    await other.evaluate((text) => window.Page.drafts.setMoney(text), SECOND);
    await other.waitForSelector("#notice:not([hidden])", { timeout: 30000 });
    const told = await other.textContent("#notice");
    check(told.includes("4 MB") && !told.includes("drafts not kept"), "the second page is told its drafts could not be kept: " + told);
    const k = kept(big.env);
    check(k.books === FIRST && !readFileSync(draftsFile(big.env), "utf8").includes("bbbb"),
          "the first page's drafts are all kept, and nothing of the second's over them");
    await shot(other, "drafts-too-large");
  } finally {
    await big.close();
  }
});
