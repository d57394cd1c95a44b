// The served page speaks the browser's language whatever the program's own:
// started with no LANG and opened in a French browser, no language chosen,
// the Questions screen's entry (its answer box's placeholder and its Send
// button, which the inbox command writes without being told the page's
// language) is in French as the page around it is; started in French and
// opened in a German browser, it is in German; so is the account screen,
// which the page asks for in its own language.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node servedlanguage_test.mjs
import { runPageTest, openApp, check, until, shot, join, readFileSync, writeFileSync, mkdirSync, messages } from "./harness.mjs";

const shell = (language) => JSON.parse(readFileSync(join(messages, language, "shell.json"), "utf8"));
const placeholders = (table) => Object.entries(table).filter(([key]) => key.startsWith("answer_placeholder_")).map(([, text]) => text);

await runPageTest(async (browser) => {
  const cases = [
    { what: "no LANG, a French browser", env: { LANG: undefined, LC_ALL: undefined, LC_MESSAGES: undefined }, locale: "fr-FR", language: "fr" },
    { what: "LANG French, a German browser", env: { LANG: "fr_FR.UTF-8" }, locale: "de-DE", language: "de" },
  ];
  for (const c of cases) {
    const app = await openApp(browser, { locale: c.locale, env: c.env });
    const { page } = app;
    try {
      const words = shell(c.language), english = shell("en");
      check(await page.evaluate(() => document.documentElement.lang) === c.locale, `${c.what}: the page asks its words in ${c.locale}`);
      const questions = join(app.vault, "Registry", "me", "questions");
      mkdirSync(questions, { recursive: true });
      writeFileSync(join(questions, "which-bank.md"),
        "---\nentity_type: question\nslug: which-bank\nquestion: \"Which account pays the rent?\"\nstatus: open\nkind: judgment\n" +
        "asked_at: 2030-01-01T10:00:00Z\nasked_by: librarian\n---\n\nTwo.\n");
      await page.click('#screens-nav button[data-screen="inbox"]');
      const entry = '#inbox [data-slug="which-bank"]';
      await page.waitForSelector(entry, { timeout: 60000 });
      await page.click(entry);
      const [placeholder, send] = await until("the card's answer box", () => page.evaluate((entry) => {
        const box = document.querySelector(entry + " textarea.answer-box") || document.querySelector("#inbox textarea.answer-box");
        const button = document.querySelector("#inbox .q-send");
        return box && button ? [box.placeholder, button.textContent.trim()] : null;
      }, entry));
      await shot(page, "servedlanguage-" + c.language);
      check(placeholders(words).includes(placeholder) && !placeholders(english).includes(placeholder),
            `${c.what}: the answer box's placeholder is in ${c.language}: ${placeholder}`);
      check(send === words.card_send, `${c.what}: the Send button reads ${words.card_send}: ${send}`);
      // The page's own word around it, for the same language.
      const nav = await page.$eval('#screens-nav button[data-screen="inbox"]', (b) => b.textContent.trim());
      check(nav === words.tab_questions, `${c.what}: the Questions tab reads ${words.tab_questions}: ${nav}`);
      // The account screen is asked for in the page's language too, no
      // language being chosen.
      await page.click("#account-button");
      const title = await until("the account screen", () => page.evaluate(() => {
        const head = document.querySelector("#account .screen-head h1");
        return head ? head.textContent.trim() : null;
      }));
      check(title === words.account_title && title !== english.account_title,
            `${c.what}: the account screen's title reads ${words.account_title}: ${title}`);
      const troubles = await app.troubles();
      check(!troubles.length, `${c.what}: no page error or security-policy violation: ` + troubles.join("; "));
    } finally {
      await app.close();
    }
  }
});
