// What the page tests share: a real `fennick_windows --serve` (of any
// edition) on a private HOME, the vault made by the first run's own
// commands, the daemon the application starts, and Debian's headless
// Chromium driven by playwright-core. Screenshots go to $SHOTS.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, renameSync, rmSync, existsSync, symlinkSync, readlinkSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, delimiter, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import net from "node:net";
import { chromium } from "playwright-core";

export const fennick = process.env.FENNICK;
export const daemonProgram = process.env.DAEMON;
export const shots = process.env.SHOTS || join(process.cwd(), "page-shots");
mkdirSync(shots, { recursive: true });

export function fail(message) {
  console.error("FAIL: " + message);
  process.exitCode = 1;
  throw new Error(message);
}
export function check(condition, message) {
  if (!condition) fail(message);
  console.log("ok: " + message);
}
// A step whose wait (until, waitForSelector) already failed the test if
// it did not come: its line in the log, and nothing to check.
export function passed(message) {
  console.log("ok: " + message);
}
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The first true value `test` answers, asked again every 100 ms, or null
// once `ms` have passed without one: for a state that may not come.
export async function untilOrNull(test, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await test();
    if (got || Date.now() > end) return got || null;
    await sleep(100);
  }
}
export async function until(what, test, ms = 30000) {
  const got = await untilOrNull(test, ms);
  if (!got) fail("timed out waiting for " + what);
  return got;
}
export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const p = join(dir, name);
      if (existsSync(p)) return p;
    }
  }
  return null;
}

// Every program a test starts, so that the test's end stops them all.
export const children = [];
export function start(program, args, name, env) {
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  child.out = "";
  child.err = "";
  child.stdout.on("data", (d) => (child.out += d));
  child.stderr.on("data", (d) => (child.err += d));
  child.ended = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  child.label = name;
  children.push(child);
  return child;
}
export async function stopChild(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
  const end = await Promise.race([child.ended, sleep(15000).then(() => null)]);
  if (!end) { child.kill("SIGKILL"); await child.ended; }
}

// A stand-ins' folder of this build ("agents-bin" holding "claude"), found
// from the daemon's place.
export function standinFolder(folder, program) {
  let dir = join(daemonProgram, "..");
  for (let n = 0; n < 4; ++n, dir = join(dir, "..")) {
    const p = join(dir, "stand-ins", folder);
    if (existsSync(join(p, program))) return p;
  }
  return null;
}
export const standinAgents = () => standinFolder("agents-bin", "claude");

// A second of silence as a WAV file; `mark` makes each one a file of its own.
export function silence(path, mark = 0) {
  const rate = 16000, samples = rate;
  const b = Buffer.alloc(44 + samples * 2);
  b.write("RIFF", 0); b.writeUInt32LE(36 + samples * 2, 4); b.write("WAVE", 8); b.write("fmt ", 12);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write("data", 36);
  b.writeUInt32LE(samples * 2, 40);
  b.writeUInt16LE(mark, 44);
  writeFileSync(path, b);
}

// Answers for commands the page calls, in place of the application's: a
// value, or { reject: text }; every call of a stubbed name is recorded.
export async function stub(page, answers) {
  await page.evaluate((answers) => {
    const core = window.__FENNICK__.core;
    if (!core.__real) {
      core.__real = core.invoke;
      window.__stubs = {};
      window.__calls = [];
      core.invoke = (name, args) => {
        if (!(name in window.__stubs)) return core.__real(name, args);
        window.__calls.push([name, args || {}]);
        const a = window.__stubs[name];
        return a && a.reject ? Promise.reject(a.reject) : Promise.resolve(a);
      };
    }
    Object.assign(window.__stubs, answers);
    window.__calls.length = 0;
  }, answers);
}
export async function unstub(page) {
  await page.evaluate(() => {
    const core = window.__FENNICK__.core;
    if (core.__real) { core.invoke = core.__real; delete core.__real; }
  });
}
export const calls = (page) => page.evaluate(() => window.__calls);
// An application event as the shell's event stream delivers it.
export const send = (page, name, payload) => page.evaluate(([name, payload]) => {
  for (const source of window.__sources) source.dispatchEvent(new MessageEvent(name, { data: JSON.stringify(payload) }));
}, [name, payload]);
// A press on a button that waits half a second where it stands on the
// screen (the Questions screen's), as a person makes it: the button brought
// to the middle of the window, clear of the banners over its foot, the
// pointer brought to it and left there until the button looks enabled,
// then pressed. A press the page refused (the button moved under it just
// then, as the person sees) is made again once the button takes presses.
export async function settleInView(page, locator) {
  const box = await locator.boundingBox();
  if (box) await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  // What left the screen gives up the room it held once the pointer moves.
  await page.waitForFunction(() => !document.querySelector("#inbox .q-gone"), null, { timeout: 30000 });
  await locator.evaluate((b) => b.scrollIntoView({ block: "center", inline: "nearest" }));
  // Two frames: the page has seen the button move, and waits again.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}
export async function pressSettled(page, target) {
  const locator = typeof target === "string" ? page.locator(target).first() : target;
  await settleInView(page, locator);
  for (let n = 0; n < 5; ++n) {
    await locator.evaluate((b) => b.removeAttribute("data-refused"));
    await page.waitForFunction((b) => b.getAttribute("aria-disabled") !== "true", await locator.elementHandle(), { timeout: 30000 });
    const box = await locator.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.up();
    if (!(await locator.evaluate((b) => b.isConnected && b.hasAttribute("data-refused")).catch(() => false))) return;
  }
}
// The page's clock held by the test: the page's time (window.__t) moves only
// by the returned advance(ms), which runs every timer then due, those the
// run ones set for the same moment included.
export async function holdPageClock(page) {
  await page.evaluate(() => {
    window.__t = 1e6;
    window.__timers = [];
    window.Page.clock = { now: () => window.__t, later: (ms, run) => { window.__timers.push({ at: window.__t + ms, run }); } };
    window.__advance = (ms) => {
      window.__t += ms;
      for (;;) {
        const due = window.__timers.filter((t) => t.at <= window.__t);
        if (!due.length) break;
        window.__timers = window.__timers.filter((t) => t.at > window.__t);
        due.forEach((t) => t.run());
      }
    };
  });
  return (ms) => page.evaluate((ms) => window.__advance(ms), ms);
}
// Once the page is quiet: no call of its in flight, and nothing in it
// changed over the two frames after its last answer.
export async function pageQuiet(page, ms = 30000) {
  await until("the page to be quiet", () => page.evaluate(() => new Promise((done) => {
    if (window.__asking) return done(false);
    const changes = window.__changes;
    requestAnimationFrame(() => requestAnimationFrame(() => done(!window.__asking && window.__changes === changes)));
  })), ms);
}
// Once the page has had `count` more answers to the command `name` than it
// has now (its own polls count): it looked again, however slow the machine.
export async function answeredAgain(page, name, count = 1, ms = 60000) {
  const from = await page.evaluate((n) => window.__answered[n] || 0, name);
  await until(`${count} more answers to ${name}`, () => page.evaluate(([n, want]) => (window.__answered[n] || 0) >= want,
                                                                      [name, from + count]), ms);
}
// How many of the daemon's words named `name` the page has heard.
export const heardOf = (page, name) => page.evaluate((n) => window.__progress.filter((heard) => heard === n).length, name);
// Once the daemon told no word named `name` over one of the page's banner
// polls: what it had to tell of has been told.
export async function quietOf(page, name) {
  for (let quiet = await heardOf(page, name); ;) {
    await answeredAgain(page, "daemon_banner");
    const now = await heardOf(page, name);
    if (now === quiet) return;
    quiet = now;
  }
}
// Once every timer the page has set so far that is due within `ms` has
// run: a timer set after it and due no sooner runs after it in the page's
// own queue, whatever the load. For a check that something the page might
// do later (close a sheet, try again) has not happened.
export const pageTimersPast = (page, ms) => page.evaluate((ms) => new Promise((done) => setTimeout(done, ms)), ms);
// The daemon's word of a change as its own event stream has it (the page
// hears only the change's name): `act` runs once the stream is open, and
// this answers the payload of the first event named `name` after it that
// `match` takes. A watcher that tells of a pass over a file has done with
// that file whatever the pass does.
export async function daemonTells(port, name, match, act, ms = 60000) {
  const stop = new AbortController();
  // Opened again when the connection breaks before it answers (a loaded
  // machine): nothing was written yet.
  let stream = null, refused = null;
  for (let n = 0; n < 5 && !stream; ++n) {
    stream = await fetch(`http://127.0.0.1:${port}/progress`, { signal: stop.signal }).catch((e) => {
      refused = `${e.message} (${e.cause && e.cause.message})`;
      return sleep(100).then(() => null);
    });
  }
  if (!stream) fail(`the daemon's event stream on port ${port}: ${refused}`);
  if (!stream.ok) fail(`the daemon's event stream answered ${stream.status}`);
  const reader = stream.body.getReader();
  const text = new TextDecoder();
  const heard = (async () => {
    let kept = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return null;
      kept += text.decode(value, { stream: true });
      for (let end = kept.indexOf("\n\n"); end >= 0; end = kept.indexOf("\n\n")) {
        const frame = kept.slice(0, end);
        kept = kept.slice(end + 2);
        const event = /^event: (.*)$/m.exec(frame), data = /^data: (.*)$/m.exec(frame);
        if (!event || event[1] !== name || !data) continue;
        const payload = JSON.parse(data[1]).payload;
        if (match(payload)) return payload;
      }
    }
  })().catch(() => null);
  let timer;
  try {
    await act();
    const got = await Promise.race([heard, new Promise((r) => { timer = setTimeout(() => r(null), ms); })]);
    if (!got) fail(`the daemon told of no ${name} that fits`);
    return got;
  } finally {
    clearTimeout(timer);
    stop.abort();
  }
}
// The daemon's watcher's word of its pass over a question card: `write`
// writes it, and this answers once a pass that saw it change is told.
export const passedOver = (app, file, write) => daemonTells(app.daemonPort, "questions-changed",
  (p) => (p.added_or_modified || []).concat(p.removed || []).some((f) => f.endsWith("/" + file)), write);
export const shot = (page, name) => page.screenshot({ path: join(shots, name + ".png"), fullPage: true });

// Before any script of the page: every security-policy violation, page
// error and console error is kept, and the event streams the page opens
// are known, so that a test can hand it the events a window would send.
// The page's calls in flight, the answers it had to each command and the
// changes to its document are counted, for the waits on its state above.
export function watchPage(context) {
  return context.addInitScript(() => {
    // In the page itself only: a frame that runs no script would refuse
    // the counting's callbacks, each with a console error.
    if (window === window.top) {
      window.__asking = 0;
      window.__answered = {};
      window.__changes = 0;
      const fetched = window.fetch;
      window.fetch = function (input, init) {
        const url = String((input && input.url) || input);
        const name = url.startsWith("/invoke/") ? decodeURIComponent(url.slice("/invoke/".length)) : null;
        ++window.__asking;
        const asked = fetched.call(this, input, init);
        const done = () => {
          --window.__asking;
          if (name) window.__answered[name] = (window.__answered[name] || 0) + 1;
        };
        asked.then(done, done);
        return asked;
      };
      new MutationObserver(() => { ++window.__changes; })
        .observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    }
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));
    window.__sources = [];
    window.__progress = [];
    const Real = window.EventSource;
    window.EventSource = class extends Real {
      constructor(...args) {
        super(...args);
        window.__sources.push(this);
        this.addEventListener("progress:changed", (e) => { const sent = JSON.parse(e.data); window.__progress.push(sent && typeof sent === "object" ? sent.event : sent); });
      }
    };
  });
}

// Debian's Chromium, headless, keeping its own files in a home of the test.
export async function launchBrowser(extraArgs = []) {
  const executablePath = findChromium();
  if (!executablePath) fail("no chromium on PATH (scripts/install-deps.sh installs it)");
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", ...extraArgs];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  // In /tmp, whatever TMPDIR is, and its TMPDIR too: Chromium makes its
  // singleton socket in its temporary folder, and a socket's path holds
  // at most 107 bytes.
  const browserHome = mkdtempSync("/tmp/qm-browser-");
  const env = { ...process.env, HOME: browserHome, XDG_CONFIG_HOME: join(browserHome, ".config"),
                XDG_CACHE_HOME: join(browserHome, ".cache"), XDG_DATA_HOME: join(browserHome, ".local/share"),
                XDG_RUNTIME_DIR: browserHome, TMPDIR: browserHome };
  const browser = await chromium.launch({ executablePath, args, headless: true, env });
  const close = browser.close.bind(browser);
  browser.close = async () => { await close().catch(() => {}); rmSync(browserHome, { recursive: true, force: true }); };
  return browser;
}

// The application on a private HOME, its page open in the browser.
//   program: the program to serve (FENNICK unless given: FENNICK_QUILLMOOR…)
//   makeVault: wait for the vault the page makes as its first question
//              shows (an open card in it) and the daemon it starts (default
//              true)
//   env: more of the programs' environment
//   before(home): runs once the home exists, before the program starts
//   after(out): runs once the vault is made and its daemon started
//   locale: the browser's language ("sv-SE"), else its own
//   args: more of the program's arguments, or a function of the home
//         giving them ((home) => ["--vault", join(home, "V")])
// Returns { page, context, app, env, root, home, vault, daemonPort,
//           invoke(name, args), problems, close() }.
export async function openApp(browser, options = {}) {
  const program = options.program || fennick;
  if (!program || !existsSync(program)) fail("no program to serve: " + program);
  const root = mkdtempSync(join(tmpdir(), "qm-app-"));
  const home = join(root, "home"), data = join(root, "data"), config = join(root, "config");
  for (const d of [home, data, config]) mkdirSync(d, { recursive: true });
  // The engine check asks the stand-in agent, which answers at once. The
  // agents' sandbox shows nothing of the home folder: the stand-ins' folder
  // lives in the daemon's log folder, which the sandbox writes, and
  // ~/.standin leads there.
  const standin = join(data, "Tallyfern", "Logs", "standin");
  mkdirSync(standin, { recursive: true });
  symlinkSync(standin, join(home, ".standin"));
  writeFileSync(join(home, ".standin", "claude.json"), JSON.stringify({ one_shot: { stdout: "4", stderr: "", exit: 0, delay_ms: 0 } }));
  const agents = standinAgents();
  if (!agents) fail("the stand-in agents are not built");
  // The daemon's default port moves to a port of this run, so that the
  // person's own daemon is never asked; downloads go to a closed port.
  const env = {
    HOME: home, XDG_DATA_HOME: data, XDG_CONFIG_HOME: config, PATH: agents + ":/usr/bin:/bin", USER: "ada",
    LANG: "C.UTF-8", FENNICK_DAEMON: daemonProgram, QM_DAEMON_PORT: String(await freePort()),
    QUILLMOOR_NODE_DIST_BASE: "http://127.0.0.1:" + (await freePort()) + "/dist",
    ...(options.env || {}),
  };
  // The daemon's rounds run on a tmux server in a folder of the test's own,
  // never on the person's, and end with the test. The folder is in /tmp,
  // whatever TMPDIR is: tmux's socket path must stay within 107 bytes.
  const tmuxDir = mkdtempSync("/tmp/qm-tmux-");
  env.TMUX_TMPDIR = tmuxDir;
  // So does everything its rounds keep in the temporary folder (their
  // sessions folder, agent homes and doors).
  env.TMPDIR = join(root, "tmp");
  mkdirSync(env.TMPDIR, { recursive: true });
  if (options.before) await options.before(home, env);
  const extra = typeof options.args === "function" ? options.args(home) : options.args || [];
  const app = start(program, ["--serve", ...extra], program.replace(/.*\//, ""), env);
  const line = await until("the serving line", () => app.out.match(/^Serving the page at (http:\S+)\n/m));
  const context = await browser.newContext({ viewport: options.viewport || { width: 1180, height: 860 },
                                             ...(options.locale ? { locale: options.locale } : {}) });
  await watchPage(context);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  const invoke = (name, args = {}) => page.evaluate(([n, a]) => window.__FENNICK__.core.invoke(n, a), [name, args]);
  const out = { page, context, app, env, root, home, vault: null, daemonPort: null, invoke, problems };
  await page.goto(line[1]);
  await page.waitForSelector("body[data-ready=true]");
  let daemonPid = null;
  if (options.makeVault !== false) {
    // The page makes the folder and starts its daemon as its first question
    // shows (a folder made already gets its daemon at once).
    const facts = await until("the daemon the application started", async () => {
      const f = await invoke("stage", {});
      return f && f.daemon_ok ? f : null;
    }, 60000);
    out.vault = facts.vault;
    out.daemonPort = facts.daemon_port;
    // Claude Code has had its own first run on this computer, in the rounds'
    // own folder, where the engine check and the rounds look.
    const claude = join(facts.vault, ".tallyfern", "claude");
    mkdirSync(claude, { recursive: true });
    if (!existsSync(join(claude, ".claude.json"))) writeFileSync(join(claude, ".claude.json"), JSON.stringify({ hasCompletedOnboarding: true }));
    try { daemonPid = (await (await fetch(`http://127.0.0.1:${facts.daemon_port}/status`)).json()).pid || null; } catch { /* gone */ }
    if (options.after) await options.after(out);
  }
  // Page errors and security-policy violations so far, as one line each.
  out.troubles = async () => problems.concat(await page.evaluate(() => window.__violations).catch(() => []));
  out.close = async () => {
    await invoke("quit_app", {}).catch(() => {});
    await Promise.race([app.ended, sleep(10000)]);
    await stopChild(app);
    await context.close().catch(() => {});
    // The daemon is gone before its tmux folder is: a client it ran after
    // would take a folder that is gone for /tmp, where the person's servers
    // are.
    // Its id is from the start: the daemon may have ended since (with the
    // window, or killed by the test) and the id gone to another program, so
    // each signal goes only while it still runs on this HOME.
    if (daemonPid) {
      const gone = () => processEnded(daemonPid) || !runsOnHome(daemonPid, home);
      signalOnHome(daemonPid, home, "SIGTERM");
      if (!(await untilOrNull(gone, 15000))) {
        signalOnHome(daemonPid, home, "SIGKILL");
        await untilOrNull(gone, 15000);
      }
    }
    await sleep(200);
    if (process.exitCode) console.error(`--- ${app.label} stderr\n${app.err.slice(-4000)}`);
    endTmuxServer(env.TMUX_TMPDIR);
    // A round ending with its server may still write its last log lines.
    rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    rmSync(tmuxDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  };
  return out;
}

// The program started again on the home of an earlier openApp (`env`), its
// page opened; `ms` is the time from the start until the status line reads
// "Reading your folder" (the page starts or adopts the vault's daemon).
export async function relaunch(browser, env) {
  const t0 = Date.now();
  const app = start(fennick, ["--serve"], "fennick_windows", env);
  const line = await until("the serving line", () => app.out.match(/^Serving the page at (http:\S+)\n/m));
  const context = await browser.newContext();
  await watchPage(context);
  const page = await context.newPage();
  await page.goto(line[1]);
  await page.waitForFunction(() => (document.getElementById("status").textContent || "").startsWith("Reading your folder"),
    null, { timeout: 60000, polling: 20 });
  const ms = Date.now() - t0;
  const port = Number((await page.textContent("#status")).replace(/.*port /, ""));
  const quit = async () => {
    await page.evaluate(() => window.__FENNICK__.core.invoke("quit_app", {})).catch(() => {});
    await Promise.race([app.ended, sleep(10000)]);
    await stopChild(app);
    await context.close().catch(() => {});
  };
  return { ms, port, app, page, quit };
}
// Whether the process `pid` has ended (one ended but not yet reaped counts).
export function processEnded(pid) {
  try { return readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /s, "").startsWith("Z"); } catch { return true; }
}
// Whether the process `pid` runs on `home` (its HOME), read just before a
// signal to a process known only by its id (from a /status answer, a log):
// one that has ended may have left its id to another program, which the
// signal would reach. With no `home`, whether it runs this build's daemon.
export function runsOnHome(pid, home) {
  try {
    if (!home) return readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, "") === realpathSync(daemonProgram);
    return readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes("HOME=" + home);
  } catch { return false; }
}
// Sends `signal` to `pid` only while it runs on `home`; whether it did.
export function signalOnHome(pid, home, signal) {
  if (!runsOnHome(pid, home)) return false;
  try { process.kill(pid, signal); return true; } catch { return false; }
}
// The pid of the daemon answering on `port`, or null; stopping it.
export async function daemonPidOn(port) {
  try { return (await (await fetch(`http://127.0.0.1:${port}/status`)).json()).pid || null; } catch { return null; }
}
export async function stopDaemonOn(port) {
  const pid = await daemonPidOn(port);
  if (!pid) return;
  signalOnHome(pid, null, "SIGTERM");
  await until("the daemon to stop", async () => !(await daemonPidOn(port)), 30000);
}

// Runs one page test file: `body(browser)` with the browser, and every
// program stopped at the end whatever happened.
export async function runPageTest(body) {
  let browser;
  try {
    browser = await launchBrowser();
    await body(browser);
  } catch (error) {
    process.exitCode = 1;
    console.error(error && error.stack ? error.stack : String(error));
  } finally {
    if (browser) await browser.close();
    for (const c of children) await stopChild(c).catch(() => {});
  }
}

// The program of another edition, from the environment the build sets.
export function editionProgram(edition) {
  const p = process.env["FENNICK_" + edition.toUpperCase()];
  if (!p) fail("FENNICK_" + edition.toUpperCase() + " is not set");
  return p;
}

export { readFileSync, writeFileSync, mkdirSync, existsSync, join };

// The rounds' own agent folders: Claude Code's configuration folder and
// Codex's home, in the vault's settings folder.
export const claudeFolder = (app) => join(app.vault, ".tallyfern", "claude");
export const codexHome = (app) => join(app.vault, ".tallyfern", "codex");
// Where each round's own agent home lies while the round runs, in the
// daemon's sessions folder.
export const roundAgentHome = (app, round) =>
  join(app.env.TMPDIR || "/tmp", "quillmoor-" + process.getuid(), "quillmoor-sessions", "agent-homes", round, "claude");

// Ends the daemon's tmux server whose socket lies under `folder`.
export function endTmuxServer(folder) {
  if (folder) spawnSync("tmux", ["-L", "tallyfern", "kill-server"], { env: { PATH: "/usr/bin:/bin", TMUX_TMPDIR: folder }, stdio: "ignore" });
}

// Rounds that really run: the daemon's tmux server in the test's own folder
// and the stand-in Claude Code set up, signed in and at its prompt, to which
// it comes back after each prompt. Hand `before` to openApp; `tmux(...)`
// runs tmux on that server; `stop()` ends the server, before the
// application's tmux folder (which holds its socket) is removed.
export function agentRounds() {
  let tmuxEnv = null;
  const tmux = (...args) => spawnSync("tmux", ["-L", "tallyfern", ...args], { env: tmuxEnv, encoding: "utf8" });
  const before = (home, env) => {
    const tmuxDir = env.TMUX_TMPDIR;
    // Rounds watch the agent's first screens at test speed.
    env.QM_AGENT_LAUNCH_WAIT_MS = "500";
    env.QM_AGENT_LAUNCH_POLL_MS = "200";
    tmuxEnv = { PATH: env.PATH, HOME: home, TMUX_TMPDIR: tmuxDir, LANG: "C.UTF-8" };
    writeFileSync(join(home, ".standin", "claude.json"), JSON.stringify({ state: "idle", after_prompt: "idle",
      one_shot: { stdout: "4", stderr: "", exit: 0, delay_ms: 0 } }));
  };
  // The sessions' agent keeps its sign-in and state in the rounds' own
  // folder in the vault's settings folder, never in the home folder.
  const after = (app) => {
    mkdirSync(claudeFolder(app), { recursive: true });
    writeFileSync(join(claudeFolder(app), ".claude.json"),
      JSON.stringify({ hasCompletedOnboarding: true, oauthAccount: { emailAddress: "ada@example.test" } }));
  };
  const stop = () => { if (tmuxEnv) tmux("kill-server"); };
  return { before, after, tmux, stop };
}
// The person allows the agents to work as them, on the acceptance card of
// the inbox, and the daemon has read the answer.
export async function acceptRounds(app) {
  const card = await until("the acceptance card in the inbox", async () =>
    (await app.invoke("inbox", { books: "", period: "", status: null })).cards.find((c) => c.tap_only), 20000);
  await app.invoke("answer_question", { slug: card.slug, text: (card.suggested_answers || [])[0] || card.suggested_actions[0], attachments: null });
  await until("the daemon to read the acceptance", async () =>
    (await (await fetch(`http://127.0.0.1:${app.daemonPort}/consent`)).json()).answered === true, 20000);
}

// Commands a round was refused, handed to the daemon whole through the
// hook-drop folder `drop` (as the hook writes them), and the permission card
// the daemon raises in `questions` for each: `cardsFor` waits for the cards
// of the commands given and answers their slugs in the same order.
export function roundPermissionCards(drop, questions) {
  const rule = (command) => `Bash(${command})`;
  const refuse = (commands) => {
    const part = join(drop, ".refused.part");
    writeFileSync(part, commands.map((command) => JSON.stringify({ at: "2026-03-01T08:00:00Z", tool_name: "Bash",
      tool_input: { command }, session_id: null, permission_suggestions: null })).join("\n") + "\n");
    renameSync(part, join(drop, "round-permissions-refused.jsonl"));
  };
  const cardsFor = (commands) => until(`the daemon's cards for ${commands.join(", ")}`, () => {
    const found = {};
    for (const file of readdirSync(questions).filter((f) => f.startsWith("round-permission-"))) {
      const m = readFileSync(join(questions, file), "utf8").match(/^round_permission: *"?(.*?)"?$/m);
      if (m) found[m[1]] = file.replace(/\.md$/, "");
    }
    const slugs = commands.map((c) => found[rule(c)]);
    return slugs.every(Boolean) ? slugs : null;
  }, 60000);
  return { rule, refuse, cardsFor };
}

// ---- the page's words, held against the message table ----------------------
export const messages = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "data", "messages");
// The program's fixed sentences the page recognises, by the page's key for
// each, as the build wrote them from the program's constants.
export const fixedSentences = process.env.QM_FIXED_SENTENCES
  ? JSON.parse(readFileSync(process.env.QM_FIXED_SENTENCES, "utf8"))
  : new Proxy({}, { get() { throw new Error("QM_FIXED_SENTENCES names no table of the program's fixed sentences (ctest sets it)"); } });
// The words of a language's texts, lower-cased, placeholders left out.
function wordsOf(language) {
  const words = new Set();
  for (const file of readdirSync(join(messages, language))) {
    const texts = JSON.parse(readFileSync(join(messages, language, file), "utf8"));
    for (const text of Object.values(texts)) {
      for (const w of text.replace(/\{[a-z_]+\}/g, " ").toLowerCase().match(/[a-z]+/g) || []) words.add(w);
    }
  }
  return words;
}
const english = wordsOf("en");
// Names. A card's own words (its question, note and suggested answers) are
// the card file's, in the language it was written in, and are not read.
const NAMES = new Set(["tallyfern", "claude", "code", "codex", "chatgpt", "ollama", "anthropic", "openai", "google",
                       "pipedrive", "crm", "pc", "ai", "ok", "gb", "mb", "ip", "url", "pdf", "csv", "mcp", "git"]);

// The words shown on the page now (under `root`) that are English and no
// word of the language: every visible text node (and the placeholders and
// labels), paths and code left out.
export async function englishOnScreen(page, language, skip = new Set(), root = "body", names = new Set()) {
  const texts = (await page.evaluate((root) => {
    const out = [];
    const top = document.querySelector(root) || document.body;
    const shown = (el) => el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
    const skipped = (el) => el.closest("script, style, code, pre, body [dir=ltr], .terminal-pane, #terminal, .q-question, .q-summary, .q-note, .q-answer > button");
    const walker = document.createTreeWalker(top, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (n.textContent.trim() && shown(el) && !skipped(el)) out.push(n.textContent.trim());
    }
    for (const el of top.querySelectorAll("[placeholder], [aria-label]")) {
      if (shown(el) && !skipped(el)) out.push(el.getAttribute("placeholder") || el.getAttribute("aria-label") || "");
    }
    return out;
  }, root)).filter((t) => !skip.has(t));
  return englishIn(texts, language, names);
}
// The English words of `texts` that are no word of the language (nor a name).
export function englishIn(texts, language, names = new Set()) {
  const own = wordsOf(language);
  const found = new Set();
  for (const text of texts) {
    for (const token of text.split(/\s+/)) {
      if (/[\/\\@]|\.(md|json|txt)$/.test(token)) continue;
      for (const w of token.toLowerCase().match(/[a-z]{3,}/g) || []) {
        if (english.has(w) && !own.has(w) && !NAMES.has(w) && !names.has(w)) found.add(w + " (in: " + text.slice(0, 60) + ")");
      }
    }
  }
  return [...found];
}

// Chooses `language` in the setup screen's language step and waits for the
// page to speak it.
export async function chooseLanguage(page, language) {
  await page.evaluate(() => window.Page.openScreen("setup"));
  await page.waitForSelector("#language-step select[name=language]", { timeout: 30000 });
  await page.selectOption("#language-step select[name=language]", language);
  await page.click("#language-step button.primary");
  await until("the page in " + language, () => page.evaluate((l) => document.documentElement.lang.split("-")[0] === l &&
    document.querySelector("#screens-nav [data-screen=inbox]").textContent.length > 0, language), 20000);
}

// The commands whose rows mark them as reaching outside the application
// (types/replies.d.ts, written from the rows): a page test holds their calls.
export function outsideCommands() {
  const declarations = readFileSync(new URL("../types/replies.d.ts", import.meta.url), "utf8");
  const type = /^type OutsideCommand = ([^;]*);$/m.exec(declarations);
  if (!type) throw new Error("types/replies.d.ts declares no OutsideCommand");
  const names = [...type[1].matchAll(/"([a-z0-9_]+)"/g)].map((m) => m[1]);
  if (!names.length) throw new Error("no command is marked as reaching outside");
  return names;
}
