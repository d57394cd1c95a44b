// A benchmark, not a test (no ctest runs it): the window idle on its
// Questions screen over 10,000 open cards for 60 s, the newest cards' ages
// ticking. The window program (`fennick_windows --serve`, whose page runs
// in headless Chromium here as in the page tests) and the daemon it
// started are read from /proc before and after: their share of one core
// together, beside the goal of 1%, with the threads that cost most. The
// browser's own share is told apart: in the application the page runs in
// the window's WebKit.
//   FENNICK=$PWD/build/desktop-app/fennick_windows DAEMON=$PWD/build/daemon-program/quillmoor_daemon \
//     node bench/questions_idle_bench.mjs [cards] [seconds]
import { openApp, runPageTest, sleep } from "../desktop-app/ui/tests/harness.mjs";
import { sample, between } from "./proc_cpu.mjs";
import { questionsOver } from "./questions_page.mjs";

const kCards = Number(process.argv[2] || 10000);
const kSeconds = Number(process.argv[3] || 60);

await runPageTest(async (browser) => {
  const app = await openApp(browser);
  const { page } = app;
  try {
    const { roots } = await questionsOver(app, kCards);
    const newest = `#inbox [data-slug="card-${kCards - 1}"]`;
    await page.evaluate(() => {
      window.__asked = {};
      const core = window.__FENNICK__.core;
      const real = core.invoke;
      core.invoke = (name, args) => { window.__asked[name] = (window.__asked[name] || 0) + 1; return real(name, args); };
    });
    const ageBefore = await page.textContent(newest);
    console.log(`measuring: window ${roots[0]}, daemon ${roots[1]}`);
    const a = sample(roots), ab = sample([process.pid]);
    await sleep(kSeconds * 1000);
    const b = sample(roots), bb = sample([process.pid]);
    const ageAfter = await page.textContent(newest);
    const asked = await page.evaluate(() => window.__asked);
    const used = between(a, b), all = between(ab, bb);
    const windowShare = used.percent("fennick_windows");
    const daemonShare = used.byName.filter(([n]) => n !== "fennick_windows").reduce((s, [, p]) => s + p, 0);
    const browserShare = all.byName.filter(([n]) => /chrom|headless/i.test(n)).reduce((s, [, p]) => s + p, 0);
    console.log(`idle on Questions, ${kCards} cards, ${used.seconds.toFixed(1)} s:`);
    console.log(`  window ${windowShare.toFixed(2)}% + daemon ${daemonShare.toFixed(2)}% = ${(windowShare + daemonShare).toFixed(2)}% of a core (goal: under 1%)`);
    console.log(`  the browser running the page: ${browserShare.toFixed(2)}% (not counted: the window's WebKit in the application)`);
    console.log(`  by process: ${used.byName.map(([n, p]) => `${n} ${p.toFixed(2)}%`).join(", ")}`);
    console.log(`  threads: ${used.threads.map(([n, p]) => `${n} ${p.toFixed(2)}%`).join(", ")}`);
    console.log(`  the page's calls: ${JSON.stringify(asked)}`);
    console.log(`  the newest card's age ticked: ${ageBefore !== ageAfter ? "yes" : "no"} (${JSON.stringify(ageAfter.slice(0, 80))})`);
  } finally {
    await app.close();
  }
});
