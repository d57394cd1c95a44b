// Counted words and the listen window without a microphone, in Russian and
// Arabic, as a person meets them: the line of new questions reads as the
// language's own table gives it for 2 and 5 (its "few", "many" or "two"
// form, not the English "other"); a listen request the daemon holds, shown
// in a listen window with no microphone, is cancelled at once with the
// microphone's reason, and the window ends with Done or by itself.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node words_test.mjs
import { existsSync } from "node:fs";
import { runPageTest, openApp, chooseLanguage, check, passed, until, shot, join, readFileSync, writeFileSync, mkdirSync, messages }
  from "./harness.mjs";

const table = (language, group) => JSON.parse(readFileSync(join(messages, language, group + ".json"), "utf8"));
// The language's plural category of a count, by the rules its table is
// written to (the tables' README).
function category(language, n) {
  const m10 = n % 10, m100 = n % 100;
  if (language === "ar") return n === 0 ? "zero" : n === 1 ? "one" : n === 2 ? "two" : m100 >= 3 && m100 <= 10 ? "few" : m100 >= 11 ? "many" : "other";
  if (language === "ru") return m10 === 1 && m100 !== 11 ? "one" : m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14) ? "few" : "many";
  throw new Error("no rule for " + language);
}

await runPageTest(async (browser) => {
  for (const language of ["ru", "ar"]) {
    const app = await openApp(browser, { viewport: { width: 1180, height: 860 } });
    const { page } = app;
    try {
      await chooseLanguage(page, language);
      const shell = table(language, "shell");

      // ---- the line of new questions, for 2 and then 5 ----------------------
      const questions = join(app.vault, "Registry", "me", "questions");
      mkdirSync(questions, { recursive: true });
      const card = (n) => writeFileSync(join(questions, `arrived-${n}.md`), `---\nentity_type: question\nslug: arrived-${n}\nquestion: "Q${n}?"\n` +
        `status: open\nkind: judgment\nasked_by: agent\nasked_at: 2026-03-0${n}T00:00:00Z\n---\n\nQ${n}?\n`);
      // The daemon's own consent card comes once it has started: the count
      // of new questions is of the cards written here, so it is on the
      // screen before the first of them.
      await until("the daemon's consent card", () => existsSync(join(questions, "may-i-work-as-you.md")), 60000);
      card(0);
      await page.click('#screens-nav button[data-screen="inbox"]');
      await page.waitForSelector('#inbox [data-slug="arrived-0"]', { timeout: 60000 });
      await page.waitForSelector('#inbox [data-slug="may-i-work-as-you"]', { timeout: 60000 });
      let written = 1;
      for (const count of [2, 5]) {
        for (; written <= count; written++) card(written);
        const digits = await page.evaluate((n) => new Intl.NumberFormat(document.documentElement.lang).format(n), count);
        const wanted = shell["inbox_new_questions_" + category(language, count)].replace("{count}", digits);
        const line = await until(`the line of ${count} new questions`, async () => {
          const t = await page.textContent("#inbox .q-new").catch(() => null);
          return t && t.replace(/[\u2068\u2069]/g, "") === wanted ? t : null;
        }, 60000).catch(async () => page.textContent("#inbox .q-new").catch(() => "(none)"));
        check(line.replace(/[\u2068\u2069]/g, "") === wanted, `${language}: ${count} new questions read "${wanted}": ${line}`);
        await shot(page, `new-questions-${count}-${language}`);
      }

      // ---- the listen window with no microphone -----------------------------
      const daemon = `http://127.0.0.1:${app.daemonPort}`;
      const asked = await (await fetch(daemon + "/listen", { method: "POST", headers: { "content-type": "application/json" },
        body: JSON.stringify({ keep: true, language: null, max_minutes: null, prompt: "Which trip?", session: "/tmp/s/Vault" }) })).json();
      check(asked.ok && asked.request && asked.request.id, "the daemon holds a listen request: " + JSON.stringify(asked));
      const id = asked.request.id;
      const listen = page;
      await listen.goto(page.url().replace(/\/[^/]*$/, "/listen.html"));
      await listen.waitForSelector("#listen-view[data-stage=mic-failed]", { timeout: 30000 }).catch(async (e) => {
        console.error(listen.url(), await listen.evaluate(() => document.body.outerHTML.slice(0, 2000)));
        throw e;
      });
      // Read at once: the window says why only for a moment.
      const [status, withDone] = await listen.evaluate(() => [document.getElementById("listen-status").textContent,
        !!document.getElementById("listen-done")]);
      const failedAt = Date.now();
      const request = await until("the request cancelled with the microphone's reason", async () => {
        const r = (await (await fetch(`${daemon}/listen/${encodeURIComponent(id)}`)).json()).request;
        return r && r.state === "cancelled" ? r : null;
      }, 30000);
      const took = Date.now() - failedAt;
      const report = await listen.evaluate(() => window.__FENNICK__.core.invoke("microphone_report", { getusermediaError: "NotFoundError" }));
      check(took < 3000 && typeof request.reason === "string" && request.reason.length > 0 && request.reason !== "the person cancelled" &&
            !/recording panel/.test(request.reason),
            `${language}: the asker learns within 3 s why nothing is recorded (${took} ms): "${request.reason}"; the report says "${report && report.message}"`);
      const failed = shell.listen_mic_failed.split("{error}")[0];
      check(status.startsWith(failed), `${language}: the window says the microphone did not start: ` + status);
      await shot(listen, `listen-no-microphone-${language}`);
      // The window stays up saying why for a moment: Done ends it at once
      // (Russian); left alone it closes by itself, its request being over
      // (Arabic).
      check(withDone, `${language}: the window stays up with its Done`);
      const pressed = Date.now();
      if (language === "ru") await listen.evaluate(() => { const done = document.getElementById("listen-done"); if (done) done.click(); });
      await until("the request ended on the window's side", async () =>
        (await listen.evaluate(() => window.__FENNICK__.core.invoke("listen_current", {}))) === null,
      language === "ru" ? 3000 : 30000);
      await listen.waitForSelector("#listen-view[data-stage=idle]", { timeout: 3000 });
      passed(`${language}: ${language === "ru" ? "Done ended" : "its end closed"} the window in ${Date.now() - pressed} ms`);
      await shot(listen, `listen-done-${language}`);
    } finally {
      await app.close();
    }
  }
});
