// A launch on a vault that exists: the page starts the vault's daemon itself
// (nobody waits for the watchdog), and a terminal set up as the README says
// (QM_CONFIG_DIR naming the vault's settings folder) finds that daemon.
import { spawnSync } from "node:child_process";
import { runPageTest, openApp, relaunch, stopDaemonOn, daemonPidOn, check, daemonProgram, join } from "./harness.mjs";

function appStatus(env) {
  const run = spawnSync(daemonProgram, ["app", "status"], { env, encoding: "utf8", timeout: 30000 });
  try { return JSON.parse(run.stdout); } catch { return { unreadable: run.stdout + run.stderr }; }
}

await runPageTest(async (browser) => {
  const first = await openApp(browser);
  let port = first.daemonPort;
  try {
    await first.invoke("quit_app", {}).catch(() => {});
    await stopDaemonOn(first.daemonPort);

    const again = await relaunch(browser, first.env);
    port = again.port;
    // Well before the watchdog's first pass (twenty seconds after the start),
    // which would otherwise be what brings the daemon up.
    check(port > 0 && (await daemonPidOn(port)) !== null && again.ms < 15000,
      `the page started the vault's daemon at launch (port ${port}, ${again.ms} ms to "Reading your folder")`);

    const settings = join(first.vault, ".tallyfern");
    const terminal = { ...first.env, QM_CONFIG_DIR: settings };
    delete terminal.QM_DAEMON_PORT;
    const found = appStatus(terminal);
    check(found.running === true && found.port === port && found.vault === first.vault,
      "app status with QM_CONFIG_DIR=<vault>/.tallyfern reports the window's daemon: " + JSON.stringify(found));
    // With no variable the terminal acts on the vault the window has open.
    const plain = { ...first.env };
    delete plain.QM_CONFIG_DIR;
    delete plain.QM_DAEMON_PORT;
    const open = appStatus(plain);
    check(open.running === true && open.port === port && open.vault === first.vault,
      "app status with no QM_CONFIG_DIR reports the window's daemon: " + JSON.stringify(open));
    await again.quit();
  } finally {
    await stopDaemonOn(port).catch(() => {});
    await first.close();
  }
});
