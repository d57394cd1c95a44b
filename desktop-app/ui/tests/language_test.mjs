// The page in the person's language, in a real browser: the first run in
// the system's language before any choice; then Swedish, German, Japanese
// and Arabic chosen in turn in the language step, each read over the first
// run, Start, Setup, Questions with a card, Sessions, Map and Books, every
// text node of them held against the English table, with the map's own
// words and the chrome's period label; Arabic drawn right to left.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node language_test.mjs
import { runPageTest, openApp, check, passed, until, shot, englishOnScreen, englishIn, messages, readFileSync, writeFileSync, mkdirSync,
         join, untilOrNull, answeredAgain, chooseLanguage, fixedSentences } from "./harness.mjs";
import { cpSync, existsSync } from "node:fs";

// The source tree the message tables live in.
const source = join(messages, "..", "..");

// The map's own words in the map home's answer: the view tabs, the headline,
// the progress panel, the status lines and the ask box (the map's name, the
// fixture's own words, left out).
async function mapWords(page, language) {
  const answers = await page.evaluate(() => window.__answers || []);
  const home = answers.find((a) => a && Array.isArray(a.views));
  if (!home) return null;
  const unnamed = (t) => String(t || "").split(home.name || "\u0000").join(" ");
  // A headline that names the next card keeps the card's own words.
  const [before, after] = JSON.parse(readFileSync(join(messages, language, "map.json"), "utf8")).head_next.split("{card}");
  const title = home.headline && home.headline.title;
  const headline = title && title.startsWith(before) && title.endsWith(after) ? before + after : title;
  return [...home.views.map((v) => v.label), home.home_view, headline, home.progress_heading,
          home.update_button, home.activity, home.idle_heading, unnamed(home.placeholder),
          ...home.idle.map((l) => l.line), ...viewWords(answers)].filter(Boolean).map(unnamed);
}
// The radar's controls, its hint and its sector buttons in the map view's answer.
function viewWords(answers) {
  const view = answers.find((a) => a && a.panels && a.panels.controls);
  if (!view) return [];
  const p = view.panels;
  return [...p.controls.kinds.map((k) => k.label), p.controls.who_pays.label, p.controls.inner.label, p.inspector.title,
          ...p.sector_buttons.flatMap((b) => [b.title, b.sub]), p.side.moved.title];
}
// English month names as English writes them (Swedish writes "december").
const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
                "November", "December"];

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
    window.__pending = 0;
    const real = core.invoke;
    core.invoke = (n, args) => {
      const got = real(n, args);
      window.__pending++;
      Promise.resolve(got).then((a) => { if (n !== "shell_words") window.__answers.push(a); }, () => {})
        .finally(() => { window.__pending--; });
      return got;
    };
  });
  await page.evaluate((n) => window.Page.openScreen(n), name);
  await page.waitForSelector(ready, { timeout: 30000 }).catch(async (error) => {
    console.error((await page.evaluate(() => document.getElementById("screen-host").outerHTML)).slice(0, 3000));
    throw error;
  });
  // Every command the screen asked answered, and the screen drawn from the answers.
  await page.waitForFunction(() => window.__pending === 0, null, { timeout: 30000 });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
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
    // Every language chosen in turn on Setup, with no reload: Start's first
    // run, as the command gives it in that language, at once, and no line
    // of the language before it left.
    const leaves = (value, out = new Set()) => {
      if (typeof value === "string" && value.trim().length > 3) out.add(value.trim());
      else if (value && typeof value === "object") for (const v of Object.values(value)) leaves(v, out);
      return out;
    };
    const briefIn = async (language) => leaves(await fresh.invoke("first_run_brief", { locale: language }));
    const languages = readFileSync(join(messages, "languages.txt"), "utf8").split("\n").filter((l) => /^[a-z]{2}$/.test(l));
    let before = await briefIn("sv-SE");
    for (const language of [...languages.filter((l) => l !== "en"), "en"]) {
      await chooseLanguage(page, language);
      const now = await briefIn(language);
      const gone = [...before].filter((t) => !now.has(t));
      await page.evaluate(() => window.Page.openScreen("start"));
      let stale = ["the first run's brief is not shown"];
      await untilOrNull(async () => {
        const drawn = await page.$eval("#brief-host", (h) => h.hidden ? null : h.innerText);
        if (drawn !== null) stale = gone.filter((t) => drawn.includes(t));
        return drawn !== null && !stale.length;
      }, 1000);
      check(!stale.length, `Start's first run in ${language} within a second of choosing it, nothing of the language before: ` +
            stale.join("; "));
      before = now;
    }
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
      `---\nentity_type: question\nslug: which-bank\nquestion: "Which account pays the rent?"\nstatus: open\nasked_at: ${asked}\nasked_by: librarian\n---\n\nTwo.\n`);
    // And one whose question is a link longer than any line, from the
    // accountant (so its row carries a triage chip).
    writeFileSync(join(questions, "long-link.md"),
      `---\nentity_type: question\nslug: long-link\nquestion: "https://example.test/${"apathwithoutanyroomtobreak".repeat(12)}"\nstatus: open\nasked_at: ${asked}\nasked_by: accountant\n---\n\nOne.\n`);

    // The reading finds English where there is some: the page before any
    // choice, held against Swedish.
    await screen(app, "inbox", '#inbox [data-slug="which-bank"]');
    check((await englishOnScreen(page, "sv")).length > 3, "English on the page is found as English");
    // A growth map in the vault, so that the Map screen draws its words.
    cpSync(join(source, "decisions", "maps", "testdata", "Notes"), join(vault, "Notes"), { recursive: true });

    for (const language of ["sv", "de", "ja", "ar"]) {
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
      // Start keeps its facts drawn in the language before until the stage
      // answers again: read it once that answer is in, or as it stands after
      // a while.
      let start = [];
      await untilOrNull(async () => !(start = await englishOnScreen(page, language)).length, 15000);
      problems["first run and Start"] = start;
      if (language === "ar") await shot(page, "language-ar-start");
      await page.evaluate(() => { const h = document.getElementById("brief-host"); h.hidden = true; h.textContent = ""; });
      await screen(app, "setup", "#language-step");
      problems.Setup = await englishOnScreen(page, language);
      if (language === "ar") await shot(page, "language-ar-setup");
      // The daemon writes its acceptance card once it has started; one that
      // comes after the screen is drawn waits behind the line of new
      // questions, so the screen is opened once it is there.
      await until("the daemon's acceptance card", () => existsSync(join(questions, "may-i-work-as-you.md")), 60000);
      await screen(app, "inbox", '#inbox .q-card .q-off');
      await until("the card's age", () => page.$('#inbox [data-slug="which-bank"] .q-age:not(:empty)'), 10000);
      problems.Questions = await englishOnScreen(page, language);
      // The screen was drawn in the language before too: nothing of that
      // drawing is brought back.
      const title = JSON.parse(readFileSync(join(messages, language, "shell.json"), "utf8")).inbox_title;
      const drawnTitle = await page.$eval("#inbox .screen-head h1", (h) => h.textContent);
      check(drawnTitle === title, `Questions is titled in ${language}: "${drawnTitle}"`);
      await page.waitForSelector('#inbox [data-slug="long-link"]', { timeout: 10000 });
      const wide = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
      check(wide[0] <= wide[1], `a question longer than its line breaks within the window in ${language}: ${wide[0]} of ${wide[1]} px`);
      // In a narrow window the triage chip gives way: where it is too long
      // for its line (Swedish's is) it ends in an ellipsis within the line,
      // its whole text its title, never cut off by the line's edge.
      await page.setViewportSize({ width: 760, height: 700 });
      const chips = await until("the triage chips at 760 px", () => page.evaluate(() => {
        const all = [...document.querySelectorAll("#inbox .q-meta .q-triage")].map((c) => {
          const m = c.parentElement.getBoundingClientRect(), b = c.getBoundingClientRect();
          return { text: c.textContent, within: b.left >= m.left - 1 && b.right <= m.right + 1, short: c.scrollWidth > c.clientWidth,
                   ellipsis: getComputedStyle(c).textOverflow === "ellipsis", title: c.title };
        });
        return all.length ? all : null;
      }), 10000);
      for (const c of chips)
        check(c.within && c.ellipsis && c.title === c.text, `the triage chip "${c.text}" ends within its line in ${language}: ${JSON.stringify(c)}`);
      await page.setViewportSize({ width: 1180, height: 860 });
      // The acceptance card names the round and the time it asked, parted
      // as the language parts a list ("، " in Arabic, "、" in Japanese).
      const separator = JSON.parse(readFileSync(join(messages, language, "app.json"), "utf8")).list_separator;
      await page.waitForSelector("#inbox .q-asked-by", { timeout: 20000 });
      const askedBy = await page.$eval("#inbox .q-asked-by", (b) => b.textContent);
      check(askedBy.includes(separator) && (separator === ", " || !askedBy.includes(", ")),
            `the round and its time are parted in ${language}'s way: ${askedBy}`);
      if (language === "ar") await shot(page, "language-ar-questions");
      await screen(app, "sessions", "#sessions");
      problems.Sessions = await englishOnScreen(page, language);
      if (language === "sv") {
        // While the engine cannot run the screen asks again every few
        // seconds (and draws again what changed): the button the person is
        // on keeps the focus.
        await page.focus("#sessions .s-engine-blocked button");
        await answeredAgain(page, "sessions_overview", 2, 30000);
        check(await page.evaluate(() => !!document.activeElement.closest("#sessions .s-engine-blocked")),
              "the focus stays on the sessions screen's button through its polls");
      }
      // The map's answers are read on their own as well, its words apart
      // from the fixture's names and cards; Books is read whole, its
      // commands' answers too (the letter's sending words are read in the
      // books test, the life archive's in the life test).
      await screen(app, "map", "#screen-host > *");
      // The fixture map's name ("The corner shop") is a name.
      const mapName = (await page.evaluate(() => window.__answers || [])).map((a) => a && a.name).find((n) => typeof n === "string") || "";
      problems.Map = await englishOnScreen(page, language, await answered(page), "body", new Set(mapName.toLowerCase().match(/[a-z]+/g) || []));
      const words = await mapWords(page, language);
      check(words && words.length > 8, "the map home answered its words in " + language);
      problems["the map's own words"] = englishIn(words, language);
      // The chrome's period label, once the stepper answered it.
      const [label, period] = await until("the period label in " + language, () => page.evaluate(() => {
        const l = document.getElementById("step-label"), p = document.body.getAttribute("data-period");
        return l && l.textContent && l.textContent !== p ? [l.textContent, p] : null;
      }), 20000);
      problems["the period label"] = MONTHS.filter((m) => label.includes(m)).map((m) => m + " (in: " + label + ")");
      if ((language === "de" || language === "ja") && /^\d{4}-\d{2}$/.test(period)) {
        const month = new Date(Date.UTC(+period.slice(0, 4), +period.slice(5) - 1, 1));
        const own = new Intl.DateTimeFormat(language, { month: "long", year: "numeric", timeZone: "UTC" }).format(month);
        check(label === own, `the period label in ${language} is the month as the language writes it: ${label}`);
      }
      if (language === "de" || language === "ja") await shot(page, "language-" + language + "-map");
      await screen(app, "books", "#books");
      problems.Books = await englishOnScreen(page, language);
      for (const [where, words] of Object.entries(problems)) {
        check(!words.length, `${where} in ${language} shows no English: ` + words.join("; "));
      }
      // The application's own failures reach the person in the table's words:
      // the daemon finder's, and a command whose daemon does not answer.
      const shell = JSON.parse(readFileSync(join(messages, language, "shell.json"), "utf8"));
      const failures = await page.evaluate(async (ownWindow) => {
        const core = window.__FENNICK__.core, real = core.invoke;
        const said = (text) => { core.invoke = () => Promise.reject(text); return window.Page.invoke("letter", {}).then(() => "answered", String); };
        try {
          return [await said("tallyfernd is missing. This installation is damaged \u2014 reinstalling fixes it. Looked in: /opt/t/tallyfernd"),
                  await said("http://127.0.0.1:9/status: Connection Failed: Connection refused"),
                  await said("the daemon refused this"),
                  await said("config.json: Failed to write to temporary file: No space left on device (os error 28)"),
                  await said("the daemon stopped as it started (exit status 1): Error: no vault \u2014 its log is in /l"),
                  await said(ownWindow)];
        } finally { core.invoke = real; }
      }, fixedSentences.areas_workspace_own_window);
      check(failures[0] === shell.error_install_damaged && failures[1] === shell.error_daemon_unreachable,
            `the missing helper and the silent daemon are told in ${language}: ` + failures.slice(0, 2).join(" | "));
      check(failures[2] === "the daemon refused this", "a failure the page does not know is passed on as it is");
      check(failures[3] === shell.error_disk_full,
            `a full disk is told in ${language}, without the system's own words: ` + failures[3]);
      check(failures[4] === shell.error_daemon_failed + "\nthe daemon stopped as it started (exit status 1): Error: no vault \u2014 its log is in /l",
            `a daemon that stopped as it started is told in ${language} above its last words: ` + failures[4]);
      check(failures[5] === shell.areas_workspace_own_window,
            `the window's fixed refusal of a workspace in a vault window is told in ${language}: ` + failures[5]);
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
        // The card's English question keeps its own direction, so its
        // question mark ends the line rather than opening it.
        const question = await page.$eval('#inbox [data-slug="which-bank"] :is(.card-text, .q-summary)', (q) => getComputedStyle(q).direction);
        check(question === "ltr", "an English question inside the Arabic inbox runs left to right: " + question);
        // A name set into an Arabic sentence is held apart from it; a
        // command's own English words in a notice, a field typed into and
        // an English line drawn by the page run by their own letters.
        const [handed, line, field, title] = await page.evaluate(() => {
          window.Page.notice("the daemon refused this.", "warn");
          const made = el("p", null, "Rent and groceries, April.");
          return [tx("shell.areas_handed_to", { name: "Ada Lovelace" }),
                  getComputedStyle(document.querySelector("#notice .notice-line")).direction,
                  el("textarea").dir, made.dir];
        });
        check(handed.includes("\u2068Ada Lovelace\u2069"), "a name inside an Arabic sentence is isolated: " + JSON.stringify(handed));
        check(line === "ltr" && field === "auto" && title === "auto",
              `English words inside the Arabic page keep their own direction: notice ${line}, field ${field}, line ${title}`);
      }
    }
    const troubles = await app.troubles();
    check(!troubles.length, "no page error or security-policy violation: " + troubles.join("; "));
    passed("the page spoke Swedish, German, Japanese and Arabic");
  } finally {
    await app.close();
  }
});
