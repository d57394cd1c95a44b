// A benchmark, not a test (no ctest runs it): how long an existing vault of
// 10,000 notes takes from the program's start to the status line's
// "Reading your folder", with the vault's daemon stopped before the launch
// (the page starts it) and with it still running (the page adopts it); and
// that the watchdog's first pass then finds it answering (no "stopped
// answering" line in the application's log).
//   FENNICK=build/desktop-app/fennick_windows DAEMON=build/daemon-program/quillmoor_daemon \
//     node desktop-app/ui/tests/launch_bench.mjs [notes]
import { launchBrowser, openApp, relaunch, stopDaemonOn, daemonPidOn, signalOnHome, stopChild, sleep, children } from "./harness.mjs";
import { mkdirSync, writeFileSync, readdirSync, readFileSync, statSync, rmSync } from "node:fs";
import { join } from "node:path";

const count = Number(process.argv[2] || 10000);

function note(i) {
  return `---\nstatus: done\nmedia_type: photo\ncaptured_at: 2023-0${1 + (i % 9)}-1${i % 10}T10:00:00Z\n` +
    `caption: a photo of the garden, number ${i}\nidentity: ada-personal\n---\n\n# IMG_${i}\n\n![[IMG_${i}.HEIC]]\n`;
}
function logLines(dir, text) {
  const found = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    const s = statSync(p, { throwIfNoEntry: false });
    if (!s) continue;
    if (s.isDirectory()) { if (!name.startsWith("Registry")) found.push(...logLines(p, text)); }
    else if (name.endsWith(".log") && s.size < 50e6) {
      for (const line of readFileSync(p, "utf8").split("\n")) if (line.includes(text)) found.push(name + ": " + line);
    }
  }
  return found;
}
const browser = await launchBrowser();
let first = null;
try {
  first = await openApp(browser);
  const photos = join(first.vault, "Registry", "ada-personal", "photos");
  mkdirSync(photos, { recursive: true });
  for (let i = 0; i < count; ++i) writeFileSync(join(photos, `${String(i).padStart(6, "0")}.md`), note(i));
  await first.invoke("quit_app", {}).catch(() => {});
  await Promise.race([first.app.ended, sleep(10000)]);
  await stopChild(first.app);
  await stopDaemonOn(first.daemonPort);

  // The first launch after the notes came indexes them; the ones after find
  // the index as it was left.
  const results = [];
  let lastPort = null;
  for (const [label, keepDaemon] of [["daemon stopped, notes new to the index", false],
                                      ["daemon stopped", false], ["daemon stopped", false],
                                      ["daemon running", true], ["daemon running", true]]) {
    const run = await relaunch(browser, first.env);
    lastPort = run.port;
    results.push(`${label}: ${run.ms} ms to "Reading your folder"`);
    console.log(results[results.length - 1]);
    if (results.length === 2) {
      // The watchdog's first pass comes twenty seconds after the start.
      await sleep(25000);
      const lines = logLines(first.root, "stopped answering");
      console.log(lines.length ? "watchdog:\n" + lines.join("\n") : "watchdog: no \"stopped answering\" line after its first pass");
    }
    await run.quit();
    if (!keepDaemon && results.length < 3) await stopDaemonOn(run.port);
    if (results.length === 3) await sleep(500);  // the next two adopt the daemon the third started
  }
  const last = lastPort && await daemonPidOn(lastPort);
  if (last) signalOnHome(last, first.env.HOME, "SIGTERM");
} catch (error) {
  process.exitCode = 1;
  console.error(error && error.stack ? error.stack : String(error));
} finally {
  await browser.close();
  for (const c of children) await stopChild(c).catch(() => {});
  if (first) rmSync(first.root, { recursive: true, force: true });
}
