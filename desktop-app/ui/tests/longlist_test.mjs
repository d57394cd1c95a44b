// A long list in a real browser: the Transcription screen of the Tonewell
// program over 20,000 transcribed voice memos its real daemon indexed. The
// page asks its window for the rows it draws and no more, so the screen is
// drawn and answers a press at once, the page holds a few megabytes rather
// than the whole history, and scrolling to the end of what is drawn brings
// the next rows.
//   FENNICK_TONEWELL=<program> DAEMON=<program> SHOTS=<folder> node longlist_test.mjs
import { runPageTest, openApp, editionProgram, check, until, shot, mkdirSync, writeFileSync, join } from "./harness.mjs";

const kMemos = 20000;

await runPageTest(async (browser) => {
  const app = await openApp(browser, { program: editionProgram("Tonewell") });
  const { page, invoke } = app;
  try {
    // Transcribed memos ten minutes apart, in folders of a thousand.
    const voice = join(app.vault, "Registry", "me", "voice");
    for (let n = 0; n < kMemos; ++n) {
      const folder = join(voice, String(Math.floor(n / 1000)).padStart(3, "0"));
      if (n % 1000 === 0) mkdirSync(folder, { recursive: true });
      const at = new Date(Date.UTC(2015, 0, 1) + n * 600000).toISOString().replace(".000Z", "Z");
      writeFileSync(join(folder, `memo-${String(n).padStart(6, "0")}.md`),
                    `---\nstatus: done\naudio_status: done\nduration_secs: ${20 + (n % 600)}\ncaptured_at: ${at}\n` +
                    `voice_source: app_recorded\n---\n\n# Voice memo ${n}\n\n## Transcription\n\nwords of memo ${n} said aloud\n`);
    }
    await until("every memo in the history", async () => {
      const part = await invoke("tw_history", { from: 0, count: 1 }).catch(() => null);
      // (A window that answers whole says how many by its rows.)
      return part && (part.total === kMemos || (Array.isArray(part.rows) && part.rows.length === kMemos));
    }, 720000);
    // What the page is handed, and what its script heap holds.
    const sizes = [];
    page.on("response", async (response) => {
      if (!/\/invoke\/tw_history$/.test(new URL(response.url()).pathname)) return;
      sizes.push(await response.request().sizes().then((s) => s.responseBodySize, () => Infinity));
    });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const heap = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      const { metrics } = await cdp.send("Performance.getMetrics");
      return metrics.find((m) => m.name === "JSHeapUsedSize").value;
    };
    const heapBefore = await heap();
    await until("the Transcribe screen", () => page.$("#screens-nav button[data-screen=transcribe]"));
    const opened = Date.now();
    await page.click("#screens-nav button[data-screen=transcribe]");
    const first = "#sp-history .sp-row >> nth=0";
    await page.locator(first + " >> .sp-menu-button").click();
    await page.waitForSelector("#sp-history .sp-row .sp-menu:not([hidden])");
    const took = Date.now() - opened;
    await page.keyboard.press("Escape");
    const drawn = () => page.evaluate(() => document.querySelectorAll("#sp-history .sp-row").length);
    const rows = await drawn();
    // Generous for a loaded machine: the whole history took seconds to
    // reach the page before a row was drawn.
    check(took < 5000 && rows >= 1 && rows <= 1000, `${kMemos} memos: a row's menu open ${took} ms after the screen opened, ${rows} rows drawn`);
    check(Math.max(...sizes) < 2e6, `the page was handed the rows it draws, not the whole history: answers of ${sizes.join(", ")} bytes`);
    const rise = (await heap()) - heapBefore;
    // (The whole history held grew it by some 35 MB.)
    check(rise < 15e6, `the page holds the rows it draws: its script heap grew by ${Math.round(rise / 1e6)} MB`);
    await shot(page, "longlist-transcribe");
    // Scrolled to the end of what is drawn: the next rows are asked for and drawn.
    const asked = sizes.length;
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    const more = await until("more rows as the person scrolls", async () => { const n = await drawn(); return n > rows ? n : null; }, 20000);
    check(more > rows && more < kMemos && sizes.length > asked && Math.max(...sizes) < 2e6,
          `scrolled, ${more} rows drawn from answers of at most ${Math.max(...sizes)} bytes`);
  } finally {
    await app.close();
  }
});
