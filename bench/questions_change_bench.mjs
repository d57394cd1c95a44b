// A benchmark, not a test (no ctest runs it): one card rewritten among N
// open cards (10,000 and 50,000 unless given) on the Questions screen: from
// the file's write to the card drawn with its new words, and as the page
// measures it, from the daemon's word of the change (goal: under 300 ms at
// 50k), the median of 5 changes each, and the
// bytes the page sent and took (requests and replies) for each change. Flat figures across
// the counts say the cost follows what changed, not the count.
//   FENNICK=$PWD/build/desktop-app/fennick_windows DAEMON=$PWD/build/daemon-program/quillmoor_daemon \
//     node bench/questions_change_bench.mjs [cards...]
import { openApp, runPageTest, writeFileSync, join } from "../desktop-app/ui/tests/harness.mjs";
import { cardText, questionsOver } from "./questions_page.mjs";

const counts = process.argv.slice(2).map(Number).filter(Boolean);
const kChanges = 5;

await runPageTest(async (browser) => {
  for (const count of counts.length ? counts : [10000, 50000]) {
    const app = await openApp(browser);
    const { page } = app;
    try {
      const { questions } = await questionsOver(app, count);
      // The cards that came after the screen opened are opened from the
      // line of new questions, as the person would: every card is drawn
      // in the list the page holds.
      if (await page.$("#inbox .q-new")) {
        await page.click("#inbox .q-new");
        await page.waitForFunction(() => !document.querySelector("#inbox .q-new"), null, { timeout: 600000 });
      }
      // Each call's start, reply and bytes, and the moment the daemon's word
      // of the change reached the page, in the same clock as the write.
      await page.evaluate(() => {
        window.__bytes = 0;
        window.__steps = [];
        const core = window.__FENNICK__.core;
        const real = core.invoke;
        core.invoke = (name, args) => {
          const step = { name, start: Date.now() };
          window.__steps.push(step);
          // What the page sends counts as what it takes.
          const sent = JSON.stringify(args ?? null).length;
          window.__bytes += sent;
          return real(name, args).then((r) => {
            step.end = Date.now();
            const size = JSON.stringify(r ?? null).length + sent;
            window.__bytes += size - sent;
            step.bytes = size;
            return r;
          });
        };
        const told = window.__progress;
        const push = told.push.bind(told);
        told.push = (name) => { if (name === "questions-changed") window.__steps.push({ name: "told", start: Date.now() }); return push(name); };
      });
      const times = [], fromWord = [], bytes = [], breakdowns = [];
      const newest = count - 1;
      for (let k = 0; k < kChanges; ++k) {
        const words = `Is payment ${newest} changed ${k} rent?`;
        // The page notes the moment the card shows the words (and the
        // frame after it), in the clock this program reads too.
        await page.evaluate(([slug, words]) => {
          window.__bytes = 0;
          window.__steps = [];
          window.__drawnAt = null;
          const seen = () => {
            const card = document.querySelector(`#inbox [data-slug="${slug}"]`);
            if (card && card.textContent.includes(words)) {
              observer.disconnect();
              window.__changedAt = Date.now();
              requestAnimationFrame(() => { window.__drawnAt = Date.now(); });
            }
          };
          const observer = new MutationObserver(seen);
          observer.observe(document.getElementById("inbox"), { subtree: true, childList: true, characterData: true });
        }, [`card-${newest}`, words]);
        const text = cardText(newest, new Date(Date.now() - 60000).toISOString(), words);
        const writtenAt = Date.now();
        writeFileSync(join(questions, `card-${newest}.md`), text);
        await page.waitForFunction(() => window.__drawnAt !== null, null, { timeout: 120000, polling: 10 });
        times.push((await page.evaluate(() => window.__drawnAt)) - writtenAt);
        await new Promise((r) => setTimeout(r, 3000));  // the calls that follow it
        bytes.push(await page.evaluate(() => window.__bytes));
        const { steps, changedAt, drawnAt } = await page.evaluate(() => ({ steps: window.__steps, changedAt: window.__changedAt, drawnAt: window.__drawnAt }));
        const word = steps.filter((s) => s.name === "told" && s.start <= drawnAt).pop();
        if (word) fromWord.push(drawnAt - word.start);
        breakdowns.push(steps.filter((s) => s.start <= drawnAt && s.name !== "relative_age")
          .map((s) => `${s.name} ${s.start - writtenAt}${s.end ? `-${s.end - writtenAt}` : ""}${s.bytes ? ` (${(s.bytes / 1e3).toFixed(0)} kB)` : ""}`)
          .concat(`changed ${changedAt - writtenAt}`, `drawn ${drawnAt - writtenAt}`).join(", "));
      }
      const sorted = [...times].sort((a, b) => a - b);
      console.log(`one card changed among ${count}: ${sorted[Math.floor(kChanges / 2)]} ms median to the page ` +
                  `(${times.join(", ")} ms; goal: under 300 ms), moved ${(bytes.reduce((a, b) => a + b, 0) / kChanges / 1e3).toFixed(1)} kB a change (goal: under 64 kB)`);
      // The page's own measure: from the daemon's word of the change to the
      // card drawn (the word follows the write at the watcher's next pass).
      const byWord = [...fromWord].sort((a, b) => a - b);
      console.log(`  from the daemon's word to the card drawn: ${byWord[Math.floor(byWord.length / 2)]} ms median (${fromWord.join(", ")} ms)`);
      // Where each change's time went, in ms after the write.
      breakdowns.forEach((b) => console.log(`  ${b}`));
    } finally {
      await app.close();
    }
  }
});
