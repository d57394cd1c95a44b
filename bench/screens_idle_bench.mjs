// A benchmark, not a test (no ctest runs it): the window held idle on each
// of its screens in turn, over a vault as a person who keeps history has
// it (bench/history_vault.mjs makes one: notes, cards and memos in git with
// vault sync committing). Either the real window (`window`: the program in
// its GTK window under a virtual display with a window manager, its WebKit
// processes, a D-Bus session of its own) or the served page (`served`: the
// program's --serve page in headless Chromium). For each screen: how long
// it took to be drawn, then after a settling spell the share of one core
// of the window's own process, its web process and the daemon over the
// measure (utime+stime from /proc; the daemon's git children told apart),
// summed beside the goal of 1%, the web process's memory, and the threads
// that cost most.
//   FENNICK=$PWD/build/desktop-app/fennick_windows DAEMON=$PWD/build/daemon-program/quillmoor_daemon \
//   QM_BENCH_HOME=/path/to/home node bench/screens_idle_bench.mjs window|served [screens|all] [seconds]
// `screens` is a comma-separated list of the screens' names ("inbox,map")
// or `all` (every screen of the row, Sessions, Setup and Start). The HOME
// is used as it is and kept; without one a HOME of the run's own is made
// with an empty vault. QM_BENCH_WARM_UP gives the seconds the daemon has
// to go quiet after it first answers (180 unless given), QM_BENCH_SETTLE
// those between a screen drawn and its measure (20 unless given).
// QM_BENCH_DISPLAY gives the first display number tried (99 unless given).
// QM_BENCH_MINUTES=N measures a start instead: the one screen named opened
// as soon as the daemon answers, then from 30 s after the window started
// its daemon, each of the next N minutes on its own (the seconds argument
// is then not used), with the daemon's log lines of those minutes that
// tell its start passes ending.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { spawnSync } from "node:child_process";
import { fennick, daemonProgram, start, stopChild, sleep, until, freePort, standinAgents, endTmuxServer, runsOnHome,
         signalOnHome, launchBrowser } from "../desktop-app/ui/tests/harness.mjs";
import { sample, between, processTree, statOf, ticksPerSecond } from "./proc_cpu.mjs";

const mode = process.argv[2];
if (mode !== "window" && mode !== "served") {
  console.error("the first argument is window or served");
  process.exit(2);
}
const wanted = process.argv[3] || "all";
const kMinutes = Number(process.env.QM_BENCH_MINUTES || 0);
const kWarmUp = kMinutes ? 0 : Number(process.env.QM_BENCH_WARM_UP || 180);
const kSettle = kMinutes ? 0 : Number(process.env.QM_BENCH_SETTLE || 20);
const kSeconds = kMinutes ? 30 + 60 * kMinutes + 60 : Number(process.argv[4] || 120);
const which = (program) => spawnSync("sh", ["-c", `command -v ${program}`], { encoding: "utf8" }).stdout.trim();
const xvfbRun = which("xvfb-run"), dbusRun = which("dbus-run-session"), openbox = which("openbox");
if (!fennick || !daemonProgram || (mode === "window" && (!xvfbRun || !dbusRun))) {
  console.error("needs FENNICK, DAEMON, and for the window xvfb-run and dbus-run-session");
  process.exit(2);
}

const named = (root, pattern) =>
  processTree([root]).filter((pid) => { try { return pattern.test(readFileSync(`/proc/${pid}/comm`, "utf8").trim()); } catch { return false; } });
const cmdline = (pid) => { try { return readFileSync(`/proc/${pid}/cmdline`, "utf8"); } catch { return ""; } };

// The page's steps: once the daemon answers, a spell for it to go quiet;
// then each screen opened as the person opens it, drawn (its host holding
// what it drew and no change for a second), held for the settling spell
// and the measure. Each step is told on a line: "ready", "drawn <name>
// <ms>", "done"; the measures run from outside on the same clock.
const steps = `
  const post = (line) => window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.fennickSteps
    ? window.webkit.messageHandlers.fennickSteps.postMessage(line) : console.log("step: " + line);
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  const core = window.__FENNICK__.core;
  const invoke = core.invoke;
  // The page's calls, by command, over each measure.
  let asked = {};
  core.invoke = (name, args) => { asked[name] = (asked[name] || 0) + 1; return invoke(name, args); };
  for (let i = 0; ; i++) {
    const f = await invoke("stage", {}).catch(() => null);
    if (f && f.daemon_ok) break;
    if (i > 3000) throw new Error("the daemon never answered");
    await wait(200);
  }
  post("ready");
  await wait(${kWarmUp * 1000});
  let names = ${JSON.stringify(wanted)}.split(",");
  if (names[0] === "all") {
    names = Array.prototype.map.call(document.querySelectorAll("#screens-nav button[data-screen]"),
                                     (b) => b.getAttribute("data-screen"));
    for (const more of ["sessions", "setup", "start"]) if (!names.includes(more)) names.push(more);
  }
  for (const name of names) {
    const started = performance.now();
    const button = name === "sessions" ? document.querySelector("#sessions-button")
      : document.querySelector('#screens-nav button[data-screen="' + name + '"]');
    if (button && name !== "setup" && name !== "start") button.click(); else window.Page.openScreen(name);
    const host = name === "start" ? document.getElementById("main") : document.getElementById("screen-host");
    // What shows a screen drawn: its rows where it has a list, else
    // anything it drew.
    const shows = { transcribe: "#sp-history .sp-row, #sp-history .sp-empty, #sp-history .sp-failure",
                    inbox: "#inbox [data-slug], #inbox .placeholder" }[name] || ".screen-visit > *, :scope > :not(.screen-visit)";
    let last = performance.now(), drawnAt = null;
    const seen = new MutationObserver(() => { last = performance.now(); });
    seen.observe(document.body, { subtree: true, childList: true, characterData: true });
    // A list's row answers a press as soon as it is drawn: its menu opens.
    let answered = "";
    const press = async () => {
      const menu = host.querySelector(".sp-row .sp-menu-button");
      if (!menu) return;
      menu.click();
      for (let i = 0; i < 500 && !host.querySelector(".sp-row .sp-menu:not([hidden])"); i++) await wait(5);
      answered = " " + Math.round(performance.now() - started);
      menu.click();
    };
    for (;;) {
      await wait(10);
      const some = name === "start" || host.querySelector(shows);
      if (some && drawnAt === null) {
        drawnAt = performance.now();
        await press();
      }
      if (some && performance.now() - last > 1000) break;
      if (performance.now() - started > 120000) break;
    }
    seen.disconnect();
    // When it first showed something, and when its last change came
    // before a second without one.
    post("drawn " + name + " " + Math.round((drawnAt || performance.now()) - started) + " " + Math.round(last - started) + answered);
    await wait(${kSettle * 1000});
    asked = {};
    await wait(${kSeconds * 1000});
    post("calls " + JSON.stringify(asked));
    await wait(3000);
  }
  post("done");
  return "done";
`;

// The minutes after a start: the window, its web processes and the daemon
// with every process it started (those it reaped counted in its own
// children's time), read at 30 s after the daemon's start and then each
// minute, on the clock of the daemon's own start time.
async function byMinute(daemonOf, web, browserAll, stepLines) {
  const bootSeconds = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  const atStart = performance.now() - (bootSeconds - Number(statOf(`/proc/${daemon}/stat`).fields[19]) / ticksPerSecond) * 1000;
  const pidsNow = () => [windowPid, daemonOf() || daemon, ...browserAll()];
  console.log(`${mode}: ${fennick.replace(/.*\//, "")}, window ${windowPid}, web ${web().join(",")}, daemon ${daemon}; ` +
              `first answered ${((performance.now() - atStart) / 1000).toFixed(1)} s after the daemon's start`);
  await sleep(Math.max(0, atStart + 30000 - performance.now()));
  let a = sample(pidsNow());
  // Its first 30 s: the start's passes, each process counted from nothing.
  const first = a.processes.get(daemon);
  const firstOfTree = processTree([daemon]).reduce((sum, pid) => sum + (a.processes.get(pid)?.ticks || 0), 0);
  const spell = (a.at - atStart) / 1000;
  if (first) console.log(`the daemon's first ${spell.toFixed(0)} s: ${(100 * first.ticks / ticksPerSecond / spell).toFixed(2)}% ` +
                         `(with the processes it runs ${(100 * firstOfTree / ticksPerSecond / spell).toFixed(2)}%)`);
  for (let minute = 1; minute <= kMinutes; ++minute) {
    await sleep(Math.max(0, atStart + 30000 + minute * 60000 - performance.now()));
    const b = sample(pidsNow());
    const used = between(a, b);
    const webPids = web();
    const own = (pred) => used.rows.filter(pred).reduce((s, r) => s + r.ownPercent, 0);
    const all = (pred) => used.rows.filter(pred).reduce((s, r) => s + r.percent, 0);
    const win = own((r) => r.pid === windowPid);
    const webShare = own((r) => webPids.includes(r.pid));
    const below = new Set(processTree([daemon]));
    const dmn = all((r) => r.pid === daemon) + own((r) => r.pid !== daemon && below.has(r.pid));
    const otherWeb = own((r) => !webPids.includes(r.pid) && r.pid !== windowPid && !below.has(r.pid) && r.pid !== daemon);
    const from = 30 + (minute - 1) * 60;
    console.log(`${wanted} ${from}-${from + 60} s: window ${win.toFixed(2)}% + web ${webShare.toFixed(2)}% + ` +
                `daemon and its children ${dmn.toFixed(2)}% = ${(win + webShare + dmn).toFixed(2)}% ` +
                `(other web processes ${otherWeb.toFixed(2)}%)`);
    console.log(`    threads: ${used.threads.slice(0, 6).map(([n, p]) => `${n} ${p.toFixed(2)}%`).join(", ")}`);
    a = b;
  }
  console.log(`    the page: ${stepLines().filter((l) => l.startsWith("drawn")).join("; ")}`);
  // What the daemon told of its passes over the minutes measured.
  const told = existsSync(log) ? readFileSync(log).subarray(logFrom).toString("utf8").split("\n") : [];
  for (const line of told.filter((l) => /reconcil|vault-sync|Incremental update|walk|index/i.test(l)).slice(0, 40))
    console.log(`    log: ${line.slice(0, 240)}`);
}

const own = !process.env.QM_BENCH_HOME;
const root = mkdtempSync(join(tmpdir(), "qm-screens-"));
const home = process.env.QM_BENCH_HOME || join(root, "home");
// The daemon's log as it stood before the window started.
const log = join(home, ".local/share/Tallyfern/Logs/daemon.log");
const logFrom = existsSync(log) ? statSync(log).size : 0;
const tmuxDir = mkdtempSync("/tmp/qm-tmux-");
let app = null, browser = null, windowPid = null, daemon = null, cdp = null;
let displays = [];
// Stopped from outside (a person's Ctrl+C), the run still ends what it started.
let ending = null, ended = false;
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => { ending = end().then(() => process.exit(130)); });
try {
  if (own) {
    const vault = join(home, "Tallyfern");
    for (const d of [join(vault, "Registry", "me", "questions"), join(vault, "Notes"), join(vault, ".tallyfern")]) mkdirSync(d, { recursive: true });
    writeFileSync(join(vault, ".tallyfern", "config.json"), JSON.stringify({
      onboarding_complete: true, onboarding_step: 0, selected_assets: [], photos_permission_granted: false,
      full_disk_access_granted: false, agent_harness: "claude", active_identity_id: "me", quillmoor_path: vault,
    }));
  }
  mkdirSync(join(root, "tmp"), { recursive: true });
  const stepsFile = join(root, "steps.js");
  writeFileSync(stepsFile, steps);
  const env = {
    HOME: home, XDG_DATA_HOME: join(home, ".local/share"), XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"), XDG_STATE_HOME: join(home, ".local/state"), TMUX_TMPDIR: tmuxDir,
    TMPDIR: join(root, "tmp"), PATH: `${standinAgents() || ""}:/usr/bin:/bin`, USER: "ada", LANG: "C.UTF-8",
    FENNICK_DAEMON: daemonProgram, QM_DAEMON_PORT: String(await freePort()),
    QUILLMOOR_NODE_DIST_BASE: `http://127.0.0.1:${await freePort()}/dist`,
  };
  const lines = [];
  let stepsLog = null;
  if (mode === "window") {
    env.QM_TEST_STEPS = stepsFile;
    stepsLog = stepsFile + ".log";
    // A window manager on the display, as a person's desktop has one.
    const inner = `${openbox ? `${openbox} >/dev/null 2>&1 & ` : ""}exec ${dbusRun} -- "$0"`;
    app = start(xvfbRun, ["-a", "-n", process.env.QM_BENCH_DISPLAY || "99", "-s", "-screen 0 1280x900x24",
                          "sh", "-c", inner, fennick], "fennick_windows", env);
  } else {
    app = start(fennick, ["--serve"], "fennick_windows", env);
    const line = await until("the serving line", () => app.out.match(/^Serving the page at (http:\S+)\n/m), 60000);
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
    const page = await context.newPage();
    if (process.env.QM_BENCH_JS_PROFILE === "1") cdp = await context.newCDPSession(page);
    page.on("console", (m) => { const t = m.text(); if (t.startsWith("step: ")) lines.push(t.slice(6)); });
    await page.goto(line[1]);
    await page.waitForSelector("body[data-ready=true]", { timeout: 120000 });
    page.evaluate(`(async () => { ${steps} })()`).catch((e) => lines.push("error " + e.message));
  }
  const stepLines = () => (stepsLog ? (existsSync(stepsLog) ? readFileSync(stepsLog, "utf8").split("\n").filter(Boolean) : []) : lines);
  let gone = null;
  app.ended.then((how) => { gone = how; });
  const nextLine = async (at, ms) => until(`step ${at + 1}`, () => {
    if (gone) throw new Error(`the window ended (${JSON.stringify(gone)}): ${app.err.slice(-2000)}`);
    const got = stepLines();
    if (got.length > at && got[at].startsWith("error")) throw new Error(got[at]);
    return got.length > at ? got[at] : null;
  }, ms);
  await nextLine(0, 900000);
  windowPid = mode === "window" ? named(app.pid, /^fennick_windows$/)[0] : app.pid;
  displays = named(app.pid, /^Xvfb$/);
  // The daemon the window started: its `daemon` command (a short command
  // of the same program may run beside it).
  const daemonOf = () => named(windowPid, /^quillmoor_daemo/).find((pid) => cmdline(pid).split("\0")[1] === "daemon");
  daemon = await until("the window's daemon", daemonOf, 60000);
  const web = () => mode === "window" ? named(windowPid, /^WebKitWebProces/)
    : processTree([browser ? process.pid : 0]).filter((pid) => /--type=renderer/.test(cmdline(pid)) && !/--extension-process/.test(cmdline(pid)));
  const browserAll = () => mode === "window" ? named(windowPid, /^WebKit/) : processTree([process.pid]).filter((pid) => /chrom/i.test(cmdline(pid)));
  if (kMinutes) await byMinute(daemonOf, web, browserAll, stepLines); else {
    // The daemon's quiet during the warm-up: its last 30 s.
    await sleep(Math.max(0, kWarmUp - 30) * 1000);
    const w0 = sample([daemon]);
    await sleep(25000);
    const warm = between(w0, sample([daemon]));
    console.log(`${mode}: ${fennick.replace(/.*\//, "")}, window ${windowPid}, web ${web().join(",")}, daemon ${daemon}; ` +
                `the daemon's last 25 s of the warm-up: ${warm.byName.map(([n, p]) => `${n} ${p.toFixed(2)}%`).join(", ")}`);
    const rows = [];
    for (let at = 1; ; ++at) {
      const line = await nextLine(at, 300000);
      if (line === "done") break;
      const [, name, ms, settledMs, menuMs] = line.split(" ");
      const webPids = web();
      daemon = daemonOf() || daemon;
      const rss = (pids) => pids.reduce((s, pid) => {
        try { return s + Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]); } catch { return s; }
      }, 0);
      const rssDrawn = rss(webPids);
      await sleep(kSettle * 1000);
      const pids = [windowPid, daemon, ...browserAll()];
      const a = sample(pids);
      if (cdp) {
        await cdp.send("Profiler.enable");
        await cdp.send("Profiler.setSamplingInterval", { interval: 500 });
        await cdp.send("Profiler.start");
      }
      await sleep(kSeconds * 1000);
      const b = sample(pids);
      // The page's own script time over the measure, by function (served only).
      if (cdp) {
        const { profile } = await cdp.send("Profiler.stop");
        const spent = new Map();
        const total = profile.nodes.reduce((n, node) => n + (node.hitCount || 0), 0);
        for (const node of profile.nodes) {
          const f = node.callFrame;
          const key = `${f.functionName || "(anonymous)"} ${f.url.replace(/.*\//, "")}:${f.lineNumber + 1}`;
          spent.set(key, (spent.get(key) || 0) + (node.hitCount || 0));
        }
        const top = [...spent].filter(([k]) => !/^\((idle|program|garbage collector)\)/.test(k)).sort((x, y) => y[1] - x[1]).slice(0, 8);
        console.log(`    the page's script, by samples of ${total}: ${top.map(([k, n]) => `${k} ${n}`).join(", ")}`);
      }
      const restarted = daemonOf() !== daemon ? " (its daemon was restarted during the measure)" : "";
      const used = between(a, b);
      const share = (pred) => used.rows.filter(pred).reduce((s, r) => s + r.percent, 0);
      const ownShare = (pred) => used.rows.filter(pred).reduce((s, r) => s + r.ownPercent, 0);
      const win = ownShare((r) => r.pid === windowPid);
      const webShare = ownShare((r) => webPids.includes(r.pid));
      const dmn = ownShare((r) => r.pid === daemon);
      const kids = share((r) => r.pid === daemon) - dmn + share((r) => r.parent === daemon);
      const otherWeb = ownShare((r) => !webPids.includes(r.pid) && r.pid !== windowPid && r.pid !== daemon && r.parent !== daemon);
      const calls = (await nextLine(++at, 60000)).slice(6);
      const row = `${name.padEnd(18)} drawn in ${String(ms).padStart(5)} ms, settled in ${String(settledMs).padStart(6)} ms${menuMs ? `, a row's menu open at ${menuMs} ms` : ""}; window ${win.toFixed(2)}% + web ${webShare.toFixed(2)}% + ` +
                  `daemon ${dmn.toFixed(2)}% = ${(win + webShare + dmn).toFixed(2)}% (daemon's children ${kids.toFixed(2)}%, ` +
                  `other web processes ${otherWeb.toFixed(2)}%); web RSS ${(rssDrawn / 1024).toFixed(0)} MB drawn, ` +
                  `${(rss(webPids) / 1024).toFixed(0)} MB after${restarted}`;
      rows.push(row);
      console.log(row);
      console.log(`    the page's calls: ${calls}`);
      console.log(`    threads: ${used.threads.slice(0, 8).map(([n, p]) => `${n} ${p.toFixed(2)}%`).join(", ")}`);
    }
    console.log(`--- ${mode}, ${fennick.replace(/.*\//, "")}, ${kSeconds} s each:`);
    for (const row of rows) console.log(row);
  }
} finally {
  await (ending || end());
}
async function end() {
  if (ended) return;
  ended = true;
  if (app && mode === "window" && !windowPid) windowPid = named(app.pid, /^fennick_windows$/)[0];
  if (app && !displays.length) displays = named(app.pid, /^Xvfb$/);
  if (windowPid && !daemon) daemon = named(windowPid, /^quillmoor_daemo/)[0];
  for (const pid of [windowPid, daemon].filter(Boolean)) {
    signalOnHome(pid, home, "SIGTERM");
    await until("the window and its daemon to end", () => !runsOnHome(pid, home), 30000).catch(() => {});
  }
  if (app) await stopChild(app);
  if (browser) await browser.close();
  for (const pid of displays) signalOnHome(pid, home, "SIGTERM");
  await sleep(500);
  endTmuxServer(tmuxDir);
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  if (own) rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  rmSync(tmuxDir, { recursive: true, force: true });
}
