// A benchmark, not a test (no ctest runs it): the real window, idle on one
// of its screens for 120 s (unless given), over 10,000 open question cards
// (unless given) or, for the Transcription screen, 20,000 transcribed voice
// memos. The program runs in its GTK window with its WebKit processes under
// a virtual display (xvfb-run) and a D-Bus session of its own
// (dbus-run-session), so that its tray runs too, on a private HOME whose
// vault holds the notes. Steps run in its page (QM_TEST_STEPS) open the
// screen and wait for it to be drawn; once the window and its daemon have
// gone quiet, /proc is read before and after: the share of one core of the
// window, its WebKit processes and the daemon, summed beside the goal of
// 1%, with the threads that cost most. The display and the session bus are
// told apart. Some screens are one edition's: Transcription the Tonewell
// one's (FENNICK=.../fennick_windows_tonewell), Areas the Hearthly one's
// (fennick_windows_hearthly), Money the Pennyrook one's
// (fennick_windows_pennyrook), the life archive the Quillmoor one's
// (fennick_windows_quillmoor).
//   FENNICK=$PWD/build/desktop-app/fennick_windows DAEMON=$PWD/build/daemon-program/quillmoor_daemon \
//     node bench/window_idle_bench.mjs questions|transcription|map|books|setup|areas|sessions|money|life \
//       [cards or memos] [seconds]
// QM_BENCH_DISPLAY gives the first display number tried (99 unless given);
// QM_BENCH_CORES the cores ("12,13,14") to which the window, its web
// processes and the daemon are moved together once the daemon is quiet, so
// that the measure runs away from other work. They share those cores, as
// on a person's machine, where no process is tied to one core (tied alone,
// a thread that spins for a lock another of its threads holds waits out
// that thread's turn on the same core).
// QM_BENCH_SET_UP=1 makes the vault one whose first run is done, so that
// the daemon's workers run as they do for a person past Setup.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { spawnSync } from "node:child_process";
import { fennick, daemonProgram, start, stopChild, sleep, until, freePort, standinAgents, endTmuxServer, runsOnHome,
         signalOnHome } from "../desktop-app/ui/tests/harness.mjs";
import { sample, between, processTree } from "./proc_cpu.mjs";
import { cardText } from "./questions_page.mjs";

// Each screen: what the vault holds, how the page opens the screen, and
// what shows it drawn.
const kScreens = {
  questions: { notes: "cards", count: 10000, name: "Questions", open: "inbox",
               drawn: (n) => `#inbox [data-slug="card-${n - 1}"]` },
  transcription: { notes: "memos", count: 20000, name: "Transcription", open: "transcribe", drawn: () => ".sp-row-body" },
  map: { notes: "cards", count: 10000, name: "Maps", open: "map", drawn: () => "#screen-host > *" },
  books: { notes: "cards", count: 10000, name: "Books", open: "books", drawn: () => "#screen-host > *" },
  setup: { notes: "cards", count: 10000, name: "Setup", open: "setup", drawn: () => "#screen-host > *" },
  areas: { notes: "cards", count: 10000, name: "Areas", open: "areas", drawn: () => "#screen-host > *" },
  sessions: { notes: "cards", count: 10000, name: "Sessions", open: "sessions", drawn: () => "#screen-host > *" },
  money: { notes: "cards", count: 10000, name: "Money", open: "money", drawn: () => "#screen-host > *" },
  life: { notes: "cards", count: 10000, name: "the life archive", open: "life", drawn: () => "#screen-host > *" },
};
const screen = kScreens[process.argv[2]];
if (!screen) {
  console.error(`the first argument names the screen: ${Object.keys(kScreens).join(", ")}`);
  process.exit(2);
}
const kCount = Number(process.argv[3] || screen.count);
const kSeconds = Number(process.argv[4] || 120);
const which = (program) => spawnSync("sh", ["-c", `command -v ${program}`], { encoding: "utf8" }).stdout.trim();
const xvfbRun = which("xvfb-run"), dbusRun = which("dbus-run-session");
if (!fennick || !daemonProgram || !xvfbRun || !dbusRun) {
  console.error("needs FENNICK, DAEMON, xvfb-run and dbus-run-session");
  process.exit(2);
}

// The processes of the tree under `root`, by name.
const named = (root, pattern) =>
  processTree([root]).filter((pid) => { try { return pattern.test(readFileSync(`/proc/${pid}/comm`, "utf8").trim()); } catch { return false; } });

const root = mkdtempSync(join(tmpdir(), "qm-window-"));
const home = join(root, "home");
const tmuxDir = mkdtempSync("/tmp/qm-tmux-");
let app = null;
let windowPid = null;
let displays = [];
let daemon = null;
try {
  // A vault whose person is known, as the window finds and starts it.
  const vault = join(home, "Tallyfern");
  const questions = join(vault, "Registry", "me", "questions"), voice = join(vault, "Registry", "me", "voice");
  for (const d of [questions, voice, join(vault, "Notes"), join(vault, ".tallyfern"), join(root, "tmp")]) mkdirSync(d, { recursive: true });
  writeFileSync(join(vault, ".tallyfern", "config.json"), JSON.stringify({
    onboarding_complete: process.env.QM_BENCH_SET_UP === "1", onboarding_step: 0, selected_assets: [], photos_permission_granted: false,
    full_disk_access_granted: false, agent_harness: "claude", active_identity_id: "me", quillmoor_path: vault,
  }));
  const now = Date.now();
  if (screen.notes === "cards") {
    for (let n = 0; n < kCount; ++n)
      writeFileSync(join(questions, `card-${n}.md`), cardText(n, new Date(now - (kCount - n) * 60000).toISOString()));
  } else {
    // Transcribed memos, ten minutes apart, in folders of a thousand.
    for (let n = 0; n < kCount; ++n) {
      const folder = join(voice, String(Math.floor(n / 1000)).padStart(3, "0"));
      if (n % 1000 === 0) mkdirSync(folder, { recursive: true });
      const at = new Date(Date.UTC(2020, 0, 1) + n * 600000).toISOString().replace(".000Z", "Z");
      writeFileSync(join(folder, `memo-${String(n).padStart(6, "0")}.md`),
                    `---\nstatus: done\naudio_status: done\nduration_secs: ${20 + (n % 600)}\ncaptured_at: ${at}\n` +
                    `voice_source: app_recorded\n---\n\n# Voice memo ${n}\n\n## Transcription\n\nwords of memo ${n} said aloud\n`);
    }
  }
  // The page's steps: the daemon answering, the screen opened (by its
  // button, the Sessions one in the chrome, or by name for Setup), and
  // drawn.
  const steps = join(root, "steps.js");
  writeFileSync(steps, `
    const invoke = window.__FENNICK__.core.invoke;
    for (let i = 0; ; i++) {
      const f = await invoke("stage", {}).catch(() => null);
      if (f && f.daemon_ok) break;
      if (i > 3000) throw new Error("the daemon never answered");
      await new Promise((done) => setTimeout(done, 200));
    }
    const button = ${JSON.stringify(screen.open === "sessions" ? "#sessions-button" : `#screens-nav button[data-screen="${screen.open}"]`)};
    if (${JSON.stringify(screen.open)} === "setup") {
      window.Page.openScreen("setup");
    } else {
      for (let i = 0; !document.querySelector(button); i++) {
        if (i > 3000) throw new Error("no button for the screen");
        await new Promise((done) => setTimeout(done, 200));
      }
      document.querySelector(button).click();
    }
    for (let i = 0; !document.querySelector(${JSON.stringify(screen.drawn(kCount))}); i++) {
      if (i > 6000) throw new Error("the screen was never drawn");
      await new Promise((done) => setTimeout(done, 200));
    }
    return "drawn";
  `);
  const port = await freePort();
  const env = {
    HOME: home, XDG_DATA_HOME: join(home, ".local/share"), XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"), XDG_STATE_HOME: join(home, ".local/state"), TMUX_TMPDIR: tmuxDir,
    TMPDIR: join(root, "tmp"), PATH: `${standinAgents() || ""}:/usr/bin:/bin`, USER: "ada", LANG: "C.UTF-8",
    FENNICK_DAEMON: daemonProgram, QM_DAEMON_PORT: String(port), QM_TEST_STEPS: steps,
    QUILLMOOR_NODE_DIST_BASE: `http://127.0.0.1:${await freePort()}/dist`,
  };
  app = start(xvfbRun, ["-a", "-n", process.env.QM_BENCH_DISPLAY || "99", "-s", "-screen 0 1280x900x24", dbusRun, "--", fennick], "fennick_windows", env);
  // A window that ends before its screen is drawn ends the wait, with what
  // it said.
  let ended = null;
  app.ended.then((how) => { ended = how; });
  const out = await until(`the ${screen.name} screen drawn in the window`, () => {
    if (ended) throw new Error(`the window ended (${JSON.stringify(ended)}): ${app.err.slice(-2000)}`);
    return existsSync(steps + ".out") && readFileSync(steps + ".out", "utf8");
  }, 900000);
  if (out !== "drawn") throw new Error(`the steps ended: ${out}`);
  windowPid = named(app.pid, /^fennick_windows$/)[0];
  displays = named(app.pid, /^Xvfb$/);
  // The daemon the window started (its name cut to 15 letters in /proc).
  daemon = await until("the window's daemon", () => named(windowPid, /^quillmoor_daemo/)[0], 60000);
  const roots = [windowPid, daemon];
  // The daemon quiet: 4 spells of 5 s in a row under 2% of a core (the
  // notes' first index and the vault's commit of them done). The window is
  // not waited for: its idle cost is what is measured.
  for (let calm = 0, end = Date.now() + 600000; calm < 4 && Date.now() < end;) {
    const x = sample([daemon]);
    await sleep(5000);
    calm = between(x, sample([daemon])).byName.reduce((s, [, p]) => s + p, 0) < 2 ? calm + 1 : 0;
  }
  // Moved to the bench's cores only now, so that the first index of a run
  // beside it never lands on them.
  if (process.env.QM_BENCH_CORES)
    for (const pid of processTree(roots))
      spawnSync("taskset", ["-a", "-p", "-c", process.env.QM_BENCH_CORES, String(pid)], { stdio: "ignore" });
  const display = [app.pid];
  console.log(`measuring: window ${windowPid} (web processes ${named(windowPid, /^WebKit/).join(", ")}), daemon ${daemon}`);
  const a = sample(roots), da = sample(display);
  await sleep(kSeconds * 1000);
  const b = sample(roots), db = sample(display);
  const used = between(a, b), all = between(da, db);
  const web = used.byName.filter(([n]) => /^WebKit/.test(n)).reduce((s, [, p]) => s + p, 0);
  const win = used.percent("fennick_windows");
  const dmn = used.byName.filter(([n]) => n !== "fennick_windows" && !/^WebKit/.test(n)).reduce((s, [, p]) => s + p, 0);
  const rest = all.byName.filter(([n]) => /Xvfb|dbus/.test(n)).map(([n, p]) => `${n} ${p.toFixed(2)}%`).join(", ");
  console.log(`the real window idle on ${screen.name}, ${kCount} ${screen.notes}, ${used.seconds.toFixed(1)} s:`);
  console.log(`  window ${win.toFixed(2)}% + web processes ${web.toFixed(2)}% + daemon ${dmn.toFixed(2)}% = ` +
              `${(win + web + dmn).toFixed(2)}% of a core (goal: under 1%)`);
  console.log(`  by process: ${used.byName.map(([n, p]) => `${n} ${p.toFixed(2)}%`).join(", ")}`);
  console.log(`  threads: ${used.threads.map(([n, p]) => `${n} ${p.toFixed(2)}%`).join(", ")}`);
  console.log(`  not counted (the virtual display and the session bus): ${rest}`);
} finally {
  // The window first (it stops what it started), then the display and bus.
  // Each is known by its id alone, and one that ended during the run may
  // have left it to another program: signalled only while on this HOME.
  for (const pid of [windowPid, daemon].filter(Boolean)) {
    signalOnHome(pid, home, "SIGTERM");
    await until("the window and its daemon to end", () => !runsOnHome(pid, home), 30000).catch(() => {});
  }
  if (app) await stopChild(app);
  // xvfb-run stopped by a signal leaves its display running.
  for (const pid of displays) signalOnHome(pid, home, "SIGTERM");
  await sleep(500);
  endTmuxServer(tmuxDir);
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  rmSync(tmuxDir, { recursive: true, force: true });
}
