// A benchmark, not a test (no ctest runs it): the folded Questions screen's
// first draw in a fresh window over N open cards (10,000 and 50,000 unless
// given), from the screen asked for to its newest card drawn and painted,
// with the cards in the page cache (warm) and put out of it before the
// window starts (cold: only the bench's own cards, each written back and let
// go, so that others on the machine keep their cache), beside the C floor
// that reads and parses every card (inbox_floor_c, cold the same way). It also gives the
// window's inbox calls as the page timed them and the bytes each handed it.
// The window reads the cards ahead as it starts (its "cards-ahead" thread),
// so by the press a cold run's cards are back in the page cache: the read
// ahead is what runs cold, and its time (from the window's start to the
// thread's end, and the thread's own wall and CPU time) is given beside the
// same floor.
//   FENNICK=$PWD/build/desktop-app/fennick_windows DAEMON=$PWD/build/daemon-program/quillmoor_daemon \
//     taskset -c 6-11 node bench/questions_first_bench.mjs [cards...]
// RUNS (default 5) runs of each; COLD=0 leaves the cold runs out; CALLS=1 names each call a draw waited on,
// with its start and end; INBOX_FLOOR_C the floor program, when not
// in the build's bench folder beside FENNICK's.
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { openApp, runPageTest, relaunch, fennick, children } from "../desktop-app/ui/tests/harness.mjs";
import { questionsOver } from "./questions_page.mjs";

const counts = process.argv.slice(2).map(Number).filter(Boolean);
const kRuns = Number(process.env.RUNS || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const figures = (xs) => `${median(xs).toFixed(0)} (${xs.map((x) => x.toFixed(0)).join(", ")})`;

function floorProgram() {
  const program = process.env.INBOX_FLOOR_C || join(dirname(fennick), "..", "bench", "inbox_floor_c");
  if (!existsSync(program)) throw new Error("no C floor at " + program + " (build the inbox_floor_c target)");
  return program;
}

// The folder's cards put out of the page cache (by the C floor): whether
// every one of them was.
function evictCards(folder, count) {
  const r = spawnSync(floorProgram(), [folder], { input: "evict\n", encoding: "utf8" });
  return Number((/^evicted (\d+)$/m.exec(r.stdout || "") || [])[1]) >= count;
}

// The C floor's read and parse of the folder, in ms of wall time.
function floorMs(folder, cold) {
  const r = spawnSync(floorProgram(), [folder], { input: (cold ? "evict\n" : "") + "parse\n", encoding: "utf8" });
  const line = /^([\d.]+) ([\d.]+) (\d+)$/m.exec(r.stdout || "");
  if (!line) throw new Error("the C floor did not answer: " + r.stdout + r.stderr);
  return Number(line[1]);
}

// The window's read ahead of the cards, watched from the window's start (`t0`,
// just before it was started) by its threads named "cards-ahead" (the
// thread's own, and the helpers it starts, which take its name) in the
// process `pid`, looked at every millisecond or so: its end (the last of
// them gone) from the start, its wall time from when one was first seen,
// and their CPU time summed as the kernel counts it (each one's last
// reading before it ended). `done` resolves with them once they are gone
// (none if none was seen within 60 s).
function watchReadAhead(pid, t0) {
  const kinds = new Map(); // by thread id: its last CPU reading (ns) if it reads ahead, else null
  let first = 0;
  const read = (path) => { try { return readFileSync(path, "utf8"); } catch { return null; } };
  return new Promise((done) => {
    const timer = setInterval(() => {
      const now = performance.now();
      let tasks;
      try { tasks = readdirSync(`/proc/${pid}/task`); } catch { clearInterval(timer); return done(null); }
      let live = 0;
      for (const t of tasks) {
        if (!kinds.has(t)) kinds.set(t, (read(`/proc/${pid}/task/${t}/comm`) || "").trim() === "cards-ahead" ? 0 : null);
        if (kinds.get(t) === null) continue;
        const sched = read(`/proc/${pid}/task/${t}/schedstat`);
        if (!sched) continue;
        kinds.set(t, Number(sched.split(" ")[0]));
        ++live;
      }
      if (live) return void (first ||= now);
      if (!first && now - t0 < 60000) return;
      clearInterval(timer);
      const cpuNs = [...kinds.values()].reduce((sum, ns) => sum + (ns || 0), 0);
      done(first ? { fromStart: now - t0, own: now - first, cpu: cpuNs / 1e6 } : null);
    }, 1);
  });
}

// From the Questions button pressed to `slug` drawn (open or a row) and the frame
// after it painted, and the page's inbox calls meanwhile. `painted` ends at
// the start of the frame after the one that drew it (its paint done); `ms`,
// the figure kept from before, one frame later.
const firstDraw = (slug) => new Promise((done) => {
  const t0 = performance.now();
  const calls = () => performance.getEntriesByType("resource").filter((e) => e.name.endsWith("/invoke/inbox"))
    .map((e) => ({ ms: e.duration, bytes: e.encodedBodySize || e.transferSize }));
  // Every call the draw waited on, by its start and end from the press.
  const all = () => performance.getEntriesByType("resource").filter((e) => e.name.includes("/invoke/") && e.startTime >= t0)
    .map((e) => `${e.name.replace(/.*\/invoke\//, "")} ${(e.startTime - t0).toFixed(0)}-${(e.responseEnd - t0).toFixed(0)}`);
  const seen = () => {
    if (!document.querySelector(`#inbox [data-slug="${slug}"]`)) return requestAnimationFrame(seen);
    requestAnimationFrame(() => {
      const painted = performance.now() - t0;
      requestAnimationFrame(() => done({ ms: performance.now() - t0, painted, calls: calls(), all: all() }));
    });
  };
  document.querySelector('#screens-nav button[data-screen="inbox"]').click();
  requestAnimationFrame(seen);
});

await runPageTest(async (browser) => {
  for (const count of counts.length ? counts : [10000, 50000]) {
    const app = await openApp(browser);
    try {
      const { questions } = await questionsOver(app, count);
      const newest = `card-${count - 1}`;
      for (const cold of process.env.COLD === "0" ? [false] : [false, true]) {
        if (cold && !evictCards(questions, count)) {
          console.log("(the cards cannot be put out of the page cache here: no cold runs)");
          continue;
        }
        const draws = [], painted = [], firstCalls = [], bytes = [], floors = [], ahead = [];
        for (let n = 0; n < kRuns; ++n) {
          if (cold) evictCards(questions, count);
          const t0 = performance.now();
          const launching = relaunch(browser, app.env);
          // The window is started before relaunch's first wait: the last child.
          const readAhead = watchReadAhead(children[children.length - 1].pid, t0);
          const fresh = await launching;
          try {
            const seen = await readAhead;
            if (seen) ahead.push(seen);
            const out = await fresh.page.evaluate(`(${firstDraw})(${JSON.stringify(newest)})`);
            draws.push(out.ms);
            painted.push(out.painted);
            if (process.env.CALLS) console.log(`  ${out.ms.toFixed(0)} ms: ${out.all.join(", ")}`);
            if (out.calls.length) {
              firstCalls.push(out.calls[0].ms);
              bytes.push(Math.max(...out.calls.map((c) => c.bytes)));
            }
          } finally {
            await fresh.quit();
          }
          floors.push(floorMs(questions, cold));
        }
        const ratio = median(draws) / median(floors);
        console.log(`${count} cards, ${cold ? "cold" : "warm"}: first draw ${figures(draws)} ms; its first inbox call ${figures(firstCalls)} ms, ` +
                    `at most ${(median(bytes) / 1e3).toFixed(1)} kB a call; C read-and-parse floor ${figures(floors)} ms; ` +
                    `first draw ${ratio.toFixed(2)}x the floor; painted ${figures(painted)} ms, ` +
                    `${(median(painted) / median(floors)).toFixed(2)}x the floor`);
        if (ahead.length) {
          const fromStart = ahead.map((a) => a.fromStart), own = ahead.map((a) => a.own), cpu = ahead.map((a) => a.cpu);
          console.log(`${count} cards, ${cold ? "cold" : "warm"}: the read ahead ended ${figures(fromStart)} ms after the window's start, ` +
                      `${(median(fromStart) / median(floors)).toFixed(2)}x the floor; its threads ${figures(own)} ms ` +
                      `(${(median(own) / median(floors)).toFixed(2)}x the floor), ${figures(cpu)} ms of CPU`);
        } else {
          console.log(`${count} cards, ${cold ? "cold" : "warm"}: no read ahead seen`);
        }
      }
    } finally {
      await app.close();
    }
  }
});
