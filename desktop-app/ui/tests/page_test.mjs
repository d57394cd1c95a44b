// The page in a real browser: headless Chromium (Debian's, never a
// downloaded one) driven by playwright-core against `fennick_windows --serve`
// and a real daemon, both on a private HOME. Screenshots of what the page
// shows are kept under $SHOTS.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node page_test.mjs
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, rmSync, existsSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, delimiter } from "node:path";
import net from "node:net";
import { chromium } from "playwright-core";

const fennick = process.env.FENNICK;
const daemonProgram = process.env.DAEMON;
const shots = process.env.SHOTS || join(process.cwd(), "page-shots");
mkdirSync(shots, { recursive: true });

function fail(message) {
  console.error("FAIL: " + message);
  process.exitCode = 1;
  throw new Error(message);
}
function check(condition, message) {
  if (!condition) fail(message);
  console.log("ok: " + message);
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const p = join(dir, name);
      if (existsSync(p)) return p;
    }
  }
  return null;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, test, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await test();
    if (got) return got;
    if (Date.now() > end) fail("timed out waiting for " + what);
    await sleep(100);
  }
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const root = mkdtempSync(join(tmpdir(), "qm-page-"));
const home = join(root, "home"), data = join(root, "data"), config = join(root, "config");
for (const d of [home, data, config]) mkdirSync(d, { recursive: true });
// The daemon's default port moves to a port of this run, so that the
// person's own daemon is never asked.
const env = {
  HOME: home, XDG_DATA_HOME: data, XDG_CONFIG_HOME: config, PATH: "/usr/bin:/bin", USER: "ada",
  QM_DAEMON_PORT: String(await freePort()), LANG: "C.UTF-8",
};
const children = [];
function start(program, args, name) {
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
function portFile() {
  const stack = [data];
  while (stack.length) {
    const dir = stack.pop();
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const p = join(dir, entry.name);
      if (entry.isDirectory()) stack.push(p);
      else if (entry.name === "daemon.port") return p;
    }
  }
  return null;
}
async function startDaemon(wanted = 0) {
  const before = portFile() ? readFileSync(portFile(), "utf8") : null;
  const d = start(daemonProgram, ["daemon", "--port", String(wanted)], "daemon");
  const port = await until("the daemon's port file", () => {
    const f = portFile();
    if (!f) return null;
    const text = readFileSync(f, "utf8").trim();
    return text && text !== before ? Number(text) : null;
  }, 60000);
  await until("the daemon's status", async () => {
    try { return (await fetch(`http://127.0.0.1:${port}/status`)).ok; } catch { return false; }
  }, 60000);
  d.port = port;
  return d;
}
async function stopChild(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
  const end = await Promise.race([child.ended, sleep(15000).then(() => null)]);
  if (!end) { child.kill("SIGKILL"); await child.ended; }
}
// A second of silence as a WAV file: something the daemon takes into its
// library, which it announces on its event stream.
function silence(path, mark) {
  const rate = 16000, samples = rate;
  const b = Buffer.alloc(44 + samples * 2);
  b.write("RIFF", 0); b.writeUInt32LE(36 + samples * 2, 4); b.write("WAVE", 8); b.write("fmt ", 12);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write("data", 36);
  b.writeUInt32LE(samples * 2, 40);
  b.writeUInt16LE(mark, 44);  // so that each clip is a file of its own
  writeFileSync(path, b);
}
let clips = 0;
async function importClip(port, name) {
  const clip = join(root, name);
  silence(clip, ++clips);
  const reply = await fetch(`http://127.0.0.1:${port}/transcriptions/import-file`, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ path: clip }),
  });
  const text = await reply.text();
  check(reply.ok && JSON.parse(text).status === "pending", `the daemon takes ${name} into its library (${reply.status} ${text.slice(0, 200)})`);
}

let browser;
try {
  const executablePath = findChromium();
  if (!executablePath) fail("no chromium on PATH (scripts/install-deps.sh installs it)");
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");

  browser = await chromium.launch({ executablePath, args, headless: true });
  const context = await browser.newContext({ viewport: { width: 1080, height: 760 } });
  const page = await context.newPage();

  // The page first, with no daemon yet.
  const started = Date.now();
  const app = start(fennick, ["--serve"], "fennick_windows");
  const line = await until("the serving line", () => app.out.match(/^Serving the page at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64}))\n/m));
  check(app.out === line[0], "--serve prints exactly one line: " + JSON.stringify(app.out));
  const url = line[1];
  const problems = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]");
  const firstPaint = Date.now() - started;
  console.log(`first paint ${firstPaint} ms after --serve started`);
  for (const selector of ["#prev", "#next", "#status", "#sessions-button", "#account-button", "#first-run-root", "#terminal-pane"]) {
    check(await page.$(selector), "the chrome has " + selector);
  }
  check((await page.textContent("#sessions-button")).trim() === "Sessions", "the Sessions button");
  check((await page.textContent("#account-button")).trim() === "Your account", "the Your account button");
  check((await page.getAttribute("body", "data-daemon")) === "away", "without a daemon the page says it is away");
  check(await page.isVisible("#daemon-banner"), "the daemon banner shows");
  await page.screenshot({ path: join(shots, "first-screen-no-daemon.png") });

  // The token held in the cookie opens commands; a page without it gets 403.
  const stranger = await (await browser.newContext()).newPage();
  const refused = await stranger.goto(url.replace(/token=.*/, "token=" + "0".repeat(64)));
  check(refused.status() === 403, "a wrong token gets 403");
  const origin = new URL(url).origin;
  const crossSite = await page.evaluate(async (o) => {
    const r = await fetch(o + "/invoke/stage", { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } });
    return r.status;
  }, origin);
  check(crossSite === 200, "the page's own fetch is served");

  // The daemon comes: the first screen shows its state.
  const daemon = await startDaemon();
  await until("the page to see the daemon", async () => (await page.getAttribute("body", "data-daemon")) === "answering", 30000);
  check((await page.textContent("#daemon-state")).includes(String(daemon.port)), "the first screen names the daemon's port");
  await page.screenshot({ path: join(shots, "first-screen.png") });

  // The daemon's events become "progress:changed" in the page.
  await importClip(daemon.port, "first.wav");
  // Events arrive in their own order (a slow build sees the status update
  // first): wait for one of the import's own.
  const importEvents = ["voice-memo-recorded", "registry-updated", "timeline-updated"];
  const relayed = async () => await page.$$eval("#activity li", (items) => items.map((i) => i.getAttribute("data-event")));
  await until("progress:changed in the page", async () => (await relayed()).some((e) => importEvents.includes(e)), 30000);
  const seen = await relayed();
  check(seen.some((e) => importEvents.includes(e)), "the relayed events reach the page: " + seen.join(", "));
  await page.screenshot({ path: join(shots, "first-screen-progress.png") });

  // The daemon restarts on another port; the relay follows it.
  await stopChild(daemon);
  await page.evaluate(() => window.FirstScreen.clearActivity(document.getElementById("first-run-root")));
  let other = await freePort();
  while (other === daemon.port) other = await freePort();
  const again = await startDaemon(other);
  check(again.port !== daemon.port, `the daemon came back on another port (${daemon.port} -> ${again.port})`);
  await importClip(again.port, "second.wav");
  await until("progress:changed after the restart", async () => await page.$("#activity li[data-event]"), 30000);
  check(true, "the relay reconnected to the new port");

  check(problems.length === 0, "the page ran without errors " + problems.join("; "));

  // quit_app ends the program.
  const answer = await page.evaluate(() => window.__FENNICK__.core.invoke("quit_app", {}));
  check(answer === null, "quit_app answers null");
  const end = await Promise.race([app.ended, sleep(10000).then(() => null)]);
  check(end && end.code === 0, "fennick_windows ends after quit_app");
  await stopChild(again);
} finally {
  if (browser) await browser.close().catch(() => {});
  for (const c of children) await stopChild(c).catch(() => {});
  if (process.exitCode) for (const c of children) console.error(`--- ${c.label} stderr\n${c.err.slice(-4000)}`);
  rmSync(root, { recursive: true, force: true });
}
