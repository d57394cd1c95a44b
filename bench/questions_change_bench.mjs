// A benchmark, not a test (no ctest runs it): one card rewritten among N
// open cards (10,000 and 50,000 unless given) on the Questions screen: from
// the file's write to the card drawn with its new words, and as the page
// measures it, from the daemon's word of the change (goal: under 300 ms at
// 50k), the median of 5 changes each, and the
// bytes the page sent and took (requests and replies) for each change. Flat figures across
// the counts say the cost follows what changed, not the count. Then 1,000
// of the cards rewritten at once, from the first write to the last of them
// drawn with its new words (goal: within the watcher's 2 s pass plus 2x the
// floor), beside its floor: an inotify reader (fs.watch) of a copy of the
// same cards that reads and parses only the changed files, with the
// daemon's word of each batch (BATCH_WAIT_MS: how long a batch may take).
//   FENNICK=$PWD/build/desktop-app/fennick_windows DAEMON=$PWD/build/daemon-program/quillmoor_daemon \
//     node bench/questions_change_bench.mjs [cards...]
import { watch, readFileSync, cpSync, rmSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { openApp, runPageTest, writeFileSync, join } from "../desktop-app/ui/tests/harness.mjs";
import { cardText, questionsOver } from "./questions_page.mjs";

const counts = process.argv.slice(2).map(Number).filter(Boolean);
const kChanges = 5;
const kBatch = 1000;

// Every card's own asked_at, so that a rewrite keeps its place.
const askedAtOf = (folder, n) => /\nasked_at: (.*)\n/.exec(readFileSync(join(folder, `card-${n}.md`), "utf8"))[1];
// The cards rewritten at once: one in every count / 1,000, spread over the list.
const batchOf = (count) => Array.from({ length: Math.min(kBatch, count) }, (_, i) => Math.floor((i * count) / Math.min(kBatch, count)));
const batchWords = (n, round) => `Is payment ${n} batch ${round} rent?`;

// The floor: the same rewrite of a copy of the cards (outside the vault, so
// that the daemon sees none of it), read as inotify tells of each file, its
// front matter parsed; ms from the first write to the last changed card
// read with its new words.
async function batchFloor(questions, count, round) {
  const copy = join(mkdtempSync(join(tmpdir(), "questions-floor-")), "questions");
  cpSync(questions, copy, { recursive: true });
  const cards = batchOf(count), asked = cards.map((n) => askedAtOf(copy, n));
  const waiting = new Set(cards.map((n) => `card-${n}.md`));
  let start = 0;
  const done = new Promise((resolve) => {
    const watcher = watch(copy, (_, name) => {
      if (!name || !waiting.has(name)) return;
      let text;
      try { text = readFileSync(join(copy, name), "utf8"); } catch { return; }
      const front = Object.fromEntries(text.split("\n---\n")[0].split("\n").map((l) => [l.slice(0, l.indexOf(":")), l.slice(l.indexOf(":") + 2)]));
      if (!front.question?.includes(` batch ${round} `)) return;
      waiting.delete(name);
      if (waiting.size === 0) { watcher.close(); resolve(Date.now() - start); }
    });
  });
  start = Date.now();
  cards.forEach((n, i) => writeFileSync(join(copy, `card-${n}.md`), cardText(n, asked[i], batchWords(n, round))));
  const ms = await done;
  rmSync(join(copy, ".."), { recursive: true, force: true });
  return ms;
}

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

      // 1,000 cards rewritten at once, the floor's round and the page's in
      // turn, every card drawn: the rows behind the "more" line opened first.
      if (await page.$("#inbox .q-more")) {
        await page.click("#inbox .q-more");
        await page.waitForFunction(() => !document.querySelector("#inbox .q-more"), null, { timeout: 600000 });
      }
      const cards = batchOf(count);
      const floors = [], drawn = [], words = [];
      for (let round = 0; round < 3; ++round) {
        floors.push(await batchFloor(questions, count, round));
        const asked = cards.map((n) => askedAtOf(questions, n));
        await page.evaluate(([slugs, marker]) => {
          window.__batchDrawnAt = null;
          window.__steps = [];
          const waiting = new Set(slugs);
          const look = (card) => { if (waiting.has(card.dataset.slug) && card.textContent.includes(marker)) waiting.delete(card.dataset.slug); };
          const observer = new MutationObserver((records) => {
            for (const r of records) {
              const at = r.target.nodeType === 1 ? r.target : r.target.parentElement;
              const card = at?.closest("[data-slug]");
              if (card) look(card);
              for (const node of r.addedNodes) {
                if (node.nodeType !== 1) continue;
                if (node.matches("[data-slug]")) look(node);
                node.querySelectorAll("[data-slug]").forEach(look);
              }
            }
            if (waiting.size === 0) {
              observer.disconnect();
              requestAnimationFrame(() => { window.__batchDrawnAt = Date.now(); });
            }
          });
          observer.observe(document.getElementById("inbox"), { subtree: true, childList: true, characterData: true });
        }, [cards.map((n) => `card-${n}`), ` batch ${round} `]);
        const writtenAt = Date.now();
        cards.forEach((n, i) => writeFileSync(join(questions, `card-${n}.md`), cardText(n, asked[i], batchWords(n, round))));
        await page.waitForFunction(() => window.__batchDrawnAt !== null, null, { timeout: Number(process.env.BATCH_WAIT_MS || 300000), polling: 20 }).catch(async (e) => {
          const seen = await page.evaluate(([slugs, marker]) => slugs.map((s) => document.querySelector(`#inbox [data-slug="${s}"]`))
            .reduce((n, c) => n + (c && c.textContent.includes(marker) ? 1 : 0), 0), [cards.map((n) => `card-${n}`), ` batch ${round} `]);
          throw new Error(`${seen} of ${cards.length} changed cards drawn: ${e.message}`);
        });
        const { at, told, steps } = await page.evaluate(() => ({ at: window.__batchDrawnAt, told: window.__steps.filter((x) => x.name === "told").map((x) => x.start),
                                                                 steps: window.__steps.filter((x) => x.name !== "told" && x.name !== "relative_age" && x.start <= window.__batchDrawnAt) }));
        drawn.push(at - writtenAt);
        // The word of each pass, and the calls the page made until the batch was drawn.
        words.push((told.length ? told.map((t) => `word ${t - writtenAt}`).join(", ") : "no word") + ", " +
                   steps.map((x) => `${x.name} ${x.start - writtenAt}${x.end ? `-${x.end - writtenAt}` : ""}`).join(", ") + `, drawn ${at - writtenAt}`);
        await new Promise((r) => setTimeout(r, 5000));  // the work the batch set off
      }
      const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const floor = median(floors);
      console.log(`${cards.length} cards changed at once among ${count}: ${median(drawn)} ms median to the page (${drawn.join(", ")} ms), ` +
                  `floor (inotify, the changed files read) ${floor} ms (${floors.join(", ")} ms); goal: under ${2000 + 2 * floor} ms (2 s + 2x the floor)`);
      // The daemon's word of the batch, in ms after the first write.
      words.forEach((w) => console.log(`  ${w}`));
    } finally {
      await app.close();
    }
  }
});
