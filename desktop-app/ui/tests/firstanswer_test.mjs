// The first answer is kept: typed on the brief, it is in the setup card the
// moment it is given, and every later start before the hand-over (after a
// quit, a kill -9 during the checks, a restart during the engine install
// and during the sign-in) opens on the setup screen showing it again; the
// hand-over then starts the first work.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node firstanswer_test.mjs
import net from "node:net";
import { runPageTest, openApp, relaunch, stopDaemonOn, daemonPidOn, check, passed, until, shot, join, existsSync, readFileSync, agentRounds }
  from "./harness.mjs";

const ANSWER = "Deals live in Pipedrive; the team keeps its work on the shared drive.";

// The setup screen of a page that was just opened, with the kept answer in
// its panel.
async function showsTheAnswer(page, what) {
  await page.waitForSelector("body[data-screen=setup] #setup-answer .a-quoted", { timeout: 60000 });
  const quoted = await page.textContent("#setup-answer .a-quoted");
  check(quoted.includes(ANSWER), what + ": the setup screen shows the kept answer: " + quoted);
}

await runPageTest(async (browser) => {
  // The browser check's download of Node.js is held unanswered, so that the
  // checks are still running when the window is killed.
  const held = [];
  const holder = net.createServer((socket) => held.push(socket));
  await new Promise((r) => holder.listen(0, "127.0.0.1", r));
  const dist = "http://127.0.0.1:" + holder.address().port + "/dist";
  const rounds = agentRounds();
  const app = await openApp(browser, { makeVault: false, env: { QUILLMOOR_NODE_DIST_BASE: dist }, before: rounds.before });
  const { page } = app;
  let port = null;
  let current = { page, quit: app.close };
  try {
    // The brief: the answer typed, the folder made.
    await page.waitForSelector("#fr-answer", { timeout: 30000 });
    await page.fill("#fr-answer", "  " + ANSWER + "\n");
    await page.click("#fr-start");
    await page.waitForSelector("body[data-screen=setup]", { timeout: 60000 });
    const facts = await until("the first-run facts of the made folder", async () => {
      const f = await app.invoke("stage", {});
      return f && f.vault_exists && f.daemon_ok ? f : null;
    }, 60000);
    port = facts.daemon_port;
    // Claude Code has had its own first run here and is signed in, so that
    // the browser check is tried after the engine's and a round can run.
    rounds.after({ vault: facts.vault });
    const card = join(facts.vault, "Registry", "me", "questions", "setup-business.md");
    const text = existsSync(card) ? readFileSync(card, "utf8") : "";
    check(/\nstatus: answered\n/.test(text) && text.trimEnd().endsWith("## Answer\n\n" + ANSWER),
          "the typed answer is in the setup card as soon as it is given:\n" + text);
    check(facts.setup_answer === ANSWER && facts.first_run_done === false, "the first-run facts carry the answer: " + facts.setup_answer);
    await showsTheAnswer(page, "the first setup screen");

    // 1. Quit right after the answer.
    await app.invoke("quit_app", {}).catch(() => {});
    await Promise.race([app.app.ended, new Promise((r) => setTimeout(r, 15000))]);
    current = await relaunch(browser, app.env);
    await showsTheAnswer(current.page, "after a quit");

    // 2. Killed (-9) while the checks run: they start as the setup screen
    // opens.
    await until("the browser check held on its download", () => held.length > 0, 60000);
    check((await current.page.getAttribute("#screen-host", "data-checks")) !== "done", "the checks are running");
    current.app.kill("SIGKILL");
    await current.app.ended;
    passed("the window was killed while its checks ran");
    current = await relaunch(browser, app.env);
    await showsTheAnswer(current.page, "after a kill during the checks");

    // 3 and 4. Restarted while the engine install, then the sign-in, runs in
    // its step session (as the engine step's buttons start them).
    for (const which of ["install", "signin"]) {
      const name = "tf-setup-" + which;
      await current.page.evaluate((n) => window.__FENNICK__.core.invoke("step_start", { name: n, line: "sleep 120", workspace: null }), name);
      await until("the " + which + " step running", () => current.page.evaluate((n) =>
        window.__FENNICK__.core.invoke("step_alive", { name: n }), name), 30000);
      await current.quit();
      current = await relaunch(browser, app.env);
      await showsTheAnswer(current.page, "after a restart during the " + which);
      await current.page.evaluate((n) => window.__FENNICK__.core.invoke("step_end", { name: n }).catch(() => null), name);
    }
    await shot(current.page, "setup-kept-answer");

    // The hand-over (its gates held open here: the browser check cannot
    // pass without the internet) marks the first run done and starts the
    // first work; a later start no longer opens the setup screen.
    await current.page.evaluate(() => {
      const core = window.__FENNICK__.core;
      const real = core.invoke;
      core.invoke = (name, args) => real(name, args).then((reply) => {
        if (name === "setup_screen" && reply && reply.handover) reply.handover.enabled = true;
        return reply;
      });
    });
    await current.page.waitForSelector("#setup-handover:not([disabled])", { timeout: 30000 });
    await current.page.click("#setup-handover");
    const work = await until("the first work's start", () => current.page.getAttribute("#screen-host", "data-first-work"), 60000);
    const log = readFileSync(join(app.env.XDG_DATA_HOME, "Tallyfern", "Logs", "Tallyfern.log"), "utf8");
    // (The daemon answers for itself: until the person allowed the agents
    // to work as them it refuses the round, and says why in the log.)
    check(log.includes("first run handed over: starting a growth-round round") &&
          (work === "growth-round" || log.includes("the growth-round round did not start: ")),
          "the hand-over asks the daemon for the first work: " + work);
    const done = await current.page.evaluate(() => window.__FENNICK__.core.invoke("stage", {}));
    check(done.first_run_done === true, "the hand-over marks the first run done");
    await current.quit();
    current = await relaunch(browser, app.env);
    await current.page.waitForSelector("body[data-ready=true]");
    await current.page.waitForFunction(() => document.getElementById("daemon-state") !== null, null, { timeout: 30000 });
    check((await current.page.getAttribute("body", "data-screen")) === "start", "after the hand-over the window opens on its home");
    port = current.port;
  } finally {
    if (current && current.quit !== app.close) await current.quit().catch(() => {});
    if (port && (await daemonPidOn(port))) await stopDaemonOn(port).catch(() => {});
    rounds.stop();
    await app.close();
    for (const socket of held) socket.destroy();
    holder.close();
  }
});
