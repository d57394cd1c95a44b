// A benchmark, not a test (no ctest runs it): the Questions screen's full
// list over N open cards (10,000 and 50,000 unless given), from the screen
// asked for (its button pressed) to the whole list drawn: the last card's
// row in the page and the frame that shows it painted. Warm: the window has
// read the cards and the page holds its list, the screen opened again from
// another one, the list already expanded. Nothing kept: a fresh window on
// the same vault, its first opening of the screen, the "more" line pressed
// the moment it shows. The median of several runs of each, beside the floor
// measured the same way in the same browser: a bare page from a bare local
// server that gets the same reply bytes the window gave (captured from it),
// parses them and puts the same rows (the real page's markup, with its
// styles) in the page in one innerHTML; for nothing kept, plus the C
// read-and-parse of the cards (inbox_floor_bench's "nothing kept, beside C").
// Pin it to cores of its own:
//   FENNICK=$PWD/build/desktop-app/fennick_windows DAEMON=$PWD/build/daemon-program/quillmoor_daemon \
//     taskset -c 6-11 node bench/questions_list_bench.mjs [cards...]
// RUNS (default 7) warm runs, COLD_RUNS (default 3) fresh windows; FLOOR_CPU
// the core inbox_floor_bench is pinned to (default: the last of this
// process's cores); INBOX_FLOOR_BENCH the program, when not beside FENNICK's.
import { spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { openApp, runPageTest, relaunch, until, sleep, pageQuiet, fennick, stopDaemonOn, daemonPidOn } from "../desktop-app/ui/tests/harness.mjs";
import { sample, between } from "./proc_cpu.mjs";
import { questionsOver } from "./questions_page.mjs";

const counts = process.argv.slice(2).map(Number).filter(Boolean);
const kRuns = Number(process.env.RUNS || 7);
const kColdRuns = Number(process.env.COLD_RUNS || 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const figures = (xs) => `${median(xs).toFixed(0)} ms median (${xs.map((x) => x.toFixed(0)).join(", ")})`;

// The cores this process may run on, from its own status.
function ownCpus() {
  const r = spawnSync("taskset", ["-cp", String(process.pid)], { encoding: "utf8" });
  const list = (/: (.*)$/m.exec(r.stdout || "") || [])[1] || "0";
  const last = list.split(",").pop().split("-").pop();
  return Number(last);
}

// The C read-and-parse of the same cards with nothing kept, in ms (the
// median inbox_floor_bench prints), on one core.
function cFloor(count) {
  const program = process.env.INBOX_FLOOR_BENCH || join(dirname(fennick), "..", "bench", "inbox_floor_bench");
  if (!existsSync(program)) return null;
  const cpu = process.env.FLOOR_CPU || String(ownCpus());
  const r = spawnSync(program, [String(count), "21", cpu, "c"], { encoding: "utf8", maxBuffer: 1 << 24 });
  const line = /^\| nothing kept, beside C \| ([\d.]+) \| ([\d.]+) \(C\)/m.exec(r.stdout || "");
  return line ? { inbox: Number(line[1]), c: Number(line[2]) } : null;
}

// In the page: from `press()` to the card `last` in the document and the
// frame after it painted, in ms of the page's clock. `more`: press the
// "more" line the moment it shows (a fresh page draws the rest behind it).
function timeToDrawn(press, last, more) {
  return new Promise((done) => {
    const selector = `[data-slug="${last}"]`;
    let t0 = 0, seen = false;
    const afterFrame = () => requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => done(performance.now() - t0);
      ch.port2.postMessage(0);
    });
    const look = () => {
      if (seen) return;
      if (more) {
        const line = document.querySelector("#inbox .q-more");
        if (line) line.click();
      }
      if (document.querySelector(selector)) {
        seen = true;
        observer.disconnect();
        afterFrame();
      }
    };
    const observer = new MutationObserver(look);
    observer.observe(document.body, { subtree: true, childList: true });
    t0 = performance.now();
    press();
  });
}

// The bare floor: a page whose button fetches the captured reply, parses it
// and puts the captured markup in one innerHTML, with the real page's styles.
function floorServer(styles, markup, replies) {
  const html = `<!doctype html><html><head><meta charset="utf-8"><style>${styles}</style></head>` +
    `<body data-screen="inbox"><main id="screen-host"></main></body></html>`;
  const server = createServer((req, res) => {
    if (req.url === "/") return res.end(html);
    if (req.url === "/markup") return res.end(JSON.stringify(markup));
    const reply = replies[req.url.slice(1)];
    if (reply) {
      res.setHeader("Content-Type", "application/json");
      return res.end(reply);
    }
    res.statusCode = 404;
    res.end();
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}
async function floorRuns(browser, server, reply, last, runs) {
  const context = await browser.newContext({ viewport: { width: 1180, height: 860 } });
  const page = await context.newPage();
  const times = [];
  try {
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.evaluate(async () => { window.__markup = JSON.parse(await (await fetch("/markup")).text()); });
    for (let n = 0; n < runs; ++n) {
      await page.evaluate(() => { document.getElementById("screen-host").textContent = ""; });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      times.push(await page.evaluate(`(${timeToDrawn})(() => fetch("/${reply}", { method: "POST", body: "{}" })
        .then((r) => r.json()).then((a) => { if (!a.ok) throw a; document.getElementById("screen-host").innerHTML = window.__markup; }), "${last}", false)`));
    }
  } finally {
    await context.close();
  }
  return times;
}

// The window and its daemon at rest: 20 s under 2% of a core.
async function calm(roots) {
  for (let still = 0, end = Date.now() + 600000; still < 4 && Date.now() < end;) {
    const x = sample(roots);
    await sleep(5000);
    still = between(x, sample(roots)).byName.reduce((s, [, p]) => s + p, 0) < 2 ? still + 1 : 0;
  }
}

// The bytes the window gave the page for `inbox` while `act` ran: the
// page's last such request sent again, as it sent it (a reply of tens of
// megabytes is not kept for the browser's inspector to hand out).
async function inboxReplies(page, act) {
  const asked = [];
  const take = (request) => {
    if (new URL(request.url()).pathname === "/invoke/inbox") asked.push({ body: request.postData(), token: request.headers()["x-fennick-token"] });
  };
  page.on("request", take);
  let out;
  try {
    out = await act();
  } finally {
    page.off("request", take);
  }
  if (!asked.length) throw new Error("the page asked for no inbox");
  const reply = await page.evaluate(({ body, token }) => fetch("/invoke/inbox", {
    method: "POST", headers: { "Content-Type": "application/json", "X-Fennick-Token": token }, body, credentials: "omit",
  }).then((r) => r.text()), asked[0]);
  return { out, reply };
}

const otherScreen = (page) => page.evaluate(() => {
  const b = [...document.querySelectorAll("#screens-nav button[data-screen]")].find((x) => x.getAttribute("data-screen") !== "inbox");
  b.click();
  return b.getAttribute("data-screen");
});
const pressQuestions = () => document.querySelector('#screens-nav button[data-screen="inbox"]').click();
const twoFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

await runPageTest(async (browser) => {
  for (const count of counts.length ? counts : [10000, 50000]) {
    const last = "card-0";  // the oldest card: the list's last row
    const app = await openApp(browser);
    const { page } = app;
    let fresh = null;
    try {
      const { roots } = await questionsOver(app, count);
      if (await page.$("#inbox .q-new")) {
        await page.click("#inbox .q-new");
        await page.waitForFunction(() => !document.querySelector("#inbox .q-new"), null, { timeout: 600000 });
      }
      await page.click("#inbox .q-more");
      await page.waitForFunction((s) => !document.querySelector("#inbox .q-more") && !!document.querySelector(`#inbox [data-slug="${s}"]`), last, { timeout: 600000 });
      await pageQuiet(page, 120000);
      const rows = await page.evaluate(() => document.querySelectorAll("#inbox [data-slug]").length);
      // What the floor draws: the real page's list as it stands, and its styles.
      const { markup, styles } = await page.evaluate(() => ({
        markup: document.getElementById("screen-host").innerHTML,
        styles: [...document.styleSheets].map((s) => { try { return [...s.cssRules].filter((r) => !(r instanceof CSSFontFaceRule)).map((r) => r.cssText).join("\n"); } catch { return ""; } }).join("\n"),
      }));
      const warm = [];
      let warmReply = null;
      for (let n = 0; n < kRuns; ++n) {
        await otherScreen(page);
        await pageQuiet(page, 120000);
        await twoFrames(page);
        const { out, reply } = await inboxReplies(page, () => page.evaluate(`(${timeToDrawn})(${pressQuestions}, "${last}", false)`));
        if (await page.$("#inbox .q-more")) throw new Error("the list came back folded");
        warm.push(out);
        warmReply = reply;
        await pageQuiet(page, 120000);
      }
      console.log(`${count} cards (${rows} drawn), warm: ${figures(warm)}; the window's inbox reply ${(warmReply.length / 1e3).toFixed(1)} kB`);

      // A fresh window on the same vault, each time: nothing kept.
      const cold = [];
      let coldReply = null;
      await page.evaluate(() => window.__FENNICK__.core.invoke("quit_app", {})).catch(() => {});
      await Promise.race([app.app.ended, sleep(10000)]);
      for (let n = 0; n < kColdRuns; ++n) {
        fresh = await relaunch(browser, app.env);
        await until("the daemon the window found", async () => {
          const f = await fresh.page.evaluate(() => window.__FENNICK__.core.invoke("stage", {})).catch(() => null);
          return f && f.daemon_ok;
        }, 120000);
        await calm([fresh.app.pid, await daemonPidOn(app.daemonPort)].filter(Boolean));
        await twoFrames(fresh.page);
        const { out, reply } = await inboxReplies(fresh.page, () => fresh.page.evaluate(`(${timeToDrawn})(${pressQuestions}, "${last}", true)`));
        cold.push(out);
        coldReply = reply;
        await fresh.quit();
        fresh = null;
      }
      console.log(`  nothing kept (a fresh window): ${figures(cold)}; the window's inbox reply ${(coldReply.length / 1e3).toFixed(1)} kB`);

      const server = await floorServer(styles, markup, { warm: warmReply, cold: coldReply });
      try {
        const floorWarm = await floorRuns(browser, server, "warm", last, kRuns);
        const floorCold = await floorRuns(browser, server, "cold", last, kRuns);
        const c = cFloor(count);
        const cMs = c ? c.c : 0;
        console.log(`  floor, warm (the same reply, parsed, one innerHTML): ${figures(floorWarm)}; ratio ${(median(warm) / median(floorWarm)).toFixed(2)}x (goal: within 1.5x)`);
        console.log(`  floor, nothing kept (the whole reply, parsed, one innerHTML): ${figures(floorCold)}` +
                    (c ? ` + the C read-and-parse ${cMs.toFixed(1)} ms (the inbox command ${c.inbox.toFixed(1)} ms beside it)` : " (no inbox_floor_bench built)") +
                    `; ratio ${(median(cold) / (median(floorCold) + cMs)).toFixed(2)}x`);
      } finally {
        server.close();
      }
    } finally {
      if (fresh) await fresh.quit();
      await stopDaemonOn(app.daemonPort).catch(() => {});
      await app.close();
    }
  }
});
