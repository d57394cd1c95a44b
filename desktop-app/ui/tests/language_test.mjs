// The page in the person's language, in a real browser: the first run in
// the system's language before any choice; then Swedish, Japanese and
// Arabic chosen in turn in the language step, each read over the first run,
// Start, Setup, Questions with a card, Sessions, Map and Books, every text
// node of them held against the English table; Arabic drawn right to left.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node language_test.mjs
import { runPageTest, openApp, check, passed, until, shot, englishOnScreen, messages, readFileSync, writeFileSync, mkdirSync,
         join } from "./harness.mjs";

// Every text the commands answered since the last screen was opened.
async function answered(page) {
  const texts = new Set();
  (function gather(v) {
    if (typeof v === "string") { texts.add(v.trim()); texts.add(v.replace(/\{name\}|\{app\}/g, "Tallyfern").trim()); }
    else if (v && typeof v === "object") Object.values(v).forEach(gather);
  })(await page.evaluate(() => window.__answers || []));
  return texts;
}
async function screen(app, name, ready) {
  const { page } = app;
  await page.evaluate(() => {
    const core = window.__FENNICK__.core;
    window.__answers = [];
    if (core.__watched) return;
    core.__watched = true;
    const real = core.invoke;
    core.invoke = (n, args) => {
      const got = real(n, args);
      Promise.resolve(got).then((a) => { if (n !== "shell_words") window.__answers.push(a); }, () => {});
      return got;
    };
  });
  await page.evaluate((n) => window.Page.openScreen(n), name);
  await page.waitForSelector(ready, { timeout: 30000 }).catch(async (error) => {
    console.error((await page.evaluate(() => document.getElementById("screen-host").outerHTML)).slice(0, 3000));
    throw error;
  });
  await page.waitForTimeout(300);
}

await runPageTest(async (browser) => {
  // ---- before any choice: the system's language ---------------------------
  const fresh = await openApp(browser, { makeVault: false, locale: "sv-SE" });
  try {
    const { page } = fresh;
    await page.waitForSelector("#brief-host:not([hidden]) #fr-start", { timeout: 30000 });
    check(await page.evaluate(() => document.documentElement.lang) === "sv-SE", "before any choice the page speaks the system's language");
    const left = await englishOnScreen(page, "sv");
    check(!left.length, "the first run is in Swedish before any choice: " + left.join("; "));
    await shot(page, "language-first-run-sv");
  } finally {
    await fresh.close();
  }

  const app = await openApp(browser);
  try {
    const { page, vault } = app;
    // A question card waiting in the vault.
    const questions = join(vault, "Registry", "me", "questions");
    mkdirSync(questions, { recursive: true });
    const asked = new Date(Date.now() - 51 * 1000).toISOString().replace(/\.\d+Z$/, "Z");
    writeFileSync(join(questions, "which-bank.md"),
      `---\nslug: which-bank\nquestion: "Which account pays the rent?"\nstatus: open\nasked_at: ${asked}\nasked_by: librarian\n---\n\nTwo.\n`);

    // The reading finds English where there is some: the page before any
    // choice, held against Swedish.
    await screen(app, "inbox", '#inbox [data-slug="which-bank"]');
    check((await englishOnScreen(page, "sv")).length > 3, "English on the page is found as English");

    for (const language of ["sv", "ja", "ar"]) {
      // The language step of the setup screen.
      await screen(app, "setup", "#language-step select[name=language]");
      await page.selectOption("#language-step select[name=language]", language);
      await page.click("#language-step button.primary");
      await until("the page in " + language, () => page.evaluate((l) => document.documentElement.lang.split("-")[0] === l &&
        document.querySelector("#screens-nav [data-screen=inbox]").textContent.length > 0, language), 20000);
      // The language step names each language in the chosen one.
      const expected = new Intl.DisplayNames([language], { type: "language" }).of(language) + " (" + language + ")";
      const named = await until("the language step redrawn in " + language, () =>
        page.$eval(`#language-step option[value=${language}]`, (o, e) => o.textContent === e && o.textContent, expected), 20000);
      passed("the language step names " + language + " in it: " + named);
      const problems = {};
      // The first run's brief, as the command gives it with the stored choice.
      const brief = await app.invoke("first_run_brief", { locale: "en-US" });
      await page.evaluate((b) => {
        const host = document.getElementById("brief-host");
        host.hidden = false;
        window.FirstRun.show(host, "brief", window.Page, { brief: b });
      }, brief);
      await page.evaluate(() => window.Page.openScreen("start"));
      await page.evaluate(() => { document.getElementById("brief-host").hidden = false; });
      await page.waitForSelector("#facts #daemon-state");
      problems["first run and Start"] = await englishOnScreen(page, language);
      if (language === "ar") await shot(page, "language-ar-start");
      await page.evaluate(() => { const h = document.getElementById("brief-host"); h.hidden = true; h.textContent = ""; });
      await screen(app, "setup", "#language-step");
      problems.Setup = await englishOnScreen(page, language);
      if (language === "ar") await shot(page, "language-ar-setup");
      await screen(app, "inbox", '#inbox .q-card .q-off');
      await until("the card's age", () => page.$('#inbox [data-slug="which-bank"] .q-age:not(:empty)'), 10000);
      problems.Questions = await englishOnScreen(page, language);
      if (language === "ar") await shot(page, "language-ar-questions");
      await screen(app, "sessions", "#sessions");
      problems.Sessions = await englishOnScreen(page, language);
      // The map's own vocabulary and status lines and the books' plans and
      // empty books come from the map and books modules, which speak English
      // for now: the texts of their commands' answers are left out, the
      // page's own words read (the letter's sending words are read in the
      // books test, the life archive's in the life test).
      await screen(app, "map", "#screen-host > *");
      problems.Map = await englishOnScreen(page, language, await answered(page));
      await screen(app, "books", "#books");
      problems.Books = await englishOnScreen(page, language, await answered(page));
      for (const [where, words] of Object.entries(problems)) {
        check(!words.length, `${where} in ${language} shows no English: ` + words.join("; "));
      }
      // The application's own failures reach the person in the table's words:
      // the daemon finder's, and a command whose daemon does not answer.
      const shell = JSON.parse(readFileSync(join(messages, language, "shell.json"), "utf8"));
      const failures = await page.evaluate(async () => {
        const core = window.__FENNICK__.core, real = core.invoke;
        const said = (text) => { core.invoke = () => Promise.reject(text); return window.Page.invoke("letter", {}).then(() => "answered", String); };
        try {
          return [await said("tallyfernd is missing. This installation is damaged \u2014 reinstalling fixes it. Looked in: /opt/t/tallyfernd"),
                  await said("http://127.0.0.1:9/status: Connection Failed: Connection refused"),
                  await said("the daemon refused this")];
        } finally { core.invoke = real; }
      });
      check(failures[0] === shell.error_install_damaged && failures[1] === shell.error_daemon_unreachable,
            `the missing helper and the silent daemon are told in ${language}: ` + failures.slice(0, 2).join(" | "));
      check(failures[2] === "the daemon refused this", "a failure the page does not know is passed on as it is");
      if (language === "ar") {
        await screen(app, "inbox", "#inbox .q-card");
        const dirs = await page.evaluate(() => [getComputedStyle(document.documentElement).direction,
          getComputedStyle(document.querySelector("#inbox")).direction,
          getComputedStyle(document.querySelector("#screens-nav")).direction]);
        check(dirs.every((d) => d === "rtl"), "Arabic is drawn right to left: " + dirs.join(","));
        // The mirrored row: the first tab stands at the right.
        const order = await page.evaluate(() => {
          const b = [...document.querySelectorAll("#screens-nav button")].filter((x) => x.getClientRects().length);
          return b[0].getBoundingClientRect().left > b[b.length - 1].getBoundingClientRect().left;
        });
        check(order, "the screens row mirrors in Arabic");
      }
    }
    const troubles = await app.troubles();
    check(!troubles.length, "no page error or security-policy violation: " + troubles.join("; "));
    passed("the page spoke Swedish, Japanese and Arabic");
  } finally {
    await app.close();
  }
});
