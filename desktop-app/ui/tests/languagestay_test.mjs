// Continue on the language step stays under the pointer that pressed it:
// the setup screen is drawn again in the language chosen (Vietnamese reads
// longer than English), and the step is kept where it stood in the window.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node languagestay_test.mjs
import { runPageTest, openApp, check, passed, until, pageQuiet, shot } from "./harness.mjs";

await runPageTest(async (browser) => {
  const app = await openApp(browser, { viewport: { width: 800, height: 600 } });
  const { page } = app;
  try {
    for (const language of ["vi", "de", "en"]) {
      await page.evaluate(() => window.Page.openScreen("setup"));
      const go = page.locator("#language-step button.primary");
      await go.waitFor({ timeout: 30000 });
      await pageQuiet(page);
      await page.selectOption("#language-step select[name=language]", language);
      await go.scrollIntoViewIfNeeded();
      const before = (await go.boundingBox()).y;
      await go.click();
      await until("the page in " + language, () => page.evaluate((l) => document.documentElement.lang.split("-")[0] === l, language), 30000);
      await pageQuiet(page);
      const after = (await page.locator("#language-step button.primary").boundingBox()).y;
      check(Math.abs(after - before) <= 2, `Continue stayed under the pointer choosing ${language}: ${before} then ${after}`);
      await shot(page, "language-stay-" + language);
    }
    passed("Continue stays where it was pressed whatever the language's length");
  } finally {
    await app.close();
  }
});
