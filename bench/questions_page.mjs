// What the Questions page benchmarks share: a window over N open cards,
// its Questions screen open, and the daemon and window settled.
import { until, sleep, mkdirSync, writeFileSync, join, daemonPidOn } from "../desktop-app/ui/tests/harness.mjs";
import { sample, between } from "./proc_cpu.mjs";

export const cardText = (n, askedAt, question = `Is payment ${n} rent?`) =>
  `---\nentity_type: question\nslug: card-${n}\nquestion: ${question}\nstatus: open\nkind: judgment\nasked_by: agent\n` +
  `asked_at: ${askedAt}\n---\n\nFrom the shared account.\n`;

// Writes `count` cards (one a minute back from now, the last asked now),
// opens the Questions screen once the daemon told of them, and waits until
// the daemon and the window have taken everything in: no word of a change
// for 6 s, and the work the new cards set off (the vault's commit of them,
// which waits for a quiet spell of its own) done, 20 s under 2% of a core.
// Gives the questions folder and the processes measured.
export async function questionsOver(app, count) {
  const { page } = app;
  const questions = join(app.vault, "Registry", "me", "questions");
  mkdirSync(questions, { recursive: true });
  const start = Date.now();
  for (let n = 0; n < count; ++n) writeFileSync(join(questions, `card-${n}.md`), cardText(n, new Date(start - (count - n) * 60000).toISOString()));
  const told = () => page.evaluate(() => window.__progress.filter((name) => name === "questions-changed").length);
  await until("the daemon's word of the new cards", async () => (await told()) > 0, 600000);
  await page.click('#screens-nav button[data-screen="inbox"]');
  await page.waitForFunction((slug) => !!document.querySelector(`#inbox [data-slug="${slug}"]`), `card-${count - 1}`, { timeout: 600000 });
  for (let quiet = await told();;) {
    await sleep(6000);
    const now = await told();
    if (now === quiet) break;
    quiet = now;
  }
  const daemon = await daemonPidOn(app.daemonPort);
  const roots = [app.app.pid, daemon].filter(Boolean);
  for (let calm = 0, end = Date.now() + 600000; calm < 4 && Date.now() < end;) {
    const x = sample(roots);
    await sleep(5000);
    calm = between(x, sample(roots)).byName.reduce((s, [, p]) => s + p, 0) < 2 ? calm + 1 : 0;
  }
  return { questions, roots, daemon };
}
