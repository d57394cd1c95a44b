// A language stored from outside the window (the terminal's tool writes the
// settings' `locale`) while the page is open: the page's chrome, its tab
// row, the screen on show and the setup screen's language step follow it,
// and the step's Continue never writes the choice it showed before back
// over the stored one.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node storedlanguage_test.mjs
import { runPageTest, openApp, check, passed, until, shot, join, readFileSync, writeFileSync, mkdirSync, messages } from "./harness.mjs";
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
      "---\nslug: which-bank\nquestion: \"Which account pays the rent?\"\nstatus: open\nkind: judgment\n" +
      "asked_at: 2030-01-01T10:00:00Z\nasked_by: librarian\n---\n\nTwo.\n");
    await page.click('#screens-nav button[data-screen="inbox"]');
    await page.waitForSelector('#inbox [data-slug="which-bank"]', { timeout: 60000 });
    await speaks("the Questions screen in French", "fr", { inbox: table("fr", "shell").inbox_title });

    // Russian stored from outside: the chrome, the tabs and the screen on show.
    store("ru|RU");
    await speaks("the chrome and Questions in Russian", "ru", { inbox: table("ru", "shell").inbox_title });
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
