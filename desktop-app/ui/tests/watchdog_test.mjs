// The served page keeps the vault's daemon as the window does: a daemon a
// terminal started is adopted, and once it is killed the watchdog starts a
// new one (the moment it ends), with its line in the application log. A daemon gone while agent
// sessions ran that only its watch held is told as their wait.
import { runPageTest, openApp, relaunch, start, stopDaemonOn, daemonPidOn, processEnded, check, passed, fail, until, untilOrNull, daemonProgram,
         readFileSync, existsSync, join, stub, unstub } from "./harness.mjs";

await runPageTest(async (browser) => {
  const first = await openApp(browser);
  let again = null;
  let port = first.daemonPort;
  try {
    await first.invoke("quit_app", {}).catch(() => {});
    await stopDaemonOn(first.daemonPort);

    // Started from a terminal, as the README says, on the vault's settings.
    const terminal = start(daemonProgram, ["daemon"], "daemon from a terminal",
                           { ...first.env, QM_CONFIG_DIR: join(first.vault, ".tallyfern") });
    const listening = await untilOrNull(() => (terminal.out + terminal.err).match(/listening on http:\/\/127\.0\.0\.1:(\d+)/), 60000);
    if (!listening) fail("the terminal's daemon did not start: " + (terminal.out + terminal.err).slice(-2000));
    port = Number(listening[1]);
    await until("the terminal's daemon to answer", async () => (await daemonPidOn(port)) === terminal.pid, 60000);

    again = await relaunch(browser, first.env);
    check(again.port === port && (await daemonPidOn(port)) === terminal.pid,
          `the served page adopted the terminal's daemon (pid ${terminal.pid} on port ${again.port})`);

    terminal.kill("SIGKILL");
    await until("the terminal's daemon to go", async () => processEnded(terminal.pid), 10000);
    const stage = () => again.page.evaluate(() => window.__FENNICK__.core.invoke("stage", {}));
    const back = await until("a new daemon for the vault", async () => {
      const facts = await stage().catch(() => null);
      if (!facts || !facts.daemon_ok) return null;
      const pid = await daemonPidOn(facts.daemon_port);
      return pid && pid !== terminal.pid ? { pid, port: facts.daemon_port } : null;
    }, 180000);
    port = back.port;
    // The line follows once the new daemon has answered the watchdog.
    const log = join(first.env.XDG_DATA_HOME, "Tallyfern", "Logs", "Tallyfern.log");
    await until("the watchdog's restart line", () => existsSync(log) &&
      readFileSync(log, "utf8").includes("it had ended — started a new one"), 60000);
    passed(`the watchdog started daemon ${back.pid} on port ${back.port} and logged the restart`);

    // The window's word for a daemon gone whose last answer held sessions.
    const facts = await stage();
    await stub(again.page, { stage: { ...facts, daemon_ok: false, daemon_port: null, sessions_wait: true } });
    const waits = "Not connected · agent sessions wait until the background service is back";
    await until("the status line to say the sessions wait", async () => (await again.page.textContent("#status")) === waits, 30000);
    await unstub(again.page);
    await until("the status line to read the folder again", async () =>
      (await again.page.textContent("#status")).startsWith("Reading your folder"), 30000);
    passed("a daemon gone while its watch held sessions is told as their wait, and the line comes back with it");
  } finally {
    if (again) await again.quit().catch(() => {});
    await stopDaemonOn(port).catch(() => {});
    await first.close();
  }
});
