// The first question is an open card while it shows: `app status` in a
// terminal beside the window says it waits, and `app first-answer` answers
// it as if it had been typed in the window, which moves on to the setup
// screen with that answer; other words the person had typed in the box
// meanwhile are shown there as not used, also when they pressed its button
// after the terminal answered. A press with nothing typed
// dismisses the card (the question skipped), so the first run does not read
// as never asked. Words typed in the box and not given yet are kept with the
// window's drafts: back after a reload, a kill or a quit, gone once given.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node firstquestion_test.mjs
import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { runPageTest, openApp, relaunch, daemonProgram, stopDaemonOn, check, until, untilOrNull, shot, send, join, existsSync, readFileSync,
         writeFileSync } from "./harness.mjs";

// `quillmoor_daemon app …` on the window's own HOME, as a person's terminal.
function appCommand(app, ...args) {
  const r = spawnSync(daemonProgram, ["app", ...args], { env: app.env, encoding: "utf8", timeout: 60000 });
  return { code: r.status, out: r.stdout || "", err: r.stderr || "" };
}
const statusOf = (app) => JSON.parse(appCommand(app, "status").out);
const cardOf = (app) => join(app.home, "Tallyfern", "Registry", "me", "questions", "setup-business.md");
const cardText = (app) => (existsSync(cardOf(app)) ? readFileSync(cardOf(app), "utf8") : "");
const english = JSON.parse(readFileSync(new URL("../../../data/messages/en/firstrun.json", import.meta.url), "utf8"));

// A fresh home, its window on the first question: the card asked, and the
// daemon that takes an answer to it started.
async function onTheQuestion(browser) {
  const app = await openApp(browser, { makeVault: false });
  await app.page.waitForSelector("#brief-host:not([hidden]) #fr-start", { timeout: 30000 });
  await until("the question's open card", () => /\nstatus: open\n/.test(cardText(app)), 30000);
  await until("the daemon of the first question", async () => (await app.invoke("stage", {})).daemon_ok, 60000);
  return app;
}
// The window's drafts as it is offered them; the box's words once they are
// the expected ones (the drafts are read back after the page has drawn).
const firstDraft = async (page) => (await page.evaluate(() => window.__FENNICK__.core.invoke("page_drafts", {}))).first || "";
const boxHolds = (page, words) => page.waitForFunction((w) => document.querySelector("#fr-answer")?.value === w, words,
                                                      { timeout: 30000 });
// A window started again quit, and the daemon it started or found stopped.
async function quitWithDaemon(again) {
  const port = again.port;
  await again.quit();
  if (port) await stopDaemonOn(port).catch(() => {});
}
// The daemon the window started once the first run went on.
async function closeAll(app) {
  const facts = await app.invoke("stage", {}).catch(() => null);
  if (facts && facts.daemon_port) await stopDaemonOn(facts.daemon_port).catch(() => {});
  await app.close();
}

await runPageTest(async (browser) => {
  // ---- answered from the terminal while the window shows the question,
  // with other words typed in its box (shown as not used, to copy) or the
  // same words (nothing to tell)
  const answer = "Our deals live in HubSpot; the team works in Google Drive.";
  for (const [typed, notUsed] of [["Deals are in Salesforce,\n typed in the window  ", "Deals are in Salesforce,\n typed in the window"],
                                  ["  " + answer + "\n", null]]) {
    const app = await onTheQuestion(browser);
    const { page } = app;
    try {
      const brief = await app.invoke("first_run_brief", { locale: null });
      const text = cardText(app);
      check(text.startsWith("---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: open\n") &&
            text.endsWith("---\n\n## Question\n\n" + brief.question + "\n"), "the question is an open card while it shows:\n" + text);
      check((await page.getAttribute("body", "data-screen")) === "start", "the window still shows the question");
      const waiting = statusOf(app).first_run;
      check(waiting.state === "waiting" && waiting.question === brief.question && waiting.card === cardOf(app),
            "`app status` says the first question waits: " + JSON.stringify(waiting));

      await page.fill("#fr-answer", typed);
      const answered = appCommand(app, "first-answer", "  " + answer + "  ");
      check(answered.code === 0, "`app first-answer` answers it: " + answered.out + answered.err);
      await page.waitForSelector("body[data-screen=setup] #setup-answer .a-quoted", { timeout: 60000 });
      check((await page.textContent("#setup-answer .a-quoted")).includes(answer), "the window moves on with the terminal's answer");
      // Read in one go: the setup screen is drawn anew as its checks answer.
      const told = await page.evaluate(() => {
        const box = document.querySelector("#setup-typed-not-used");
        return box && { shown: box.getClientRects().length > 0, note: box.querySelector(".note")?.textContent,
                        typed: box.querySelector(".a-typed")?.textContent };
      });
      if (notUsed === null) {
        check(told === null, "words in the box that are the terminal's answer are not told as unused");
      } else {
        check(told !== null && told.shown && told.note === english.answer_typed_not_used && told.typed === notUsed,
              "the setup screen tells, in the table's words, that the words typed in the box were not used, and shows them: " +
              JSON.stringify(told));
      }
      const after = await app.invoke("stage", {});
      check(after.setup_answer === answer && /\nanswered_via: terminal\n/.test(cardText(app)),
            "the window kept the card as the terminal wrote it: " + after.setup_answer);
      check(statusOf(app).first_run.state === "answered", "`app status` then says answered");
      await until("the box's words gone from the drafts once the question is answered", async () => !(await firstDraft(page)));
      if (notUsed !== null) await shot(page, "first-question-answered-from-terminal");
      check((await app.troubles()).length === 0, "no page errors: " + (await app.troubles()).join("; "));
    } finally {
      await closeAll(app);
    }
  }

  // ---- answered from the terminal just before the window's press, which
  // lands before the page looked at the card again: the first answer
  // stands, the press is refused and goes on with it, and the words typed
  // in the box are shown as not used
  {
    const app = await onTheQuestion(browser);
    const { page } = app;
    try {
      // The page's next look is held back, so that the press comes first.
      await page.evaluate(() => { window.FirstRun.briefFacts = () => {}; });
      await page.fill("#fr-answer", "WINDOW second");
      const answered = appCommand(app, "first-answer", "TERMINAL first");
      check(answered.code === 0, "`app first-answer` answers it: " + answered.out + answered.err);
      const terminal = cardText(app);
      await page.click("#fr-start");
      await page.waitForSelector("body[data-screen=setup] #setup-answer .a-quoted", { timeout: 60000 });
      check((await page.textContent("#setup-answer .a-quoted")).includes("TERMINAL first"),
            "the window moves on with the terminal's answer");
      const typed = await page.evaluate(() => document.querySelector("#setup-typed-not-used .a-typed")?.textContent);
      check(typed === "WINDOW second", "the words typed in the box are shown as not used: " + typed);
      check(cardText(app) === terminal, "the card keeps the terminal's answer as it wrote it:\n" + cardText(app));
      check((await app.troubles()).length === 0, "no page errors: " + (await app.troubles()).join("; "));
    } finally {
      await closeAll(app);
    }
  }

  // ---- the window quit while the question shows, with words typed and
  // not given, and started again
  {
    const app = await onTheQuestion(browser);
    let again = null;
    try {
      const asked = cardText(app).match(/\nasked_at: (\S+)\n/)[1];
      const facts = await app.invoke("stage", {});
      // Quit before the drafts' quiet time is up: the page's going writes them.
      await app.page.fill("#fr-answer", "In my inbox, mostly");
      await app.invoke("quit_app", {}).catch(() => {});
      await until("the window's program to end", () => app.app.ended.then(() => true), 30000);
      if (facts.daemon_port) await stopDaemonOn(facts.daemon_port).catch(() => {});
      again = await relaunch(browser, app.env);
      await again.page.waitForSelector("#brief-host:not([hidden]) #fr-start", { timeout: 60000 });
      check((await again.page.getAttribute("body", "data-screen")) === "start", "the question shows again once the window is back");
      check(cardText(app).includes("\nasked_at: " + asked + "\n") && /\nstatus: open\n/.test(cardText(app)), "the open card is asked no second time");
      check(statusOf(app).first_run.state === "waiting", "`app status` says the question waits, as the window shows");
      await boxHolds(again.page, "In my inbox, mostly");
    } finally {
      if (again) await quitWithDaemon(again);
      await app.close();
    }
  }

  // ---- words typed and not given: kept through a reload and a kill of the
  // window, counted by the close dialog; given, they leave the drafts
  {
    const app = await onTheQuestion(browser);
    let again = null;
    try {
      const typed = "صفقاتي في HubSpot 2026\n and the rest in Drive";
      await app.page.fill("#fr-answer", typed);
      await until("the box's words kept with the drafts", async () => (await firstDraft(app.page)) === typed);
      const folder = join(app.env.XDG_DATA_HOME, "Tallyfern", "drafts");
      const file = join(folder, readdirSync(folder).find((n) => n.endsWith(".json")));
      await send(app.page, "app:first-close", null);
      await app.page.waitForSelector("#close-notice[open] #close-notice-drafts:not([hidden])");
      await app.page.keyboard.press("Escape");
      await app.page.reload();
      await app.page.waitForSelector("#brief-host:not([hidden]) #fr-start", { timeout: 30000 });
      await boxHolds(app.page, typed);
      app.app.kill("SIGKILL");
      await app.app.ended;
      again = await relaunch(browser, app.env);
      const { page } = again;
      await page.waitForSelector("#brief-host:not([hidden]) #fr-start", { timeout: 60000 });
      await boxHolds(page, typed);
      await shot(page, "first-question-words-back");
      await page.click("#fr-start");
      await page.waitForSelector("body[data-screen=setup] #setup-answer .a-quoted", { timeout: 60000 });
      const given = await page.evaluate(() => window.__FENNICK__.core.invoke("stage", {}));
      check(given.setup_answered === true && String(given.setup_answer).startsWith("صفقاتي في HubSpot 2026"),
            "the words back in the box were given as the answer: " + given.setup_answer);
      await until("the given words gone from the drafts", async () => !(await firstDraft(page)));

      // Words a window left behind once the question was answered (it went
      // before it wrote their going, or the terminal answered while it was
      // away) have no box to come back to: they leave the drafts, and the
      // close dialog counts none.
      await quitWithDaemon(again);
      again = null;
      writeFileSync(file, JSON.stringify({ pages: [{ page: "", stamp: 1, answers: [], books: "", first: "left behind" }] }));
      again = await relaunch(browser, app.env);
      await again.page.waitForSelector("body[data-screen=setup] #setup-answer .a-quoted", { timeout: 60000 });
      await until("the words left behind gone from the drafts", async () => !(await firstDraft(again.page)));
      await send(again.page, "app:first-close", null);
      await again.page.waitForSelector("#close-notice[open]");
      check(await again.page.isHidden("#close-notice-drafts"), "the close dialog counts no draft of the answered question");
    } finally {
      if (again) await quitWithDaemon(again);
      await app.close();
    }
  }

  // ---- the button pressed with nothing typed
  {
    const app = await onTheQuestion(browser);
    const { page } = app;
    try {
      await page.fill("#fr-answer", "   ");
      await page.click("#fr-start");
      await page.waitForSelector("body[data-screen=setup]", { timeout: 60000 });
      const text = cardText(app);
      check(/\nstatus: dismissed\n/.test(text) && /\ndismissed_by: user\n/.test(text) && /\ndismissed_at: \S/.test(text),
            "a press with nothing typed dismisses the card:\n" + text);
      const facts = await app.invoke("stage", {});
      check(facts.setup_skipped === true && facts.setup_answered === false, "the first run reads the question as skipped");
      check(statusOf(app).first_run.state === "done", "`app status` says the first run is behind the person");
      await page.evaluate(() => window.Page.openScreen("start"));
      // The first screen draws from the stage the shell last read, and reads
      // it again on its own beat: the skip shows once that read has come.
      await untilOrNull(async () => (await page.textContent("#first-question-state")) === "skipped", 20000);
      check((await page.textContent("#first-question-state")) === "skipped", "the first screen tells the question as skipped, not waiting");
      const late = appCommand(app, "first-answer", "too late");
      check(late.code === 1 && /first run is already done/.test(late.err), "a skipped question takes no later answer: " + late.err.trim());
    } finally {
      await closeAll(app);
    }
  }
});
