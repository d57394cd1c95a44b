// The review screen opening what the person types, in a real browser against
// the real program and daemon, in German: a path in the vault opens its
// draft whatever folder the program runs in; a file that is not there, is no
// draft, or leads out of the vault is told in German words alone, and a draft
// whose file goes while it is on show is told gone.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node review_test.mjs
import { symlinkSync, rmSync } from "node:fs";
import { openApp, runPageTest, check, until, shot, pageQuiet, chooseLanguage, englishOnScreen,
         readFileSync, writeFileSync, mkdirSync, join, messages } from "./harness.mjs";

await runPageTest(async (browser) => {
  const app = await openApp(browser);
  const { page } = app;
  try {
    const de = JSON.parse(readFileSync(join(messages, "de", "shell.json"), "utf8"));
    const drafts = join(app.vault, "Notes", "drafts");
    mkdirSync(drafts, { recursive: true });
    writeFileSync(join(drafts, "echt.md"), "# Echt\n\nEin Entwurf zum Prüfen.\n");
    const outside = join(app.root, "draussen.md");
    writeFileSync(outside, "# geheim\n");
    symlinkSync(outside, join(drafts, "link.md"));

    await chooseLanguage(page, "de");
    await page.evaluate(() => window.Page.openScreen("review"));
    await page.waitForSelector("#review-screen .review-open input");
    const open = async (path) => {
      await page.fill("#review-screen .review-open input", path);
      await page.click("#review-screen .review-open button");
    };
    const told = (expected) => until("the review screen to say: " + expected, async () =>
      (await page.$eval("#review-screen", (s) => (s.querySelector(".review-gone") || {}).textContent || "")) === expected, 20000);

    // What the person typed, as the field's placeholder invites: a path in the vault.
    await open("Notes/drafts/echt.md");
    await page.waitForSelector("#review-screen[data-drawn] iframe");
    const text = await page.frameLocator("#review-screen iframe").locator("article").textContent();
    check(text.includes("Ein Entwurf zum Prüfen."), "a path in the vault opens its draft: " + text);

    // Failures, each in German words alone, naming the path as typed.
    const path = (key, p) => de[key].split("{path}").join(p);
    for (const [typed, key] of [["Notes/drafts/fehlt.md", "review_draft_missing"],
                                ["../../../../etc/passwd", "review_draft_not_markdown"],
                                [join(drafts, "link.md"), "review_draft_outside"],
                                ["Notes/drafts/link.md", "review_draft_outside"]]) {
      await open(typed);
      await told(path(key, typed));
      await pageQuiet(page);
      const english = await englishOnScreen(page, "de", new Set(), "#review-screen");
      check(!english.length, `${typed} is told in German alone (${key}): ` + english.join("; "));
    }
    await shot(page, "review-refused-de");

    // A draft on show whose file goes is gone, not "not there".
    await open("Notes/drafts/echt.md");
    await page.waitForSelector("#review-screen .review-host iframe");
    rmSync(join(drafts, "echt.md"));
    await told(path("review_draft_gone", "Notes/drafts/echt.md"));
    check(!(await englishOnScreen(page, "de", new Set(), "#review-screen")).length, "the gone draft is told in German alone");

    const troubles = await app.troubles();
    check(troubles.length === 0, "no page error and no security-policy violation: " + JSON.stringify(troubles));
  } finally {
    await app.close();
  }
});
