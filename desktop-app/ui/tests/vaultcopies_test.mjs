// A vault gone with two copies of it beside it, as a person meets it after
// choosing German, closing the app and moving the vault away, in a browser
// that asks for Russian: the question which copy is the vault, the words
// that say the vault is gone, and the buttons are German; each path is drawn
// as it is typed and each date in one piece; and "Das ist mein Tresor" on
// the served page goes on with that copy as the vault.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node vaultcopies_test.mjs
import { runPageTest, openApp, chooseLanguage, stopDaemonOn, start, stopChild, watchPage, fennick, check, passed, until,
  shot, join } from "./harness.mjs";
import { cpSync, renameSync } from "node:fs";

await runPageTest(async (browser) => {
  const app = await openApp(browser, { locale: "ru-RU", viewport: { width: 800, height: 600 } });
  let again = null, context = null;
  try {
    await chooseLanguage(app.page, "de");
    await app.invoke("quit_app", {}).catch(() => {});
    await stopChild(app.app);
    await stopDaemonOn(app.daemonPort);
    // Two copies, one with a name in capitals and small letters, and the
    // vault itself moved out of reach.
    const copies = [join(app.home, "Tallyfern Backup"), join(app.home, "copy of my vault")];
    for (const copy of copies) cpSync(app.vault, copy, { recursive: true });
    renameSync(app.vault, join(app.root, "gone away"));

    again = start(fennick, ["--serve"], "fennick_windows", app.env);
    const line = await until("the serving line", () => again.out.match(/^Serving the page at (http:\S+)\n/m));
    context = await browser.newContext({ viewport: { width: 800, height: 600 }, locale: "ru-RU" });
    await watchPage(context);
    const page = await context.newPage();
    await page.goto(line[1]);
    await page.waitForSelector(".vault-copy", { timeout: 30000 });
    const ask = await page.textContent("#vault-copies .lede");
    check(ask.includes("ist weg") && ask.includes("Welcher ist dein Tresor?"), "the question is German: " + ask);
    const gone = await page.textContent("#folder-problem");
    check(/ist weg|wurde verschoben/.test(gone), "the vault-gone words are German: " + gone);
    const takes = await page.$$eval(".vault-copy button", (l) => l.map((b) => b.textContent));
    check(takes.length === 2 && takes.every((t) => t === "Das ist mein Tresor"), "each copy's button is German: " + takes);
    const find = await page.textContent("#folder-find");
    check(find === "Suchen…", "and so is the way to find the vault: " + find);

    // Each path as typed; each date on one line, in one piece.
    const rows = await page.$$eval(".vault-copy", (l) => l.map((li) => {
      const path = li.querySelector(".vault-copy-path"), when = li.querySelector(".vault-copy-when");
      const lines = (el) => {
        const r = document.createRange();
        r.selectNodeContents(el);
        return new Set([...r.getClientRects()].map((rect) => Math.round(rect.top))).size;
      };
      return { path: li.getAttribute("data-path"), drawn: path.innerText, transform: getComputedStyle(path).textTransform,
               when: when ? when.textContent : "", whenLines: when ? lines(when) : 0 };
    }));
    for (const row of rows) {
      check(copies.includes(row.path) && row.drawn === row.path && row.transform === "none",
            "the path is drawn as typed: " + row.drawn);
      check(/zuletzt geändert .*\d{4}/.test(row.when) && row.whenLines === 1, "its date in one piece: " + row.when);
    }
    await shot(page, "vault-copies-de-800");

    // The served page takes the copy chosen, with no window to open.
    const chosen = rows[0].path;
    await page.click(`.vault-copy[data-path="${chosen}"] button`);
    await until("the copy taken as the vault", async () =>
      (await page.getAttribute("body", "data-vault-state")) === "ready", 30000);
    const facts = await page.evaluate(() => window.__FENNICK__.core.invoke("stage", {}));
    check(facts.vault === chosen, "the page goes on with the copy chosen: " + facts.vault);
    check(!(await page.textContent("body")).includes("nur in meinem eigenen Fenster"), "and says nothing of a window");
    await until("its daemon", async () => (await page.evaluate(() => window.__FENNICK__.core.invoke("stage", {}))).daemon_ok,
                60000);
    await shot(page, "vault-copy-taken-de");
    passed("the copies of a gone vault are asked about in the language chosen, as typed, and taken on the served page");
  } finally {
    if (again) {
      const facts = await (async () => {
        try {
          const page = context.pages()[0];
          return await page.evaluate(() => window.__FENNICK__.core.invoke("stage", {}));
        } catch { return null; }
      })();
      await stopChild(again);
      if (facts && facts.daemon_port) await stopDaemonOn(facts.daemon_port);
    }
    if (context) await context.close().catch(() => {});
    await app.close();
  }
});
