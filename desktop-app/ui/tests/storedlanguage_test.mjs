// A language stored from outside the window (the terminal's tool writes the
// settings' `locale`) while the page is open: the page's chrome, its tab
// row, the screen on show and the setup screen's language step follow it,
// and the step's Continue never writes the choice it showed before back
// over the stored one. The daemon's consent card on the Questions screen
// is in the new language from the screen's first drawing in it, however
// late the daemon answers the window's consent call that asks it again.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node storedlanguage_test.mjs
import { runPageTest, openApp, check, passed, until, shot, join, readFileSync, writeFileSync, mkdirSync, existsSync, messages,
         pageQuiet } from "./harness.mjs";
import { renameSync } from "node:fs";

const table = (language, group) => JSON.parse(readFileSync(join(messages, language, group + ".json"), "utf8"));

await runPageTest(async (browser) => {
  const app = await openApp(browser, { locale: "fr-FR" });
  const { page, vault } = app;
  try {
    const config = join(vault, ".tallyfern", "config.json");
    // As another writer of the settings does: the whole file replaced.
    const store = (locale) => {
      const settings = JSON.parse(readFileSync(config, "utf8"));
      settings.locale = locale;
      writeFileSync(config + ".new", JSON.stringify(settings, null, 2));
      renameSync(config + ".new", config);
    };
    const stored = () => JSON.parse(readFileSync(config, "utf8")).locale;
    // What the page shows of the words that every screen shares, and of the
    // screen on show.
    const shown = () => page.evaluate(() => {
      const text = (selector) => { const n = document.querySelector(selector); return n ? n.textContent.trim() : null; };
      const select = (name) => { const s = document.querySelector(`#language-step select[name=${name}]`); return s ? s.value : null; };
      return { lang: document.documentElement.lang, tab: text('#screens-nav button[data-screen="inbox"]'),
               close: text("#close-period"), sessions: text("#sessions-button"), inbox: text("#inbox .screen-head h1"),
               step: text("#language-step h2"), language: select("language"), region: select("region") };
    });
    const speaks = async (what, language, extra) => {
      const shell = table(language, "shell");
      const want = { tab: shell.tab_questions, close: shell.close_period, sessions: shell.sessions_title, ...extra };
      let last = null;
      const got = await until(what, async () => {
        last = await shown();
        return last.lang.split("-")[0] === language && Object.entries(want).every(([k, v]) => last[k] === v) ? last : null;
      }, 30000).catch((error) => { console.error("shown: " + JSON.stringify(last)); throw error; });
      passed(`${what}: ${JSON.stringify(got)}`);
    };

    // The Questions screen on show, with a card, in the browser's French.
    const questions = join(vault, "Registry", "me", "questions");
    mkdirSync(questions, { recursive: true });
    writeFileSync(join(questions, "which-bank.md"),
      "---\nentity_type: question\nslug: which-bank\nquestion: \"Which account pays the rent?\"\nstatus: open\nkind: judgment\n" +
      "asked_at: 2030-01-01T10:00:00Z\nasked_by: librarian\n---\n\nTwo.\n");
    // The daemon's consent card too, asked in English (no language stored).
    const consentFile = join(questions, "may-i-work-as-you.md");
    const consentQuestion = () => {
      const q = existsSync(consentFile) ? /\nquestion: (.*)\n/.exec(readFileSync(consentFile, "utf8")) : null;
      return q ? (q[1].startsWith('"') ? JSON.parse(q[1]) : q[1]) : null;
    };
    const english = await until("the daemon's consent card", consentQuestion, 60000);
    await page.click('#screens-nav button[data-screen="inbox"]');
    await page.waitForSelector('#inbox [data-slug="which-bank"]', { timeout: 60000 });
    await page.waitForSelector('#inbox [data-slug="may-i-work-as-you"]', { timeout: 60000 });
    await speaks("the Questions screen in French", "fr", { inbox: table("fr", "shell").inbox_title });

    // Russian stored from outside, the window's consent calls held until
    // the page, speaking Russian, is quiet: every drawing of Questions in
    // Russian is noted with the consent card's words as it shows them.
    const russianTitle = table("ru", "shell").inbox_title;
    await page.evaluate((title) => {
      const core = window.__FENNICK__.core, real = core.invoke;
      window.__consentHeld = 0;
      window.__consentGate = new Promise((open) => { window.__openConsent = open; });
      core.invoke = (name, args) => {
        if (name !== "consent_banner") return real(name, args);
        window.__consentHeld++;
        return window.__consentGate.then(() => real(name, args));
      };
      window.__drawnInRussian = [];
      new MutationObserver(() => {
        const head = document.querySelector("#inbox .screen-head h1"), card = document.querySelector('#inbox [data-slug="may-i-work-as-you"]');
        if (head && head.textContent.trim() === title && card) window.__drawnInRussian.push(card.textContent);
      }).observe(document.getElementById("screen-host"), { subtree: true, childList: true, characterData: true });
    }, russianTitle);
    store("ru|RU");
    await until("the page's words in Russian", () => page.evaluate(() => document.documentElement.lang.startsWith("ru")));
    await until("a consent call held", () => page.evaluate(() => window.__consentHeld > 0));
    await pageQuiet(page);
    await page.evaluate(() => window.__openConsent());
    await speaks("the chrome and Questions in Russian", "ru", { inbox: russianTitle });
    const russian = await until("the consent card asked again in Russian", () => { const q = consentQuestion(); return q !== english && q; });
    await page.waitForFunction((q) => (document.querySelector('#inbox [data-slug="may-i-work-as-you"]') || {}).textContent?.includes(q),
                               russian, { timeout: 30000 });
    const drawn = await page.evaluate(() => window.__drawnInRussian);
    check(drawn.length > 0 && drawn.every((t) => !t.includes(english)),
          "Questions is never drawn in Russian with the consent card in English: " +
          JSON.stringify(drawn.filter((t) => t.includes(english)).slice(0, 1)));
    await shot(page, "storedlanguage-ru-questions");

    // The language step shows the stored choice, in its language.
    await page.click('#screens-nav button[data-screen="setup"]');
    await speaks("the language step showing Russian", "ru",
                 { step: table("ru", "app").language_step_title, language: "ru", region: "RU" });
    // And follows a choice stored while it is on show.
    store("ko|KR");
    await speaks("the language step showing Korean", "ko",
                 { step: table("ko", "app").language_step_title, language: "ko", region: "KR" });

    // Continue pressed as a choice is stored elsewhere, with no pick of the
    // person's: the stored choice stays, and the step comes to show it.
    store("fr|FR");
    await page.click("#language-step button.primary");
    await speaks("the language step showing French", "fr",
                 { step: table("fr", "app").language_step_title, language: "fr", region: "FR" });
    check(stored() === "fr|FR", "the step did not write its old choice back: " + stored());
    await shot(page, "storedlanguage-fr-setup");

    const troubles = await app.troubles();
    check(!troubles.length, "no page error or security-policy violation: " + troubles.join("; "));
  } finally {
    await app.close();
  }
});
