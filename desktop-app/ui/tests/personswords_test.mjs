// The person's words on the page, in a real browser against the real window
// and daemon. A Russian page under LANG=C, before there is a vault, reads
// the top bar's month and "Close this period" in Russian, a date ending in a
// stop without a second one, and free space rounded so it never contradicts
// the room needed. On a Korean page a close the consent gate refuses is
// told in Korean, and the focus stays on the button pressed by keyboard; so
// is a map's refusal. The consent card's terms links in Korean, Japanese and
// Chinese open the terms' exact addresses. A round's Hebrew and Arabic
// questions that open with the product's name or a path run right to left
// with their words in order, in the open card's heading and in the folded
// rows.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node personswords_test.mjs
import { runPageTest, openApp, chooseLanguage, check, passed, until, shot, join, readFileSync, writeFileSync, existsSync, mkdirSync,
  messages, stub, unstub }
  from "./harness.mjs";

const table = (language, group) => JSON.parse(readFileSync(join(messages, language, group + ".json"), "utf8"));
const noticeText = (page) => page.evaluate(() => document.getElementById("notice").textContent);

await runPageTest(async (browser) => {
  // ---- a German page at 1024x700 over a folder that is not the app's ------------------------
  {
    const app = await openApp(browser, { makeVault: false, locale: "de-DE", viewport: { width: 1024, height: 700 },
                                         before: (home) => { mkdirSync(join(home, "Tallyfern")); writeFileSync(join(home, "Tallyfern", "mine.txt"), "mine\n"); } });
    const { page } = app;
    try {
      const want = table("de", "shell").start_folder_problem.replace("{app}", "Tallyfern");
      await until("the German status of a folder that is not the app's", () => page.evaluate((w) => document.getElementById("status").textContent === w, want), 20000);
      const fits = await page.evaluate(() => { const s = document.getElementById("status"); return { scroll: s.scrollWidth, client: s.clientWidth }; });
      check(fits.scroll <= fits.client, "the German status line fits at 1024x700: " + JSON.stringify(fits));
      await shot(page, "personswords-not-ours-de");
    } finally {
      await app.close();
    }
  }

  // ---- a Russian page, the window under LANG=C, no vault (the folder named is the person's) ---
  {
    const app = await openApp(browser, { locale: "ru-RU", makeVault: false, args: (home) => ["--vault", join(home, "Mine")],
                                         before: (home) => { mkdirSync(join(home, "Mine")); writeFileSync(join(home, "Mine", "mine.txt"), "mine\n"); } });
    const { page } = app;
    try {
      await until("the page in Russian", () => page.evaluate(() => document.documentElement.lang.split("-")[0] === "ru"), 20000);
      const month = await until("the top bar's month from the window", () => page.evaluate(() => {
        const label = document.getElementById("step-label");
        return label.hasAttribute("data-tx") ? null : label.textContent;
      }), 20000);
      check(/[\u0430-\u044f]/.test(month) && !/[A-Za-z]/.test(month), "the top bar's month is Russian: " + month);
      await page.evaluate(() => document.getElementById("close-period").click());
      await page.waitForSelector("body[data-close=refused]", { timeout: 20000 });
      const said = await page.getAttribute("#close-period", "data-said");
      check(said === table("ru", "shell").verify_browser_no_vault, "\"Close this period\" with no vault is told in Russian: " + said);
      // A date that ends in a stop ends the sentence the page fills.
      const dated = await page.evaluate(() => [tx("map.act_last_update", { date: "1 мар. 2025 г." }), tx("map.act_last_update", { date: "1 мар" })]);
      check(dated[0].endsWith(" 1 мар. 2025 г.") && dated[1].endsWith(" 1 мар."), "no doubled full stop after a Russian date: " + dated.join(" | "));
      // A disk short of room: the room needed rounded up, the room free
      // down, so that the two figures never read the same.
      const room = await page.evaluate((cases) => cases.map(([needed, free]) => {
        const said = window.FirstScreen.folderWords({ vault_state: "out_of_space", vault: "/v", space_needed: needed, space_free: free });
        return (said.match(/\d+(?:,\d+)?/g) || []).map((n) => Number(n.replace(",", ".")));
      }), [[67.5e6, 4.2e6], [67.05e6, 67.04e6], [68e6, 67.999e6], [1, 0]]);
      check(JSON.stringify(room) === "[[68,4.2],[68,67],[68,67],[1,0]]", "the room needed and the room free never contradict: " + JSON.stringify(room));
      check((await app.troubles()).length === 0, "no page errors: " + (await app.troubles()).join("; "));
    } finally {
      await app.close();
    }
  }

  // ---- a Korean page and a vault whose person has not consented ------------------------------
  const app = await openApp(browser, { locale: "ko-KR" });
  const { page, invoke } = app;
  try {
    const questions = join(app.vault, "Registry", "me", "questions");
    const consentCard = join(questions, "may-i-work-as-you.md");
    const ko = table("ko", "shell");
    await until("the page in Korean", () => page.evaluate(() => document.documentElement.lang.split("-")[0] === "ko"), 20000);
    const consentWords = ko.refused_consent_pending.replace("{app}", "Tallyfern");

    // Pressed by keyboard: the refusal in Korean, the focus where it was.
    await page.evaluate(() => { document.getElementById("notice").textContent = ""; });
    await page.focus("#close-period");
    await page.keyboard.press("Enter");
    await page.waitForSelector("body[data-close=refused]", { timeout: 40000 });
    const closeSaid = await noticeText(page);
    check(closeSaid === consentWords, "the consent gate's refusal of \"Close this period\" is told in Korean: " + closeSaid);
    await until("the focus back on the button pressed", () => page.evaluate(() => document.activeElement && document.activeElement.id === "close-period"), 10000);
    passed("the focus stays on \"Close this period\", not the page's body");

    // A map's Send refused the same way (the window hands on the daemon's
    // reply whole): the same Korean words.
    const mapSaid = await page.evaluate(() => {
      const core = window.__FENNICK__.core, real = core.invoke;
      core.invoke = () => Promise.reject(JSON.stringify({ error: "Not started: Tallyfern has not been allowed to work as you yet.", ok: false,
        refused: "consent-pending" }));
      const asked = window.Page.call("map_say", { map: "shop", words: "업데이트", about: null });
      core.invoke = real;
      return asked.then(() => "taken", () => document.getElementById("notice").textContent);
    });
    check(mapSaid === consentWords, "a map's refused Send is told in Korean: " + mapSaid);
    await shot(page, "personswords-consent-refused-ko");

    // The consent card, asked in each language in turn: its terms links are
    // the terms' exact addresses.
    const openInbox = async () => {
      await page.click('#screens-nav button[data-screen="start"]');
      await page.evaluate(() => { const old = document.getElementById("inbox"); if (old) old.remove(); });
      await page.click('#screens-nav button[data-screen="inbox"]');
      await page.waitForSelector("#inbox");
    };
    const openCard = async (slug) => {
      await page.waitForSelector(`#inbox [data-slug="${slug}"], #inbox .q-more`, { timeout: 20000 });
      if (!(await page.$(`#inbox [data-slug="${slug}"]`))) await page.click("#inbox .q-more");
      await page.waitForSelector(`#inbox [data-slug="${slug}"]`, { timeout: 20000 });
      if (!(await page.$(`#inbox .q-card[data-slug="${slug}"]`))) await page.click(`#inbox .q-row[data-slug="${slug}"]`);
      await page.waitForSelector(`#inbox .q-card[data-slug="${slug}"]`, { timeout: 20000 });
    };
    const terms = ["https://tallyfern.app/legal/terms", "https://www.anthropic.com/legal/consumer-terms"];
    for (const [language, word] of [["ko", "이용약관"], ["ja", "利用規約"], ["zh", "条款"]]) {
      await chooseLanguage(page, language);
      await until(`the consent card asked in ${language}`, async () => {
        await fetch(`http://127.0.0.1:${app.daemonPort}/consent`);
        return existsSync(consentCard) && readFileSync(consentCard, "utf8").includes(word);
      }, 30000);
      await openInbox();
      await openCard("may-i-work-as-you");
      const links = await until(`the ${language} consent card's links`, async () => {
        const hrefs = await page.$$eval('#inbox .q-card[data-slug="may-i-work-as-you"] [data-href]', (as) => as.map((a) => a.getAttribute("data-href")));
        return hrefs.length >= 2 ? hrefs : null;
      }, 20000);
      check(terms.every((t) => links.includes(t)) && links.every((l) => /^https:\/\/[\x21-\x7e]+$/.test(l) && !/[)\]]$/.test(l)),
            `the ${language} consent card opens the terms' exact addresses: ` + JSON.stringify(links));
      await shot(page, "personswords-consent-" + language);
    }

    // A round's questions opening with the product's name or a path, in
    // Hebrew and Arabic: right to left, the leading part at the right end.
    await chooseLanguage(page, "he");
    const ask = (slug, question, at) => writeFileSync(join(questions, slug + ".md"),
      `---\nentity_type: question\nslug: ${slug}\nquestion: "${question}"\nstatus: open\nkind: judgment\nasked_by: agent\nasked_at: ${at}\n---\n\n${question}\n`);
    const cards = {
      "he-product": ["Tallyfern מצאה חיוב של Lumenfold Pro על סך 12.99 € ב-3 בדצמבר. האם הוא שלך?", "Tallyfern"],
      "ar-product": ["Tallyfern وجدت رسوم Lumenfold Pro بقيمة 12.99 € في 3 ديسمبر. هل هي لك؟", "Tallyfern"],
      "he-path": ["~/Notes/weekly הוא המקום של הסיכום השבועי. להשאיר אותו שם?", "~/Notes/weekly"],
    };
    ask("he-path", cards["he-path"][0], "2026-03-01T08:00:00Z");
    ask("ar-product", cards["ar-product"][0], "2026-03-01T08:01:00Z");
    ask("he-product", cards["he-product"][0], "2026-03-01T08:02:00Z");
    await openInbox();
    // How a summary is drawn: its direction, the part held apart, and
    // whether that part stands to the right of the words after it.
    const drawn = (selector) => page.$eval(selector, (s) => {
      const lead = s.querySelector("bdi");
      const out = { dir: getComputedStyle(s).direction, lead: lead ? lead.textContent : "", leadAtTheRight: false };
      const rest = lead && lead.nextSibling;
      if (rest && rest.nodeType === 3 && rest.nodeValue.length > 2) {
        const range = document.createRange();
        range.setStart(rest, 1);
        range.setEnd(rest, 2);
        out.leadAtTheRight = lead.getBoundingClientRect().left >= range.getBoundingClientRect().right - 1;
      }
      return out;
    });
    for (const open of ["he-product", "ar-product", "he-path"]) {
      await openCard(open);
      for (const [slug, [, lead]] of Object.entries(cards)) {
        const where = slug === open ? `#inbox .q-card[data-slug="${slug}"] .q-summary` : `#inbox .q-row[data-slug="${slug}"] .q-summary`;
        await page.waitForSelector(where, { timeout: 20000 });
        const d = await drawn(where);
        check(d.dir === "rtl" && d.lead === lead && d.leadAtTheRight,
              `${slug} ${slug === open ? "as the open card's heading" : "as a folded row"} runs right to left, "${lead}" first: ` + JSON.stringify(d));
      }
    }
    await shot(page, "personswords-rtl-cards");

    // The running sessions' rows and empty line, the command's fixed
    // English, in the person's words: Turkish here.
    await chooseLanguage(page, "tr");
    const tr = JSON.parse(readFileSync(join(messages, "tr", "sessions.json"), "utf8"));
    const overview = (rows) => ({ ok: true, what: rows.length ? "running" : "idle", now: 1767400000, rows,
      empty: "Nothing is running right now.", engine: { can_run: true } });
    const row = (name, title, detail) => ({ name, title, detail, state: "working", kind: "session" });
    await stub(page, { sessions_overview: overview([
      row("tf-yours-v1-1767399990", "A session you started", "just started"),
      row("tf-yours-v1-5", "A session you started", "started at an unknown time"),
      row("tf-dreamer-daily-v1-1767396400", "It hasn't said which period yet", "daily · about an hour ago"),
      row("tf-dreamer-weekly-v1-1767000000", "2026-W52", "weekly · 4 days ago"),
      row("tf-dreamer-monthly-v1-1767399000", "2026-12", "monthly · 16 min ago"),
    ]) });
    await page.click("#sessions-button");
    await page.waitForSelector("#sessions .s-row");
    const shown = await page.$$eval("#sessions .s-row", (rows) => rows.map((r) =>
      [r.querySelector(".s-title").textContent, r.querySelector(".s-detail").textContent]));
    const wanted = [
      [tr.row_title_you_started, tr.elapsed_just_started], [tr.row_title_you_started, tr.age_unknown],
      [tr.row_title_no_period, "daily · " + tr.age_about_an_hour], ["2026-W52", "weekly · " + tr.age_days_ago_other.replace("{count}", "4")],
      ["2026-12", "monthly · " + tr.step_minutes_ago_other.replace("{count}", "16")],
    ];
    check(JSON.stringify(shown) === JSON.stringify(wanted), "the running sessions' rows in Turkish: " + JSON.stringify(shown));
    // Left open, the screen's ages move on by themselves ("just started"
    // never stays for minutes).
    await stub(page, { sessions_overview: overview([row("tf-yours-v1-1767399990", "A session you started", "5 min ago")]) });
    const aged = await until("the row's age to move on", () => page.$eval("#sessions .s-row .s-detail", (d) => d.textContent)
      .then((t) => (t !== tr.elapsed_just_started ? t : null), () => null), 60000);
    check(aged === tr.step_minutes_ago_other.replace("{count}", "5"), "the age moved on while the screen stayed open: " + aged);
    await stub(page, { sessions_overview: overview([]) });
    await page.evaluate(() => window.Page.openScreen("inbox"));
    await page.click("#sessions-button");
    const empty = await until("the empty line", () => page.$eval("#sessions", (s) => { const e = s.querySelector(".s-empty"); return e && e.textContent; }));
    check(empty === tr.nothing_title, "nothing running, in Turkish: " + empty);
    await unstub(page);
    check((await app.troubles()).length === 0, "no page errors: " + (await app.troubles()).join("; "));
  } finally {
    await app.close();
  }
});
