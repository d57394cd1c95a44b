// A press in the person's real window lands on what was on the screen:
// the real fennick_windows (its GTK window and WebKit page) with its daemon
// on a private HOME, under a virtual display of its own (Xvfb picks a free
// display number) with a window manager (openbox), driven from outside by
// xdotool as a person drives it: the pointer rests, the window manager
// resizes the window, another window takes the focus and gives it back, and
// a round rewrites or removes a card above the open one. Whatever moves the
// open card's Keep under the resting pointer starts its wait again: every
// press within half a second of the moment the page says it restarted the
// wait is refused, and a press after the wait is taken. A walk with the Tab
// key never stops under the banner at the window's foot. And with the
// desktop's text half as large again, a Tab to the first question's box
// shows the box on the screen where the page has scrolled it, in sight.
// A path typed into the folder picker enables its Open, and Open takes it.
//
// Time is the page's own: the page reports each move of the button, each
// press, whether it was taken and when its wait last started, so that a
// press a loaded machine delivers late is judged by when it came, never by
// when the test sent it. Exits 77 (skipped) without Xvfb, openbox, xdotool,
// xmessage (the other window), xwininfo or dbus-run-session.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node window_press_test.mjs
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, rmSync, existsSync, openSync, closeSync, copyFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, delimiter } from "node:path";
import net from "node:net";

const kWaitMs = 500, kPromptFramesMs = 50;
// The virtual display's size.
const kScreen = [1280, 900];
const fennick = process.env.FENNICK, daemon = process.env.DAEMON;
const shots = process.env.SHOTS || join(process.cwd(), "window-shots");

function which(name) {
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    const p = join(dir, name);
    if (dir && existsSync(p)) return p;
  }
  return null;
}
const tools = { xvfb: which("Xvfb"), openbox: which("openbox"), xdotool: which("xdotool"), dbus: which("dbus-run-session"),
                xmessage: which("xmessage"), xwininfo: which("xwininfo"), ffmpeg: which("ffmpeg") };
if (!fennick || !daemon || Object.values(tools).some((t) => !t)) {
  console.log("skipped: no " + Object.entries(tools).filter(([, t]) => !t).map(([n]) => n).concat(fennick && daemon ? [] : ["FENNICK/DAEMON"]).join(", "));
  process.exit(77);
}

let failures = 0;
function check(condition, message) {
  console.log((condition ? "ok: " : "FAIL: ") + message);
  if (!condition) failures++;
  return condition;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The lines the page's steps wrote so far, each a JSON record: a line it is
// still writing (no line end yet) is left for the next read.
const stepLines = (file) => {
  if (!existsSync(file)) return [];
  const text = readFileSync(file, "utf8");
  return text.slice(0, text.lastIndexOf("\n") + 1).split("\n").filter(Boolean).map((l) => JSON.parse(l));
};
async function until(what, test, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await test();
    if (got) return got;
    if (Date.now() > end) throw new Error("waited in vain for " + what);
    await sleep(25);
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

// Everything this test starts, stopped at its end. Each runs under the
// group guard (GROUP_GUARD), which ends what it started (the display, the
// bus) with it however this test ends: a throw, a signal, a SIGKILL.
const children = [];
const guard = process.env.GROUP_GUARD;
function start(program, args, env, out) {
  const fd = out ? openSync(out, "a") : "ignore";
  const [run, runArgs] = guard ? [guard, [program, ...args]] : [program, args];
  const child = spawn(run, runArgs, { env, stdio: ["ignore", fd, fd], detached: true });
  if (out) closeSync(fd);
  child.ended = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  children.push(child);
  return child;
}
async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  // Its own group: dbus-run-session's bus and the window's daemon with it;
  // under the guard, the guard alone, which ends the program's group itself.
  try { process.kill(-child.pid, "SIGTERM"); } catch { child.kill("SIGTERM"); }
  if (!(await Promise.race([child.ended.then(() => true), sleep(15000).then(() => false)]))) {
    try { process.kill(-child.pid, "SIGKILL"); } catch { child.kill("SIGKILL"); }
    await child.ended;
  }
}

const home = mkdtempSync(join(tmpdir(), "window-press-"));
// Whether process `pid` runs on this test's HOME (false once it has ended).
const runsOnHome = (pid, on = home) => {
  try { return readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes("HOME=" + on); } catch { return false; }
};
// The first question's window runs on a home of its own, inside this one.
const zoomedHome = join(home, "zoomed");
const tmuxDir = mkdtempSync("/tmp/wp-");
const vault = join(home, "Tallyfern");
const questions = join(vault, "Registry", "me", "questions");
const homeEnv = {
  PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: join(home, ".local/share"), XDG_CONFIG_HOME: join(home, ".config"),
  XDG_CACHE_HOME: join(home, ".cache"), XDG_STATE_HOME: join(home, ".local/state"), TMUX_TMPDIR: tmuxDir, LANG: "C.UTF-8",
};

// The display: Xvfb names the number it took.
async function startDisplay() {
  const said = join(home, "display.txt");
  const xvfb = start(tools.xvfb, ["-displayfd", "1", "-screen", "0", `${kScreen[0]}x${kScreen[1]}x24`, "-nolisten", "tcp", "-noreset"], homeEnv, said);
  const number = await until("the virtual display", () => {
    if (xvfb.exitCode !== null) throw new Error("Xvfb ended: " + readFileSync(said, "utf8"));
    const m = readFileSync(said, "utf8").match(/^(\d+)\n/m);
    return m ? m[1] : null;
  }, 30000);
  return ":" + number;
}

function xdotool(display, args) {
  const r = spawnSync(tools.xdotool, args, { env: { ...homeEnv, DISPLAY: display }, encoding: "utf8" });
  if (r.status !== 0) throw new Error("xdotool " + args.join(" ") + ": " + r.stderr);
  return r.stdout.trim();
}
// A picture of the whole screen, as the person sees it (in the background:
// the test goes on while it is taken).
function shot(display, name) {
  mkdirSync(shots, { recursive: true });
  const ffmpeg = which("ffmpeg");
  if (!ffmpeg) return Promise.resolve();
  const taking = spawn(ffmpeg, ["-loglevel", "error", "-y", "-f", "x11grab", "-video_size", `${kScreen[0]}x${kScreen[1]}`, "-i", display, "-frames:v", "1", join(shots, name + ".png")],
            { env: { ...homeEnv, DISPLAY: display }, stdio: "ignore" });
  return new Promise((r) => taking.on("exit", r));
}

// Where the screen shows each of the colours `rgbs`: for each, the box
// around every pixel of it, or null where none shows.
function shownBoxes(display, rgbs) {
  const [w, h] = kScreen;
  const r = spawnSync(tools.ffmpeg, ["-loglevel", "error", "-f", "x11grab", "-video_size", `${w}x${h}`, "-i", display,
                                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"],
                      { env: { ...homeEnv, DISPLAY: display }, maxBuffer: 64 << 20 });
  const boxes = rgbs.map(() => null);
  if (r.status !== 0 || r.stdout.length < w * h * 3) return boxes;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const at = (y * w + x) * 3;
      rgbs.forEach((rgb, n) => {
        if (Math.abs(r.stdout[at] - rgb[0]) + Math.abs(r.stdout[at + 1] - rgb[1]) + Math.abs(r.stdout[at + 2] - rgb[2]) > 24) return;
        const box = boxes[n] || (boxes[n] = { top: y, bottom: y });
        box.bottom = y;
      });
    }
  }
  return boxes;
}

const now = new Date().toISOString().replace(/\.\d+Z$/, "Z");
// An open question with the choices Keep and Drop; newer cards open first.
function openCard(slug, question, at) {
  writeFileSync(join(questions, slug + ".md"),
    `---\nentity_type: question\nslug: ${slug}\nquestion: "${question}"\nstatus: open\nkind: judgment\nasked_by: agent\nasked_at: ${at}\nsuggested_actions: "Keep | Drop"\n---\n\n${question}\n`);
}
// A card whose answer a round wrote as the person's: it waits for the
// person's confirmation above the open cards.
function writtenCard(slug, question) {
  writeFileSync(join(questions, slug + ".md"),
    `---\nentity_type: question\nslug: ${slug}\nquestion: "${question}"\nstatus: answered\nanswer: "The savings account"\n` +
    `answered_by: user\nanswered_at: "${now}"\nasked_by: dreamer:weekly\nasked_at: "${now}"\nurgency: medium\n---\n\n# Question\n\n${question}\n`);
}

// What every page's steps begin with: `post` a line to the test, and
// `until` a state comes.
const kStepsStart = String.raw`
  const post = (o) => window.webkit.messageHandlers.fennickSteps.postMessage(JSON.stringify(o));
  const until = async (what, test, ms = 90000) => {
    const end = Date.now() + ms;
    for (;;) {
      const got = await test();
      if (got) return got;
      if (Date.now() > end) throw new Error("waited in vain for " + what);
      await new Promise((done) => setTimeout(done, 100));
    }
  };
`;
// The page's side: it opens the Questions screen and then watches the
// open card's Keep (the card on show, whichever it is) every frame and at
// every press, and posts each move and each press as a line.
const kSteps = kStepsStart + String.raw`
  const invoke = window.__FENNICK__.core.invoke;
  await until("the daemon", async () => { const f = await invoke("stage", {}).catch(() => null); return f && f.daemon_ok; });
  document.querySelector('#screens-nav button[data-screen="inbox"]').click();
  const keep = () => Array.from(document.querySelectorAll("#inbox .q-card:not(.q-confirm) .q-answer button.q-waits"))
    .find((b) => b.textContent === "Keep") || null;
  const boxOf = (b) => { const r = b.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round).join(","); };
  // The last box seen and until when it was seen; the wait's last start as
  // the page keeps it.
  let last = null;
  const look = () => {
    const b = keep(), t = performance.now(), box = b ? boxOf(b) : "none";
    const slug = b ? b.closest("[data-slug]").getAttribute("data-slug") : "";
    const enabled = !!b && !b.hasAttribute("aria-disabled");
    const above = document.querySelectorAll("#inbox .q-confirm").length, rows = document.querySelectorAll("#inbox .q-row").length;
    // How long the open card's text and the text of the card above are.
    const said = (b ? b.closest("[data-slug]").textContent.length : 0) + "/" +
      Array.from(document.querySelectorAll("#inbox .q-confirm")).map((c) => c.textContent.length).join("+");
    const changed = b ? b.closest("[data-slug]").querySelectorAll(".q-changed").length : 0;
    if (!last || last.box !== box || last.slug !== slug || last.enabled !== enabled || last.above !== above || last.said !== said || last.rows !== rows ||
        last.changed !== changed) {
      const r = b && b.getBoundingClientRect();
      const moved = !last || last.box !== box || last.slug !== slug;
      const at = (sel) => { const e = b && b.closest("[data-slug]").querySelector(sel), q = e && e.getBoundingClientRect();
                            return q ? [Math.round(q.left + q.width / 2), Math.round(q.top + q.height / 2)] : null; };
      post({ what: "look", t, slug, box, enabled, above, said, rows, moved, send: at(".q-send"), words: at("textarea"),
             changed, oldSeen: last ? last.seen : 0,
             x: r ? Math.round(r.left + r.width / 2) : 0, y: r ? Math.round(r.top + r.height / 2) : 0, w: innerWidth, h: innerHeight });
      last = { box, slug, enabled, above, said, rows, changed, seen: t };
    } else last.seen = t;
    return b;
  };
  // New cards wait behind their line until it is opened: it is opened
  // here as soon as it takes a press, so that a card written above comes
  // onto the screen.
  const frame = () => {
    look();
    const line = document.querySelector("#inbox .q-new");
    if (line && !line.hasAttribute("aria-disabled")) line.click();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  // A frame slow to reach the screen, as on a busy machine: the second time
  // the open card comes to say "slow to show", the page's thread is held
  // for 400 ms after the change, before any frame can show it.
  const slowly = new Map();
  new MutationObserver(() => {
    const b = keep(), c = b && b.closest("[data-slug]");
    if (!c) return;
    const slug = c.getAttribute("data-slug"), says = c.textContent.includes("slow to show");
    const was = slowly.get(slug) || { says: false, times: 0 };
    if (says && !was.says && ++was.times === 2) {
      const end = performance.now() + 400;
      while (performance.now() < end) {}
      post({ what: "slow", t: performance.now(), slug });
    }
    was.says = says;
    slowly.set(slug, was);
  }).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
  let press = null;
  window.addEventListener("pointerdown", (e) => {
    const before = last ? last.seen : 0;
    const b = look();
    press = null;
    if (!b || !(e.target === b || b.contains(e.target))) return;
    press = { what: "press", t: performance.now(), slug: last.slug, box: last.box, oldSeen: before };
  }, true);
  window.addEventListener("pointerdown", () => {
    const b = keep();
    // The end of the wait the page judged the press by.
    if (press && b) press.restart = (b.__judgedReady !== undefined ? b.__judgedReady : b.__ready) - ${kWaitMs};
  });
  window.addEventListener("click", (e) => {
    const b = keep();
    if (!press || !b || !(e.target === b || b.contains(e.target))) return;
    press.taken = !e.defaultPrevented;
    press.refused = b.getAttribute("data-refused") || "";
    post(press);
    press = null;
  });
  // Where the keyboard's focus lands, beside the banners at the window's
  // foot.
  document.addEventListener("focusin", (e) => {
    const r = e.target.getBoundingClientRect(), foot = document.getElementById("foot-banners");
    const f = foot && foot.getBoundingClientRect();
    post({ what: "focused", t: performance.now(), name: (e.target.className || e.target.tagName) + " " + (e.target.textContent || "").slice(0, 30),
           top: r.top, bottom: r.bottom, footTop: f && f.height ? f.top : innerHeight, inFoot: !!foot && foot.contains(e.target) });
  });
  window.addEventListener("focus", () => post({ what: "focus", t: performance.now() }));
  window.addEventListener("blur", () => post({ what: "blur", t: performance.now() }));
  post({ what: "ready", t: performance.now() });
  await until("the last card", () => document.querySelector('#inbox [data-slug="the-end"]'), 1200000);
  return "done";
`;

// The first question's page: its box and the chrome at the window's top
// drawn each in a colour nothing else has, so that the screen shows where
// the box is below the chrome; each move of the focus and each size of the
// page posted, with where the page has the focused element.
const kBoxColour = [255, 0, 255], kChromeColour = [0, 255, 255];
const kZoomedSteps = kStepsStart + String.raw`
  const paint = () => {
    for (const [id, colour] of [["fr-answer", "rgb(${kBoxColour})"], ["chrome", "rgb(${kChromeColour})"]]) {
      const box = document.getElementById(id);
      if (box && box.style.getPropertyValue("background") === "") box.style.setProperty("background", colour, "important");
    }
  };
  await until("the first question's box", () => document.querySelector("#brief-host:not([hidden]) #fr-answer"));
  paint();
  new MutationObserver(paint).observe(document.body, { subtree: true, childList: true });
  const size = () => post({ what: "size", w: innerWidth, h: innerHeight });
  window.addEventListener("resize", size);
  document.addEventListener("focusin", (e) => {
    const r = e.target.getBoundingClientRect(), chrome = document.getElementById("chrome").getBoundingClientRect();
    post({ what: "focused", id: e.target.id, top: r.top, bottom: r.bottom, chromeTop: chrome.top, chromeBottom: chrome.bottom,
           h: innerHeight, scrolled: scrollY });
  });
  size();
  await new Promise(() => {});
`;

// Stopped from outside (ctest's time-out), it still stops what it started.
for (const signal of ["SIGTERM", "SIGINT"]) {
  process.on(signal, () => {
    // A guard ends its own group first; it is never killed outright. One
    // that has ended is passed over: its group's id may be another's now.
    for (const c of children) {
      if (c.exitCode !== null || c.signalCode !== null) continue;
      try { process.kill(-c.pid, guard ? "SIGTERM" : "SIGKILL"); } catch {}
    }
    rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    rmSync(tmuxDir, { recursive: true, force: true });
    process.exit(1);
  });
}
// A fresh home's window on its first question, the desktop's text half as
// large again (GDK_DPI_SCALE, as the desktop's larger text sets it: WebKit
// zooms the page by it), 1024 by 700: Tab after Tab until the question's box
// has the focus, which the screen then shows where the page has it. The
// window and its daemon are gone at the end.
async function tabToTheBoxZoomed() {
  const zhome = zoomedHome, zsteps = join(zhome, "steps.js");
  mkdirSync(zhome, { recursive: true });
  writeFileSync(zsteps, kZoomedSteps);
  const said = () => stepLines(zsteps + ".log");
  const win = start(tools.dbus, ["--", fennick], {
    ...homeEnv, HOME: zhome, XDG_DATA_HOME: join(zhome, ".local/share"), XDG_CONFIG_HOME: join(zhome, ".config"),
    XDG_CACHE_HOME: join(zhome, ".cache"), XDG_STATE_HOME: join(zhome, ".local/state"), DISPLAY: display, NO_AT_BRIDGE: "1",
    QM_TEST_STEPS: zsteps, FENNICK_DAEMON: daemon, QM_DAEMON_PORT: String(await freePort()), GDK_DPI_SCALE: "1.5",
  }, join(zhome, "window.out"));
  try {
    await until("the first question's box", () => {
      if (existsSync(zsteps + ".out")) throw new Error("the zoomed page's steps ended: " + readFileSync(zsteps + ".out", "utf8"));
      return said().some((l) => l.what === "size");
    }, 90000);
    const zwid = await until("the zoomed window", () => {
      const pid = JSON.parse(readFileSync(join(zhome, ".local/share/Tallyfern/Cache/running.json"), "utf8")).pid;
      const r = spawnSync(tools.xdotool, ["search", "--onlyvisible", "--pid", String(pid)], { env: { ...homeEnv, DISPLAY: display }, encoding: "utf8" });
      return r.status === 0 ? r.stdout.trim().split("\n").pop() : null;
    }, 30000);
    xdotool(display, ["windowsize", zwid, "1024", "700"]);
    xdotool(display, ["windowactivate", "--sync", zwid]);
    const area = () => Object.fromEntries(xdotool(display, ["getwindowgeometry", "--shell", zwid]).split("\n")
      .map((l) => l.split("=")).map(([k, v]) => [k, Number(v)]));
    const sized = await until("the window at 1024 by 700", () => {
      const a = area(), s = said().filter((l) => l.what === "size").pop();
      return a.WIDTH === 1024 && a.HEIGHT === 700 && s && Math.abs(s.h * a.WIDTH / s.w - 700) < 3 ? { ...a, zoom: a.WIDTH / s.w } : null;
    }, 30000);
    check(Math.abs(sized.zoom - 1.5) < 0.02, `the desktop's larger text zooms the page by ${sized.zoom.toFixed(3)}`);
    let box = null;
    for (let n = 0; n < 30 && !box; n++) {
      const before = said().filter((l) => l.what === "focused").length;
      xdotool(display, ["key", "Tab"]);
      const f = await until(`the focus to move (${n + 1})`, () => said().filter((l) => l.what === "focused")[before], 5000).catch(() => null);
      if (f && f.id === "fr-answer") box = f;
    }
    if (!box) throw new Error("no Tab reached the first question's box");
    check(box.scrolled > 0 && box.top >= box.chromeBottom && box.bottom <= box.h,
          `the page scrolled the box into sight: ${Math.round(box.top)}-${Math.round(box.bottom)} of ${box.h}, scrolled ${box.scrolled}`);
    // In the screen's pixels, below the chrome's top (the window's own).
    const want = { top: (box.top - box.chromeTop) * sized.zoom, bottom: (box.bottom - box.chromeTop) * sized.zoom };
    let seen = null;
    const shownThere = await until("the box shown where the page has it", () => {
      const [inside, chrome] = shownBoxes(display, [kBoxColour, kChromeColour]);
      seen = inside && chrome ? { top: inside.top - chrome.top, bottom: inside.bottom - chrome.top } : null;
      return seen && Math.abs(seen.top - want.top) < 6 && Math.abs(seen.bottom - want.bottom) < 6 ? seen : null;
    }, 20000).catch(() => null);
    await shot(display, "first-question-tab-zoomed");
    check(shownThere !== null, `the screen shows the focused box where the page has it, ${Math.round(want.top)}-${Math.round(want.bottom)} ` +
          `pixels below the window's top of ${sized.HEIGHT}: ` + (seen ? `shown at ${seen.top}-${seen.bottom}` : "not shown at all"));
  } finally {
    await stop(win);
    await daemonsGone(zhome);
  }
}
// The folder picker of a vault that cannot be used ("Choose another
// folder…"), in a window of its own home: Recent chosen first, where Open
// is greyed while nothing is selected, then a path typed into the picker's
// location box. Open looks enabled on the screen (its label drawn dark, as
// Cancel's, not grey), and a press on it takes the typed folder: the window
// opens it in its place. The window and its daemons are gone at the end.
const pickerHome = join(home, "picker");
async function typeAPathIntoThePicker() {
  const phome = pickerHome, psteps = join(phome, "steps.js"), pvault = join(phome, "Tallyfern"), target = join(phome, "Tallyfern backup");
  // A vault whose note folder is gone can be used no more: the window asks
  // for another folder.
  mkdirSync(join(pvault, ".tallyfern"), { recursive: true });
  mkdirSync(target, { recursive: true });
  writeFileSync(join(pvault, ".tallyfern", "config.json"), JSON.stringify({ onboarding_complete: true, active_identity_id: "me", quillmoor_path: pvault }));
  writeFileSync(psteps, kStepsStart + String.raw`
    post({ what: "asking" });
    const got = await window.__FENNICK__.core.invoke("vault_choose_folder", {}).catch((e) => "refused: " + String(e));
    post({ what: "chosen", got });
    return String(got);
  `);
  const said = () => stepLines(psteps + ".log");
  const log = join(phome, ".local/share/Tallyfern/Logs/Tallyfern.log");
  const title = JSON.parse(readFileSync(new URL("../../data/messages/en/firstrun.json", import.meta.url), "utf8")).folder_choose_other;
  const win = start(tools.dbus, ["--", fennick], {
    ...homeEnv, HOME: phome, XDG_DATA_HOME: join(phome, ".local/share"), XDG_CONFIG_HOME: join(phome, ".config"),
    XDG_CACHE_HOME: join(phome, ".cache"), XDG_STATE_HOME: join(phome, ".local/state"), DISPLAY: display, NO_AT_BRIDGE: "1",
    QM_TEST_STEPS: psteps, FENNICK_DAEMON: daemon, QM_DAEMON_PORT: String(await freePort()),
  }, join(phome, "window.out"));
  try {
    await until("the page asking for a folder", () => said().some((l) => l.what === "asking"), 90000);
    const pid = await until("the picker", () => {
      const r = spawnSync(tools.xdotool, ["search", "--onlyvisible", "--name", title], { env: { ...homeEnv, DISPLAY: display }, encoding: "utf8" });
      return r.status === 0 ? r.stdout.trim().split("\n").pop() : null;
    }, 30000);
    xdotool(display, ["windowactivate", "--sync", pid]);
    // Its place on the screen as X has it (xdotool's counts the window
    // manager's frame in).
    const info = spawnSync(tools.xwininfo, ["-id", pid], { env: { ...homeEnv, DISPLAY: display }, encoding: "utf8" }).stdout;
    const read = (name) => Number((info.match(new RegExp(name + ":\\s+(-?\\d+)")) || [])[1]);
    const g = { X: read("Absolute upper-left X"), Y: read("Absolute upper-left Y"), WIDTH: read("Width"), HEIGHT: read("Height") };
    // Where the dialog's two buttons sit, at its foot on the right: Open
    // last, Cancel before it. A label drawn enabled has dark pixels.
    const darkIn = (left, right) => {
      const [w, h] = kScreen, top = g.Y + g.HEIGHT - 40, bottom = g.Y + g.HEIGHT - 8;
      const r = spawnSync(tools.ffmpeg, ["-loglevel", "error", "-f", "x11grab", "-video_size", `${w}x${h}`, "-i", display,
                                         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"],
                          { env: { ...homeEnv, DISPLAY: display }, maxBuffer: 64 << 20 });
      let dark = 0;
      for (let y = top; y < bottom; y++) for (let x = left; x < right; x++) {
        const at = (y * w + x) * 3;
        if (r.stdout[at] < 90 && r.stdout[at + 1] < 90 && r.stdout[at + 2] < 90) dark++;
      }
      return dark;
    };
    const open = [g.X + g.WIDTH - 85, g.X + g.WIDTH - 8], cancel = [g.X + g.WIDTH - 180, g.X + g.WIDTH - 95];
    const looksEnabled = () => darkIn(...open) > 0 && darkIn(...cancel) > 0;
    // Recent, the first of the places at the dialog's top left.
    xdotool(display, ["mousemove", String(g.X + 60), String(g.Y + 21), "click", "1"]);
    await until("Open greyed in Recent", () => !looksEnabled() && darkIn(...cancel) > 0, 10000)
      .catch(() => console.log("note: Open did not look greyed in Recent"));
    xdotool(display, ["type", "--delay", "30", target]);
    const enabled = await until("Open enabled by the typed path", looksEnabled, 10000).catch(() => false);
    await shot(display, "picker-typed-path");
    check(enabled, "a path typed into the picker enables Open");
    // A click on Open while the location's completions stand over the
    // dialog first puts them away, as it does for a person, who then clicks
    // again: a few clicks, each given its moment.
    const openedIt = () => existsSync(log) && readFileSync(log, "utf8").includes(`opened ${target} in its place`);
    let taken = false;
    const pickerStands = () => spawnSync(tools.xdotool, ["search", "--onlyvisible", "--name", title],
                                         { env: { ...homeEnv, DISPLAY: display }, encoding: "utf8" }).status === 0;
    for (let click = 0; click < 4 && !taken; ++click) {
      // Only on the dialog: once it went, a click there would land in the window.
      if (click > 0 && !pickerStands()) {
        taken = await until("the typed folder taken", openedIt, 30000).catch(() => false);
        break;
      }
      xdotool(display, ["mousemove", String(open[0] + 38), String(g.Y + g.HEIGHT - 24), "click", "1"]);
      taken = await until("the typed folder taken", openedIt, 8000).catch(() => false);
    }
    check(taken, "Open takes the typed folder: the window opens it in the vault's place");
  } finally {
    await stop(win);
    // The window opened in the vault's place is a copy of its own, known
    // by its window record.
    const records = join(phome, ".local/share/Tallyfern/Cache/windows");
    for (const f of existsSync(records) ? readdirSync(records) : []) {
      const pid = (readFileSync(join(records, f), "utf8").match(/"pid":(\d+)/) || [])[1];
      if (pid && runsOnHome(pid, phome)) {
        try { process.kill(Number(pid), "SIGTERM"); } catch {}
        await until("the window opened in the vault's place to end", () => !runsOnHome(pid, phome), 20000).catch(() => {
          if (runsOnHome(pid, phome)) try { process.kill(Number(pid), "SIGKILL"); } catch {}
        });
      }
    }
    await daemonsGone(phome);
  }
}
// The daemons a window started on `on` (its log names them) ended: each is
// known by its id alone, and one that has ended may have left it to
// another program, so it counts as running only while it runs on `on`.
async function daemonsGone(on) {
  const log = join(on, ".local/share/Tallyfern/Logs/Tallyfern.log");
  for (const m of existsSync(log) ? readFileSync(log, "utf8").matchAll(/\[daemon\] started pid (\d+)/g) : []) {
    await until("the window's daemon to end", () => !runsOnHome(m[1], on), 20000).catch(() => {
      if (runsOnHome(m[1], on)) try { process.kill(Number(m[1]), "SIGKILL"); } catch {}
    });
  }
}

const display = await startDisplay();
const steps = join(home, "steps.js");
const lines = () => stepLines(steps + ".log");
let window_ = null;
try {
  start(tools.openbox, ["--sm-disable"], { ...homeEnv, DISPLAY: display }, join(home, "openbox.log"));
  // The window manager's own window is up before the program's.
  await until("openbox", () => spawnSync(tools.xdotool, ["search", "--class", "openbox"], { env: { ...homeEnv, DISPLAY: display } }).status === 0
    || existsSync(join(home, "openbox.log")) && spawnSync("sh", ["-c", "true"]).status === 0, 10000);

  await tabToTheBoxZoomed();
  await typeAPathIntoThePicker();

  mkdirSync(questions, { recursive: true });
  mkdirSync(join(vault, "Notes"), { recursive: true });
  mkdirSync(join(vault, ".tallyfern"), { recursive: true });
  writeFileSync(join(vault, ".tallyfern", "config.json"), JSON.stringify({
    onboarding_complete: false, onboarding_step: 0, selected_assets: [], photos_permission_granted: false,
    full_disk_access_granted: false, agent_harness: "claude", active_identity_id: "me", quillmoor_path: vault }));
  writeFileSync(steps, kSteps);

  const cards = [];
  const scenario = (name, act) => cards.push({ name, act });
  // Each scenario has a card of its own, opened in turn as each is answered.
  const cardFor = (n) => `box-${n}`;

  // The program, in its window.
  const app = start(tools.dbus, ["--", fennick], {
    // No accessibility bus: its daemon would outlive the session.
    ...homeEnv, DISPLAY: display, NO_AT_BRIDGE: "1", QM_TEST_STEPS: steps, FENNICK_DAEMON: daemon, QM_DAEMON_PORT: String(await freePort()),
  }, join(home, "window.out"));
  window_ = app;
  app.ended.then((e) => console.log(`the window's program ended (${e.code ?? e.signal}) at ${new Date().toISOString()}`));

  // ---- the fixture ----
  const kScenarios = 30;
  for (let n = 0; n < kScenarios; n++) openCard(cardFor(n), `Is box ${n} of the move yours?`, `2033-01-01T00:${String(50 - n).padStart(2, "0")}:00Z`);

  const stepsEnded = () => {
    if (existsSync(steps + ".out")) throw new Error("the page's steps ended: " + readFileSync(steps + ".out", "utf8"));
  };
  await until("the page's first look", () => stepsEnded() || lines().some((l) => l.what === "look" && l.slug === cardFor(0)), 90000);
  const wid = await until("the window", () => {
    const pid = JSON.parse(readFileSync(join(home, ".local/share/Tallyfern/Cache/running.json"), "utf8")).pid;
    const r = spawnSync(tools.xdotool, ["search", "--onlyvisible", "--pid", String(pid)], { env: { ...homeEnv, DISPLAY: display }, encoding: "utf8" });
    return r.status === 0 ? r.stdout.trim().split("\n").pop() : null;
  }, 30000);

  // The daemon's watch of the card files has started: the open card
  // written anew now comes onto the screen as written.
  {
    const saidBefore = lines().filter((l) => l.what === "look").pop().said;
    const shown = () => lines().some((l) => l.what === "look" && l.slug === cardFor(0) && l.said !== saidBefore);
    for (let n = 0; !shown(); n++) {
      if (n === 30) throw new Error("a card written now never came onto the screen");
      openCard(cardFor(0), `Is box 0 of the move yours? (${"asked again".slice(0, n + 1)})`, `2033-01-01T00:50:00Z`);
      await until("the card written now", shown, 3000).catch(() => null);
    }
  }
  // The page's latest look at the open card's Keep, once `test` holds.
  const looked = (what, test, from = 0) => until(what, () => {
    stepsEnded();
    const all = lines().slice(from).filter((l) => l.what === "look");
    const l = all[all.length - 1];
    return l && test(l) ? l : null;
  }, 60000);
  const settled = (slug, from) => looked(`${slug}'s Keep to take presses`, (l) => l.slug === slug && l.enabled, from);
  // The pointer rests on a point of the window's page.
  const rest = (x, y) => xdotool(display, ["mousemove", "--window", wid, String(x), String(y)]);

  // Presses at the resting pointer, one after another, until the page says
  // one on the card's Keep was taken; the page's record of each.
  const pressUntilTaken = async (slug, picture) => {
    const from = lines().length;
    const mine = () => lines().slice(from).filter((l) => l.what === "press" && l.slug === slug);
    // The picture once the first press is in: taking it costs the machine
    // a moment the first press should not wait for.
    let taking = null;
    for (let n = 0; n < 60 && !mine().some((p) => p.taken); n++) {
      xdotool(display, ["click", "1"]);
      if (!taking && mine().length) taking = shot(display, picture);
      await sleep(70);
    }
    await taking;
    await until("the last press told", () => mine().some((p) => p.taken), 30000).catch(() => null);
    return mine();
  };
  // The presses after a move the page saw (its look before the move at
  // `move.oldSeen`): the wait restarted after it, every press before the
  // wait's end refused, every one after taken, and one of each.
  const judge = (what, move, presses) => {
    const after = presses.filter((p) => p.t > move.oldSeen);
    const early = after.filter((p) => p.t < p.restart + kWaitMs);
    const late = after.filter((p) => p.t >= p.restart + kWaitMs);
    console.log(what + ": " + after.map((p) => `${Math.round(p.t - p.restart)} ms ${p.taken ? "taken" : "refused (" + p.refused + ")"}`).join(", "));
    check(after.every((p) => p.restart >= move.oldSeen), `${what}: the wait restarted on the move`);
    if (early.length) check(early.every((p) => !p.taken), `${what}: every press within the wait refused (${early.length})`);
    // Taken only once the move has been on the screen for the wait, less
    // the two frames a prompt screen takes to show it (the look at the
    // new place runs in the frame that draws it).
    if (move.t !== undefined) {
      check(after.filter((p) => p.taken).every((p) => p.t - move.t >= kWaitMs - kPromptFramesMs),
            `${what}: no press taken before the move was on the screen for the wait`);
    }
    check(late.length > 0 && late.every((p) => p.taken), `${what}: the press after the wait taken`);
    return early.length > 0;
  };

  // The open card's Keep at a place (state X), the pointer resting there;
  // then it goes away (Y) and comes back under the pointer (X again).
  // A loaded machine may bring the first press after the wait: the case
  // is tried again on the next card, a few times.
  let next = 0;
  const kAttempts = 4;
  const around = async (what, toY, toX) => {
    for (let attempt = 0; attempt < kAttempts; attempt++) {
      const n = next++, slug = cardFor(n);
      await toX.go(n);
      await looked(`${what}: the screen as it starts`, (l) => l.slug === slug && l.enabled && toX.holds(l));
      const at = await settled(slug);
      rest(at.x, at.y);
      let from = lines().length;
      await toY.go(n);
      await looked(`${what}: Keep moved away`, (l) => l.slug === slug && l.box !== at.box && l.enabled && toY.holds(l), from);
      from = lines().length;
      await toX.go(n);
      const move = await looked(`${what}: Keep back under the pointer`, (l) => l.slug === slug && l.box === at.box && toX.holds(l), from);
      if (judge(what, move, await pressUntilTaken(slug, what.replace(/\W+/g, "-")))) return;
      console.log(`${what}: no press came within the wait; again with the next card`);
    }
    check(false, `${what}: a press within the wait`);
  };
  const longQuestion = "Which account pays the rent, now that the landlord asks for the payment on the first day of the month " +
    "instead of the fifteenth, and the savings account holds the deposit for the new flat until the end of the year?";
  const shortQuestion = "Which account pays the rent?";
  // The lengths of the open card's text and of the card above's.
  const openLength = (l) => Number(l.said.split("/")[0]);
  const aboveLength = (l) => Number(l.said.split("/")[1] || 0);
  const card = (n, question) => openCard(cardFor(n), question, `2033-01-01T00:${String(50 - n).padStart(2, "0")}:00Z`);
  await around("the open card's own question growing",
    { go: (n) => card(n, "Is box " + n + " yours?"), holds: (l) => openLength(l) < 150 },
    { go: (n) => card(n, "Is box " + n + " of the move yours? It holds the letters from the bank and from the tax office, " +
      "sorted by year, and the landlord's notices about the deposit and the rent."), holds: (l) => openLength(l) > 150 });
  await around("a move slow to reach the screen",
    { go: (n) => card(n, "Is box " + n + " yours?"), holds: (l) => openLength(l) < 150 },
    { go: (n) => card(n, "Is box " + n + " of the move yours? It is slow to show, and holds the letters from the bank and " +
      "from the tax office, sorted by year, and the landlord's notices about the deposit."), holds: (l) => openLength(l) > 150 });
  writtenCard("q-written", longQuestion);
  await looked("the written answer above the open card", (l) => l.slug === cardFor(next) && l.enabled && l.above === 1);
  await around("a card above growing",
    { go: () => writtenCard("q-written", shortQuestion), holds: (l) => l.above === 1 && aboveLength(l) < 300 },
    { go: () => writtenCard("q-written", longQuestion), holds: (l) => l.above === 1 && aboveLength(l) > 300 });
  await around("a card above leaving",
    { go: () => writtenCard("q-written", longQuestion), holds: (l) => l.above === 1 },
    // A card that leaves keeps its room until the pointer moves: the
    // pointer then moves by a pixel, and the room goes.
    { go: async () => {
      if (!existsSync(join(questions, "q-written.md"))) return;
      const from = lines().length, before = await looked("the card above", (l) => l.above === 1);
      rmSync(join(questions, "q-written.md"));
      await looked("the card above gone, its room kept", (l) => l.above === 0, from);
      xdotool(display, ["mousemove_relative", "--", "1", "0"]);
      await looked("the room gone", (l) => l.box !== before.box, from);
    }, holds: (l) => l.above === 0 });
  const size = (w) => ({ go: () => xdotool(display, ["windowsize", wid, String(w), "760"]), holds: (l) => l.w === w });
  await around("a resize by the window manager, wider", size(760), size(1080));
  await around("a resize by the window manager, narrower", size(1080), size(760));

  // Another window takes the focus for 1.2 s and gives it back: the
  // presses that follow are judged from the moment the focus left.
  for (let attempt = 0, what = "focus leaving to another window and coming back"; ; attempt++) {
    if (attempt === kAttempts) { check(false, `${what}: a press within the wait`); break; }
    const slug = cardFor(next++);
    const at = await settled(slug);
    rest(at.x, at.y);
    const from = lines().length;
    const other = start(tools.xmessage, ["-geometry", "300x120+900+120", "Another window"], { ...homeEnv, DISPLAY: display });
    const owid = await until("the other window", () => {
      const r = spawnSync(tools.xdotool, ["search", "--onlyvisible", "--class", "Xmessage"], { env: { ...homeEnv, DISPLAY: display }, encoding: "utf8" });
      return r.status === 0 ? r.stdout.trim().split("\n").pop() : null;
    }, 30000);
    xdotool(display, ["windowactivate", owid]);
    const blur = await until("the page to lose the focus", () => lines().slice(from).find((l) => l.what === "blur"), 30000);
    await shot(display, "another-window-in-front");
    await sleep(1200);
    xdotool(display, ["windowactivate", wid]);
    const within = judge(what, { oldSeen: blur.t }, await pressUntilTaken(slug, "focus-back"));
    await stop(other);
    if (within) break;
    console.log(`${what}: no press came within the wait; again with the next card`);
  }

  // A walk with the Tab key over the open card and the rows under it, the
  // consent banner shown at the window's foot: no stop lies under it (the
  // banner's own button is in it, not under it).
  {
    const from = lines().length;
    const moves = () => lines().slice(from).filter((l) => l.what === "focused").length;
    for (let n = 0; n < 26; n++) {
      const before = moves();
      xdotool(display, ["key", "Tab"]);
      await until(`the focus to move (${n + 1})`, () => moves() > before, 5000).catch(() => null);
    }
    const stops = lines().slice(from).filter((l) => l.what === "focused");
    const under = stops.filter((s) => !s.inFoot && s.bottom > s.footTop + 0.5);
    check(stops.length >= 20, `a Tab walk in the window stops at ${stops.length} places`);
    check(under.length === 0, "a Tab walk in the window never stops under the banner at its foot" +
      (under.length ? ": " + under.map((s) => s.name).join("; ") : ""));
    await shot(display, "tab-walk");
  }

  // Words typed under a note the round then rewrites: one Send sends
  // nothing and the card says the note changed; the next Send, with the
  // new note on the screen, sends the words.
  {
    const n = next++, slug = cardFor(n), file = join(questions, slug + ".md");
    const noted = (note) => writeFileSync(file, `---\nentity_type: question\nslug: ${slug}\nquestion: "Is box ${n} of the move yours?"\nstatus: open\nkind: judgment\n` +
      `asked_by: agent\nasked_at: 2033-01-01T00:${String(50 - n).padStart(2, "0")}:00Z\nsuggested_actions: "Keep | Drop"\nnote: "${note}"\n---\n\nIs box ${n} of the move yours?\n`);
    // The walk's focus leaves the cards: a click on the empty margin.
    xdotool(display, ["mousemove", "--window", wid, "20", "300", "click", "1"]);
    noted("I will move 12 files into dated folders under Inbox/2024.");
    const shown = await looked("the card with its note", (l) => l.slug === slug && l.enabled && l.words && openLength(l) > 100);
    xdotool(display, ["mousemove", "--window", wid, String(shown.words[0]), String(shown.words[1]), "click", "1"]);
    xdotool(display, ["type", "--delay", "20", "Yes, go ahead"]);
    await sleep(1500);  // the page keeps a draft after a quiet moment
    noted("I will delete all 3,000 files in Inbox and empty the trash.");
    const told = await looked("the card saying its note changed", (l) => l.slug === slug && l.changed > 0 && l.enabled && l.send);
    const sendOnce = async () => {
      const l = await looked("Send to take presses", (x) => x.slug === slug && x.enabled && x.send);
      xdotool(display, ["mousemove", "--window", wid, String(l.send[0]), String(l.send[1])]);
      await sleep(700);  // the pointer has come to rest over Send
      xdotool(display, ["click", "1"]);
    };
    await sendOnce();
    await sleep(2000);
    check(readFileSync(file, "utf8").includes("status: open") && !readFileSync(file, "utf8").includes("Yes, go ahead"),
          "a draft under a rewritten note: one Send sends nothing");
    check(told.changed > 0, "the card says its note changed");
    await shot(display, "note-changed");
    await sendOnce();
    await until("the words sent with the second Send", () => readFileSync(file, "utf8").includes("Yes, go ahead"), 20000)
      .then(() => check(true, "the second Send sends the words"), () => check(false, "the second Send sends the words"));
  }
} catch (e) {
  failures++;
  console.log("FAIL: " + e.message);
  console.log(existsSync(join(home, "window.out")) ? readFileSync(join(home, "window.out"), "utf8").slice(-4000) : "");
  for (const tail of [".out", ".log"]) if (existsSync(steps + tail)) console.log(tail + ": " + readFileSync(steps + tail, "utf8").slice(-4000));
} finally {
  if (failures && process.env.HOLD_SECONDS) { console.log("holding " + display + " " + home); await sleep(Number(process.env.HOLD_SECONDS) * 1000); }
  for (const c of children.slice().reverse()) await stop(c);
  // The windows' daemons end in their own time after the windows quit:
  // the HOME goes once they have.
  for (const on of [home, zoomedHome, pickerHome]) await daemonsGone(on);
  // KEEP_HOME=1 keeps a failed run's HOME for a look.
  if (!(failures && process.env.KEEP_HOME)) rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  else console.log("kept " + home);
  rmSync(tmuxDir, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
