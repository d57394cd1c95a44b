// The vault's daemon ends beside the open page, each way a person meets it:
// killed, stopped with SIGTERM, and its place taken by a one-shot run from a
// terminal (`daemon --once`, which stops it and ends when done). Each time
// the page is live again within seconds of the end, on a daemon the window
// started; the one-shot run is left to finish; the status line never shows
// an exception's text.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node daemonback_test.mjs
import { runPageTest, openApp, start, daemonPidOn, processEnded, daemonProgram, check, passed, until, join, readFileSync,
         stub, unstub, send, sleep } from "./harness.mjs";

// Well under the minute a watchdog's pass once took, and the half minute
// the page used to wait; what each return took is printed.
const kBack = 15000;

await runPageTest(async (browser) => {
  const app = await openApp(browser);
  const { page, invoke } = app;
  try {
    // Every text the status line shows, from now on.
    await page.evaluate(() => {
      const status = document.getElementById("status");
      window.__statusSeen = [status.textContent];
      new MutationObserver(() => window.__statusSeen.push(status.textContent))
        .observe(status, { childList: true, characterData: true, subtree: true });
    });
    const live = async (gone) => {
      const facts = await invoke("stage", {}).catch(() => null);
      if (!facts || !facts.daemon_ok) return null;
      const pid = await daemonPidOn(facts.daemon_port);
      const line = await page.textContent("#status");
      return pid && pid !== gone && line === "Reading your folder · port " + facts.daemon_port ? pid : null;
    };
    let pid = await until("the first daemon", () => live(0), 60000);
    const took = [];
    for (const way of ["SIGKILL", "SIGTERM", "once", "SIGKILL", "SIGTERM", "once"]) {
      let ended;
      if (way === "once") {
        const once = start(daemonProgram, ["daemon", "--once"], "daemon --once",
                           { ...app.env, QM_CONFIG_DIR: join(app.vault, ".tallyfern") });
        const end = await once.ended;
        check(end.code === 0, "the one-shot run finished, not stopped by the window: " + JSON.stringify(end) +
              " " + (once.out + once.err).slice(-400));
        check(processEnded(pid), "it had taken the vault from the window's daemon");
        ended = Date.now();
      } else {
        process.kill(pid, way);
        await until("the daemon to end", () => processEnded(pid), 30000);
        ended = Date.now();
      }
      const gone = pid;
      pid = await until("the page live again after " + way, () => live(gone), 60000).catch((e) => {
        console.error(readFileSync(join(app.env.XDG_DATA_HOME, "Tallyfern", "Logs", "Tallyfern.log"), "utf8").slice(-3000));
        throw e;
      });
      took.push(way + " " + (Date.now() - ended) + " ms");
      check(Date.now() - ended < kBack, "after " + way + " the page is live again in " + (Date.now() - ended) + " ms");
    }
    // A daemon that tells one change after another is seen answering as
    // soon as it tells one, though the status line's poll waits for quiet.
    await stub(page, { stage: { daemon_ok: false } });
    await until("the status line to say the daemon is away",
                async () => (await page.textContent("#status")) === "Not connected", 20000);
    await unstub(page);
    const told = Date.now();
    let telling = true;
    const chatter = (async () => { while (telling) { await send(page, "progress:changed", "questions-changed"); await sleep(200); } })();
    await until("the status line to say the daemon answers while it tells changes",
                async () => (await page.textContent("#status")).startsWith("Reading your folder"), 10000)
      .finally(async () => { telling = false; await chatter; });
    check(Date.now() - told < 3000, "a chattering daemon is told as answering within " + (Date.now() - told) + " ms");
    const seen = await page.evaluate(() => window.__statusSeen);
    const raw = seen.filter((t) => /Error|Failed to fetch|exception/i.test(t));
    check(raw.length === 0, "the status line showed no exception's text: " + JSON.stringify([...new Set(seen)]));
    passed("the daemon came back each time: " + took.join(", "));
  } finally {
    await app.close();
  }
});
