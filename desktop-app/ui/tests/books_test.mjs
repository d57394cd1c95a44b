// The books screen in a real browser, on the product program against its
// real daemon: a vault holding the March close of a set of books called
// "acme" (the period-close notes the C++ tests of the books screen use: a
// paid line with its file staged, one still sought, a photo that may be a
// receipt, one left out, a letter drafted) and a delivery plan with a step
// waiting for the person's OK, read by the daemon's index. The screen shows
// the books and the letter; "Go ahead" reaches the daemon once however it is
// pressed; marking the letter sent, received and filed changes the
// correspondence log and the run as the daemon keeps them; documents and the
// mail program go to the desktop's opener (a stand-in here) and nothing
// outside the vault is opened. Screenshots: books-*.png under $SHOTS.
import { chmodSync } from "node:fs";
import { openApp, runPageTest, check, passed, until, shot, pageQuiet, readFileSync, writeFileSync, mkdirSync, existsSync,
         join, chooseLanguage, englishOnScreen } from "./harness.mjs";

function write(path, text) {
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, text);
}
function front(fields) {
  return "---\n" + Object.entries(fields).map(([k, v]) => `${k}: ${v}`).join("\n") + "\n---\n";
}
const read = (path) => (existsSync(path) ? readFileSync(path, "utf8") : "");
const GO_AHEAD = "Go ahead: Upload \u00b7 the portal";

// The period-close notes, as the period close writes them.
function writeBooks(vault, outside) {
  const books = join(vault, "Notes/bookkeeping");
  const march = join(books, "acme/2025-03");
  write(join(books, "books/acme.md"), front({ name: "Acme Trading Company of the North", recipient: "bookkeeper" }));
  write(join(books, "books/beta.md"), front({ name: "Beta Household" }));
  const run = (folder, period, status) => write(join(folder, "run.md"), front({
    kind: "period_close_run", period, status, accountant: "Rudi Vizu \u00b7 Vizu & Co", current_activity: "Reading mail",
    updated_at: "2025-04-02T10:00:00Z" }));
  run(march, "2025-03", "review");
  run(join(books, "acme/2025-02"), "2025-02", "done");
  run(join(books, "beta/2025-03"), "2025-03", "running");
  const items = [
    { line_key: "t1", kind: "transaction", sort_order: 1, date: "2025-03-03", vendor: "Spotify AB", amount: -9.99,
      source: "Gmail receipt", status: "matched", receipt_path: "receipts/spotify-2025-03.PDF" },
    { line_key: "t2", kind: "transaction", sort_order: 2, date: "2025-02-30", vendor: "Rovu", status: "pending" },
    { line_key: "c1", kind: "receipt", sort_order: 3, status: "candidate", photo_uuid: "p-1" },
    { line_key: "x1", kind: "receipt", sort_order: 4, status: "excluded", why: "private" },
    // A line whose document the ledger places outside the vault.
    { line_key: "t9", kind: "transaction", sort_order: 5, date: "2025-03-20", vendor: "Elsewhere Ltd", amount: -5,
      status: "matched", receipt_path: outside },
  ];
  // One note per line, named by its key as the daemon names the notes it writes.
  items.forEach((item) => write(join(march, "items", item.line_key + ".md"), front({ period: "2025-03", ...item })));
  write(join(march, "attachments-to-send/spotify-2025-03.pdf"), "%PDF");
  write(join(vault, "Notes/receipts/spotify-2025-03.PDF"), "%PDF");
  write(join(march, "accountant-email-draft.md"), front({ subject: "March books", to: "Rudi Vizu <rudi@vizu.example>" }) +
    "Dear Rudi,\n\nHere are the **March books**, all but one receipt.\n");
  write(join(march, "delivery.md"), "## Upload \u00b7 the portal \u00b7 ready\n\nThe portal takes the PDFs.\n\n" +
    "## Email \u00b7 Rudi \u00b7 draft\n");
  return march;
}

await runPageTest(async (browser) => {
  let opened = null;
  const app = await openApp(browser, {
    // The desktop's opener (documents, folders, the mailto link) is a
    // stand-in that writes down what it was handed, one argument a line.
    before(home, env) {
      const bin = join(home, "opener-bin");
      opened = join(home, "opened.txt");
      mkdirSync(bin, { recursive: true });
      write(join(bin, "xdg-open"), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${opened}'; done\n`);
      chmodSync(join(bin, "xdg-open"), 0o755);
      env.PATH = bin + ":" + env.PATH;
    },
  });
  const { page, vault } = app;
  const outside = join(app.root, "outside", "invoice.pdf");
  write(outside, "%PDF");
  const march = writeBooks(vault, outside);
  const log = join(march, "accountant-correspondence.md");
  const daemon = `http://127.0.0.1:${app.daemonPort}`;
  const rebuilt = await fetch(daemon + "/index/rebuild", { method: "POST", headers: { "content-type": "application/json" }, body: "{}" });
  check(rebuilt.ok, "the daemon rebuilds its index over the period-close notes");
  const where = { books: "acme", period: "2025-03" };
  // The page reads again on its own until the stage moves; an index slower
  // than its reading (a loaded machine) is waited for by opening it again.
  async function screenAt(stage) {
    const selector = `#books[data-stage="${stage}"] .books-after`;
    const itself = await page.waitForSelector(selector, { timeout: 12000 }).then(() => true, () => false);
    if (!itself) {
      console.log("note: the index took longer than the page's own readings; opening the screen again");
      await until("the screen at " + stage, async () => {
        if (await page.$(selector)) return true;
        await page.evaluate((w) => window.Page.openScreen("books", w), where);
        await pageQuiet(page);
        return !!(await page.$(selector));
      }, 60000);
    }
  }
  await until("the index holding the March close", async () => {
    const v = await app.invoke("letter", where);
    return v && v.rows && v.rows.length === 5 && v.stage === "ready_to_send" ? v : null;
  });
  await until("the February run and the second set of books", async () => {
    const s = await app.invoke("stepper", where);
    const scopes = await app.invoke("books_scopes", { current: "acme", period: "2025-03" });
    return s.back === "2025-02" && scopes.scopes.length === 2;
  });

  // ---- the books screen and its letter ------------------------------------
  await page.click('#screens-nav button[data-screen="books"]');
  await page.waitForSelector("#books .books-letter, #books .books-after");
  await page.evaluate((w) => window.Page.openScreen("books", w), where);
  await page.waitForSelector('#books[data-period="2025-03"][data-stage="ready_to_send"] .books-letter');
  const screen = await page.evaluate(() => {
    const q = (s) => { const n = document.querySelector(s); return n ? n.textContent : null; };
    return {
      title: q("#books .books-title"), name: q("#books .books-name"), prose: q("#books .letter-prose"),
      strong: q("#books .letter-prose strong"), head: q("#books .letter-head"), attached: q("#books .letter-attachments"),
      send: q("#books .books-send h2"), ready: q("#books .books-ready-line"), plan: q("#books .books-plan"),
      rail: q("#books .books-rail"), live: q("#books .books-liveness"), door: q("#books .books-door"),
      scopes: Array.from(document.querySelectorAll("#books .books-scope")).map((b) => b.textContent),
      dot: !!document.querySelector('#books .books-scope[data-books="beta"] .dot-needs_you'),
      steer: document.querySelector("#books .books-steer textarea").placeholder,
    };
  });
  check(screen.title === "Acme Trading C\u2026 of the North \u2014 March 2025" && screen.name === "Acme Trading Company of the North",
        "the books screen is titled by the shortened books name and the period: " + screen.title);
  check(screen.head.includes("Rudi Vizu <rudi@vizu.example>") && screen.head.includes("March books"),
        "the letter is addressed from its draft and carries its subject");
  check(screen.prose.includes("Here are the March books, all but one receipt.") && screen.strong === "March books",
        "the letter's prose is drawn from the draft, its bold words strong and no markup shown");
  check(screen.attached.includes("Attached \u2014 1 so far") && screen.attached.includes("spotify-2025-03.pdf") &&
        screen.attached.includes("A receipt for Rovu"), "the attachments list the staged file and the receipt still sought");
  check(screen.send === "Getting it to your bookkeeper" && screen.ready.length > 0, "a letter ready to send shows its send block");
  check(screen.plan.includes("Go ahead"), "the delivery plan's waiting step offers its go-ahead");
  check(screen.rail.includes("March 2025, so far") && screen.rail.includes("Found in your mail"), "the rail tallies where the documents came from");
  check(screen.live.includes("Nothing running just now"), "the run's status line is drawn: " + screen.live);
  check(screen.door.includes("photos look like receipts"), "the review door offers the found photo");
  check(screen.scopes.length === 2 && screen.dot, "the books switcher lists both sets, the other one marked as needing you");
  check(screen.steer === "Ask me anything about this, or tell me something\u2026", "the steering box has the screen's placeholder");
  await shot(page, "books-letter");

  // ---- the letter's sending words in the person's language ----------------
  // In German and in Arabic the send block, the rail and the status line
  // read in that language; the words
  // the books set and the letter bring with them (the recipient, the files)
  // are the person's own and left out.
  for (const language of ["de", "ar"]) {
    await chooseLanguage(page, language);
    await page.evaluate((w) => window.Page.openScreen("books", w), where);
    await page.waitForSelector('#books[data-period="2025-03"][data-stage="ready_to_send"] .books-send h2');
    const heading = await page.$eval("#books .books-send h2", (h) => h.textContent);
    check(heading.includes("bookkeeper") && !heading.startsWith("Getting"), `the send block's heading is in ${language}: ${heading}`);
    const left = [...await englishOnScreen(page, language, new Set(), "#books .books-send"),
                  ...await englishOnScreen(page, language, new Set(), "#books .books-rail"),
                  ...await englishOnScreen(page, language, new Set(), "#books .books-liveness"),
                  ...await englishOnScreen(page, language, new Set(), "#books .letter-attachments", new Set(["spotify", "pdf"]))];
    check(!left.length, `the send block, the rail, the status line and the attachments in ${language} show no English: ` + left.join("; "));
    const title = await page.$eval("#books .books-title", (t) => t.textContent);
    check(!title.includes("March") && title.includes("2025"), `the books screen's period is named in ${language}: ${title}`);
    if (language === "ar") {
      check(await page.$eval("#books .books-send", (s) => getComputedStyle(s).direction) === "rtl", "the Arabic send block is drawn right to left");
    }
    await shot(page, "books-letter-" + language);
  }
  await chooseLanguage(page, "en");
  await page.evaluate((w) => window.Page.openScreen("books", w), where);
  await page.waitForSelector('#books[data-period="2025-03"][data-stage="ready_to_send"] .books-letter');

  // ---- the period arrows and the switcher -------------------------------------
  await page.click("#books [data-act=period-back]");
  await page.waitForSelector('#books[data-period="2025-02"]');
  await page.click("#books [data-act=period-forward]");
  await page.waitForSelector('#books[data-period="2025-03"][data-stage="ready_to_send"] .books-letter');
  await page.click('#books .books-scope[data-books="beta"]');
  await until("the other set of books", () => page.evaluate(() =>
    document.querySelector("#books").getAttribute("data-books") === "beta" &&
    document.querySelector("#books .books-name").textContent === "Beta Household"));
  await shot(page, "books-other-set");
  await page.click('#books .books-scope[data-books="acme"]');
  await page.waitForSelector('#books[data-books="acme"][data-stage="ready_to_send"] .books-letter');
  passed("the arrows step to the February close and back, the switcher to the other set and back");

  // ---- "Go ahead" posts once -----------------------------------------------------
  const goAheads = () => read(log).split(GO_AHEAD).length - 1;
  check(goAheads() === 0, "no go-ahead is in the correspondence log yet");
  // The rounds may not work as the person yet: the go-ahead is kept in the
  // log, and the press says the round was not started.
  await page.evaluate(() => { document.getElementById("notice").textContent = ""; });
  await page.dblclick("#books [data-act=go-ahead]");
  await until("the go-ahead in the correspondence log", () => goAheads() > 0);
  await page.waitForFunction(() => document.getElementById("notice").textContent.startsWith("Not started"), null, { timeout: 40000 });
  // A later press (another window, a stale page) is refused by the command.
  const again = await app.invoke("letter_go_ahead", { ...where, request: GO_AHEAD }).then(() => "null", (e) => String(e));
  // Every press the page sent is answered (a second one written late would
  // be in the log by then).
  await pageQuiet(page);
  check(goAheads() === 1, "a double press of Go ahead writes it to the log once");
  check(again.includes("That step is no longer waiting for your OK."), "a second go-ahead for the same step is refused: " + again);
  check(/## You said · \d{4}-\d\d-\d\dT/.test(read(log)), "the go-ahead stands in the log as something the person said");
  await shot(page, "books-go-ahead");

  // ---- the material review ----------------------------------------------------------
  await page.click("#books .books-door [data-act=open-material]");
  await page.waitForSelector('#books .material-tile[data-line="c1"]');
  await page.click('#books .material-tile[data-line="c1"] [data-act=verdict-excluded]');
  await page.waitForSelector('#books .material-tile.excluded[data-line="c1"]');
  const summary = await page.textContent("#books .material-summary");
  check(summary === "All 1 decided. 0 included, 1 dropped.", "a verdict on the photo is kept and counted: " + summary);
  await until("the verdict on the photo's line item", () => /^status: "?excluded"?$/m.test(read(join(march, "items/c1.md"))));
  await shot(page, "books-material");

  // ---- steering the close ---------------------------------------------------------------
  // A round the daemon does not start is told as such, never "Sent.": the
  // words stay in the log and in the box, and nothing says it works on them.
  await page.evaluate(() => { document.getElementById("notice").textContent = ""; });
  await page.fill("#books .books-steer textarea", "  The Rovu line was cash; there is no receipt.  ");
  await page.click("#books [data-act=steer]");
  await until("the steer in the correspondence log", () => read(log).includes("\n> The Rovu line was cash; there is no receipt.\n") ||
    read(log).includes("\nThe Rovu line was cash; there is no receipt.\n"));
  await page.waitForFunction(() => document.getElementById("notice").textContent.length > 0, null, { timeout: 40000 });
  const steerSaid = await page.textContent("#notice");
  check(steerSaid.startsWith("Not started") && (await page.getAttribute("#notice", "class")).includes("warn"),
        "a steer the daemon refuses shows its refusal as a warning: " + steerSaid);
  check((await page.inputValue("#books .books-steer textarea")).includes("The Rovu line was cash"), "the refused words stay in the box");
  check(!(await page.textContent("#books .books-liveness")).includes("Got it"), "a refused steer is not told as taken up");
  check(/^status: "?review"?$/m.test(read(join(march, "run.md"))), "a steer leaves a letter under review at its stage");

  // ---- "Set it up in my mail": the request quoted back, in the log, and asked -----------
  const SET_UP = "Set it up in my mail, and stop before sending.";
  await page.evaluate(() => { document.getElementById("notice").textContent = ""; });
  await page.click("#books [data-act=set-up]");
  await until("the request quoted back on the press", () => page.evaluate((said) =>
    (document.querySelector("#books .send-said") || { textContent: "" }).textContent.includes(said), SET_UP));
  await until("the request in the correspondence log", () => read(log).includes(SET_UP));
  await page.waitForFunction(() => document.getElementById("notice").textContent.startsWith("Not started"), null, { timeout: 40000 });
  await pageQuiet(page);
  check(!(await page.$("#books .send-whereabouts.where-asked")), "a request no round took up is not told as being set up");

  // ---- the ledger, its documents and the mail program ---------------------------------
  await page.click("#books .books-rail [data-act=ledger]");
  await page.waitForSelector('#books .ledger-table tr[data-key="t1"] [data-act=open-document]');
  const t9Link = await page.$('#books .ledger-table tr[data-key="t9"] [data-act=open-document]');
  check(t9Link === null, "a line whose document lies outside the vault offers no document to open");
  await page.click('#books .ledger-table tr[data-key="t1"] [data-act=open-document]');
  await until("the opener handed the receipt", () => read(opened).includes("spotify-2025-03.PDF"));
  check(read(opened).trim().split("\n").every((line) => line.startsWith(vault)), "the document opened lies inside the vault: " + read(opened));
  const refusals = [];
  for (const args of [{ ...where, key: "t9" }, { books: "../../..", period: "2025-03", key: "t1" },
                      { books: "acme", period: "../../../..", key: "t1" }, { ...where, key: "/etc/passwd" }]) {
    refusals.push(await app.invoke("open_document", args).then((r) => "opened " + r, (e) => String(e)));
  }
  check(refusals.every((r) => !r.startsWith("opened")), "paths outside the vault, given by the ledger or the page, are refused: " + refusals.join(" | "));
  check(!read(opened).includes(outside), "the outside file never reached the opener");
  await shot(page, "books-ledger");
  await page.click("#books [data-act=open-in-mail]");
  await until("the mail link", () => read(opened).includes("mailto:"));
  const mailto = read(opened).split("\n").find((l) => l.startsWith("mailto:"));
  check(mailto.startsWith("mailto:rudi@vizu.example?subject=March%20books&body=Dear%20Rudi%2C"),
        "the letter goes to the mail program as one mailto link: " + mailto);
  await page.click("#books [data-act=reveal-files]");
  await until("the folder of files to send", () => read(opened).split("\n").some((l) => l.endsWith("/2025-03/attachments-to-send")));

  // ---- marked sent -------------------------------------------------------------------------
  await page.click("#books [data-act=mark-sent]");
  await page.click("#books [data-act=confirm-sent]");
  await until("the sending in the correspondence log", () => read(log).includes("## Sent to accountant \u00b7 "));
  await until("the run marked sent", () => read(join(march, "run.md")).match(/^status: "?sent"?$/m));
  await screenAt("sent");
  const after = await page.evaluate(() => ({
    lead: document.querySelector("#books .after-lead").textContent,
    empty: (document.querySelector("#books .thread-empty") || {}).textContent || null,
    thread: document.querySelectorAll("#books .thread li").length,
    finished: !!document.querySelector("#books .after-finished [data-act=filed]"),
  }));
  check(after.lead.startsWith("March's done."), "the screen after sending leads with what happened: " + after.lead);
  const entries = (read(log).match(/^## /gm) || []).length;
  check(after.thread === entries && after.finished, "the thread holds the log's entries and the period can be filed");
  await shot(page, "books-sent");
  // The screen after sending, in German and in Arabic: its lead, the letter
  // sent and the card that asks whether the period is finished (the
  // thread's lines are the log's own words and stay as written).
  for (const language of ["de", "ar"]) {
    await chooseLanguage(page, language);
    await page.evaluate((w) => window.Page.openScreen("books", w), where);
    await page.waitForSelector('#books[data-stage="sent"] .books-after .after-finished');
    const left = [...await englishOnScreen(page, language, new Set(), "#books .after-lead"),
                  ...await englishOnScreen(page, language, new Set(), "#books .after-letter > summary"),
                  ...await englishOnScreen(page, language, new Set(), "#books .after-thread > h3"),
                  ...await englishOnScreen(page, language, new Set(), "#books .after-finished")];
    check(!left.length, `the screen after sending in ${language} shows no English: ` + left.join("; "));
    await shot(page, "books-sent-" + language);
  }
  await chooseLanguage(page, "en");
  await page.evaluate((w) => window.Page.openScreen("books", w), where);
  await screenAt("sent");

  // ---- a week without an answer: marked received ---------------------------------------------
  const weekAgo = new Date(Date.now() - 8 * 86400 * 1000).toISOString().replace(/\.\d+Z$/, "Z");
  writeFileSync(log, read(log).replace(/(## Sent to accountant · )\S+/, "$1" + weekAgo));
  await page.evaluate((w) => window.Page.openScreen("books", w), where);
  await page.waitForSelector("#books .after-follow-up [data-act=have-it]");
  await shot(page, "books-follow-up");
  await page.click("#books .after-follow-up [data-act=have-it]");
  await until("the reception in the correspondence log", () => read(log).includes("## Received by accountant \u00b7 ") &&
    read(log).includes("> Marked as received in the app."));
  await until("the reply in the thread", () => page.evaluate(() =>
    Array.from(document.querySelectorAll("#books .thread li")).some((li) => li.textContent.includes("you pasted their reply in"))));
  check(!(await page.$("#books .after-follow-up")), "once they have it, nothing asks whether it arrived");

  // ---- filed ------------------------------------------------------------------------------------
  const logBefore = read(log);
  await page.click("#books .after-finished [data-act=filed]");
  await until("the run filed", () => /^status: "?done"?$/m.test(read(join(march, "run.md"))));
  check(read(join(march, "run.md")).includes("Books closed \u2014 bookkeeper satisfied"), "filing records the finished card's activity on the run");
  check(read(log) === logBefore, "filing leaves the correspondence log as it was");
  await screenAt("filed");
  check(!(await page.$("#books .after-finished")) && !!(await page.$("#books .books-favour")),
        "a filed period asks nothing more, and offers its favour");
  await shot(page, "books-filed");

  // ---- a start the daemon refuses ------------------------------------------------------------
  // The person has not let the rounds work as them: "Start April" says the
  // daemon's refusal, never "Started.".
  await page.evaluate(() => window.Page.openScreen("books", { books: "acme", period: "2025-04" }));
  await page.waitForSelector('#books[data-period="2025-04"] [data-act="start-close"]', { timeout: 20000 });
  await page.evaluate(() => { document.getElementById("notice").textContent = ""; });
  await page.click('#books [data-act="start-close"]');
  await page.waitForFunction(() => document.getElementById("notice").textContent.length > 0, null, { timeout: 40000 });
  const startSaid = await page.textContent("#notice");
  check(startSaid.startsWith("Not started") && (await page.getAttribute("#notice", "class")).includes("warn"),
        "Books' start shows the daemon's refusal as a warning: " + startSaid);
  await shot(page, "books-start-refused");

  const troubles = await app.troubles();
  check(troubles.length === 0, "no page error or security-policy violation: " + troubles.join(" | "));
  await app.close();
});
