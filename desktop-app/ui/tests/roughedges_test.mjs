// The window's rough edges, in the languages that show them: a check's
// verdict follows the language the person chose after it answered
// (Arabic) and a failed check is offered again, card ages tick, Done with
// no microphone ends with the listen window's failure text, the made-up household's failure says it needs
// the internet, and a folder that cannot be the vault is named in the
// person's language with its path held apart (Hebrew).
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node roughedges_test.mjs
import { runPageTest, openApp, editionProgram, freePort, start, stopChild, fennick, check, until, shot, join, readFileSync, writeFileSync, mkdirSync, messages,
         pageTimersPast } from "./harness.mjs";

const table = (language, group) => JSON.parse(readFileSync(join(messages, language, group + ".json"), "utf8"));

await runPageTest(async (browser) => {
  // The browser check fails (its download of Node.js is refused) in
  // English; the person then chooses Arabic, and the verdict is Arabic.
  {
    const app = await openApp(browser);
    const { page } = app;
    try {
      await page.evaluate(() => window.Page.openScreen("setup"));
      await page.waitForSelector("#screen-host[data-checks=done]", { timeout: 120000 });
      const verdict = '#setup-checks li[data-check="browser"] .verdict';
      const english = table("en", "shell").verify_browser_node_download_failed;
      await until("the browser check's English verdict", async () => (await page.textContent(verdict).catch(() => null)) === english, 30000);
      await page.waitForSelector("#language-step select[name=language]", { timeout: 30000 });
      await page.selectOption("#language-step select[name=language]", "ar");
      await page.click("#language-step button.primary");
      const arabic = table("ar", "shell").verify_browser_node_download_failed;
      const shown = await until("the verdict in Arabic", async () => {
        const t = await page.textContent(verdict).catch(() => null);
        return t === arabic ? t : null;
      }, 30000);
      check(shown === arabic && (await page.getAttribute("html", "dir")) === "rtl",
            "the browser check's verdict is shown from the Arabic table once Arabic is chosen: " + shown);
      await shot(page, "setup-verdict-arabic");

      // With the checks ended and the browser's failed, the hand-over says
      // what has to pass, and the failed row offers to try again. A press
      // (a second one at once is refused) runs the check that did not pass
      // once more, the screen says the checks run meanwhile, and it follows
      // their new verdict.
      const words = table("ar", "firstrun");
      const setupNow = () => page.evaluate(() => {
        const hand = document.getElementById("setup-handover");
        return { label: hand && hand.textContent, enabled: !!hand && !hand.disabled,
                 hints: [...document.querySelectorAll(".setup-foot .hint")].map((x) => x.textContent),
                 again: [...document.querySelectorAll("#setup-checks .check-again")].map((b) =>
                   b.closest("li").getAttribute("data-check") + ": " + b.textContent + (b.disabled ? " (disabled)" : "")),
                 browser: document.querySelector('#setup-checks li[data-check="browser"]').className };
      });
      const failedScreen = await until("the hand-over after the failed check", async () => {
        const now = await setupNow();
        return now.label === words.handover_browser_must_pass ? now : null;
      }, 30000);
      check(!failedScreen.enabled && failedScreen.hints.includes(words.handover_browser_failed_caveat.replaceAll("Mac", "PC")) &&
            JSON.stringify(failedScreen.again) === JSON.stringify(["browser: " + words.check_try_again]),
            "a failed browser check: the hand-over waits on it with its caveat, and only its row offers to try again: " +
            JSON.stringify(failedScreen));
      await page.evaluate(() => {
        const core = window.__FENNICK__.core;
        window.__heldChecks = [];
        window.__realInvoke = core.invoke;
        core.invoke = (name, args) => name !== "verify_check" ? window.__realInvoke(name, args)
          : new Promise((answer) => window.__heldChecks.push({ kind: args.kind, answer }));
        const again = document.querySelector("#setup-checks .check-again");
        again.click();
        again.click();
      });
      const running = await until("the browser check run again", async () => {
        const now = await setupNow();
        return now.browser.includes("running") ? now : null;
      }, 30000);
      check(running.label === words.gate_waiting_checks && !running.enabled && running.again.length === 0,
            "while the check runs again the hand-over says the checks run: " + JSON.stringify(running));
      await page.evaluate(() => window.__heldChecks[0].answer({ ok: true, skipped: false, message: null, reached_daemon: true }));
      const passedScreen = await until("the screen after the check passed", async () => {
        const now = await setupNow();
        return now.browser.includes("passed") && now.label === words.handover_all_set_start ? now : null;
      }, 30000);
      const asked = await page.evaluate(() => window.__heldChecks.map((c) => c.kind));
      check(passedScreen.enabled && passedScreen.again.length === 0 && JSON.stringify(asked) === JSON.stringify(["browser"]) &&
            (await page.getAttribute("#screen-host", "data-checks")) === "done",
            "the press ran the browser check once, and the screen follows its pass: " + JSON.stringify([asked, passedScreen]));
      await page.evaluate(() => { window.__FENNICK__.core.invoke = window.__realInvoke; });


      // A card's age goes on ticking while the inbox shows it.
      const questions = join(app.vault, "Registry", "me", "questions");
      mkdirSync(questions, { recursive: true });
      writeFileSync(join(questions, "fresh-card.md"), "---\nentity_type: question\nslug: fresh-card\nquestion: Is this the rent?\nstatus: open\n" +
        "kind: judgment\nasked_by: agent\nasked_at: " + new Date().toISOString() + "\n---\n\nFrom the shared account.\n");
      await page.click('#screens-nav button[data-screen="inbox"]');
      const age = '#inbox [data-slug="fresh-card"] .q-age';
      await page.waitForSelector(age, { timeout: 60000 });
      const first = await until("the card's first age", async () => (await page.textContent(age)) || null, 20000);
      const later = await until("the card's age to move on", async () => {
        const t = await page.textContent(age).catch(() => null);
        return t && t !== first ? t : null;
      }, 30000);
      check(later !== first, "the card's age ticks: " + first + " \u2192 " + later);
      // Past its first minute an age is drawn at most once a minute; one
      // far out of sight is not drawn at all until it comes near.
      await page.evaluate(() => {
        const node = document.body.appendChild(document.createElement("span"));
        node.style.cssText = "position: fixed; top: 0; left: 0";
        const far = document.body.appendChild(document.createElement("span"));
        far.style.cssText = "position: absolute; left: 0; top: " + (window.innerHeight * 5) + "px";
        const ages = window.__ages = { node, far, secs: [], farSecs: [] };
        tickAge(node, Date.now() - 58500, (s) => ages.secs.push(s));
        tickAge(far, Date.now() - 30000, (s) => ages.farSecs.push(s));
      });
      // Past its minute, then two ticks of the page's second more.
      await until("the age past its first minute", () => page.evaluate(() => window.__ages.secs.some((s) => s >= 60)), 30000);
      await pageTimersPast(page, 2000);
      const unseen = await page.evaluate(() => { window.__ages.far.style.top = "0px"; return window.__ages.farSecs.length; });
      await until("the far age drawn once near", () => page.evaluate(() => window.__ages.farSecs.length > 0), 30000);
      const draws = await page.evaluate((unseen) => {
        const ages = window.__ages;
        ages.node.remove();
        ages.far.remove();
        return { secs: ages.secs, unseen, near: ages.farSecs.length };
      }, unseen);
      check(draws.secs.length >= 2 && draws.secs.length <= 3 && draws.secs[0] === 58 && draws.secs.filter((s) => s >= 60).length === 1,
            "an age ticks each second in its first minute, then waits a minute: " + draws.secs.join(","));
      check(draws.unseen === 0 && draws.near >= 1, "an age out of sight waits to be drawn until it comes near: " + JSON.stringify(draws));

      // An age whose node leaves the page is let go, whether it goes itself
      // or with an element around it; one whose words are drawn anew stays.
      // While nothing leaves the page, the ages kept are not walked again.
      await page.evaluate(() => {
        const made = (into) => {
          const node = into.appendChild(document.createElement("span"));
          node.style.cssText = "position: fixed; top: 0; left: 0";
          return node;
        };
        const box = document.body.appendChild(document.createElement("div"));
        const ages = window.__letGo = { box, inBox: made(box), alone: made(document.body), stays: made(document.body) };
        for (const node of [ages.inBox, ages.alone, ages.stays]) tickAge(node, Date.now(), (s) => { node.textContent = String(s); });
      });
      const onShow = (name) => page.evaluate((name) => agesOnShow.some((e) => e.node === window.__letGo[name]), name);
      const seen = () => page.evaluate(() => ["inBox", "alone", "stays"].every((name) => agesOnShow.some((e) => e.node === window.__letGo[name] && e.seen)));
      await until("the three ages seen in the page", seen, 30000);
      await page.evaluate(() => { window.__letGo.box.remove(); window.__letGo.alone.remove(); });
      await until("the ages that left the page let go", async () => !(await onShow("inBox")) && !(await onShow("alone")), 30000);
      const walks = await page.evaluate(async () => {
        let walked = 0;
        const kept = agesOnShow;
        kept.filter = function (...args) { ++walked; return Array.prototype.filter.apply(this, args); };
        const from = agesTicks;
        while (agesTicks < from + 11) await new Promise((done) => setTimeout(done, 200));
        return { walked, drawn: window.__letGo.stays.textContent, same: agesOnShow === kept };
      });
      check(await onShow("stays") && walks.walked === 0 && walks.same && Number(walks.drawn) >= 10,
            "the ages kept are not walked again while nothing leaves the page: " + JSON.stringify(walks));
      await page.evaluate(() => window.__letGo.stays.remove());
      await until("the last age let go once it left", async () => !(await onShow("stays")), 30000);

      // A second vault opened beside this one takes the language chosen
      // here: its own settings say so, for its daemon too.
      {
        const stored = () => JSON.parse(readFileSync(join(app.vault, ".tallyfern", "config.json"), "utf8")).locale;
        await until("Arabic stored", () => String(stored()).startsWith("ar"), 20000);
        const second = join(app.root, "Second vault");
        const other = start(fennick, ["--serve", "--vault", second], "second vault", app.env);
        const line = await until("the second vault's serving line", () => other.out.match(/^Serving the page at (http:\S+)\n/m), 30000);
        const tab = await app.context.newPage();
        await tab.goto(line[1]);
        await tab.waitForSelector("body[data-ready=true]", { timeout: 30000 });
        await tab.evaluate(() => window.__FENNICK__.core.invoke("create_vault", {}));
        const made = JSON.parse(readFileSync(join(second, ".tallyfern", "config.json"), "utf8")).locale;
        check(made === stored(), "a second vault takes the language chosen in the first: " + made);
        await tab.evaluate(() => window.__FENNICK__.core.invoke("quit_app", {})).catch(() => {});
        await stopChild(other);
        await tab.close();
      }

      // The listen window with a microphone that never answers: Done ends
      // with the window's failure text, in Arabic.
      {
        const listen = page;
        await listen.goto(page.url().replace(/\/[^/]*$/, "/listen.html"));
        await listen.waitForFunction(() => window.__FENNICK__ && window.__FENNICK__.core, null, { timeout: 30000 });
        await listen.evaluate(() => {
          navigator.mediaDevices.getUserMedia = () => new Promise(() => {});
          const core = window.__FENNICK__.core, real = core.invoke;
          core.invoke = (name, args) => name === "listen_current"
            ? Promise.resolve({ id: "l-1", prompt: "?", folder: "Vault", max_secs: 60, waiting: 0 })
            : name === "listen_started" || name === "listen_audio" ? new Promise(() => {}) : real(name, args);
        });
        await listen.waitForSelector("#listen-view[data-stage=starting] #listen-done", { timeout: 30000 });
        await listen.click("#listen-done");
        await listen.waitForSelector("#listen-view[data-stage=mic-failed] #listen-status:not([hidden])", { timeout: 30000 });
        const failed = table("ar", "shell").listen_mic_failed.split("{error}")[0];
        const status = await until("the listen window's failure text", async () => {
          const t = await listen.textContent("#listen-status");
          return t && t.startsWith(failed) ? t : null;
        }, 30000);
        check(status.startsWith(failed), "Done with no microphone ends with the listen window's failure text: " + status);
        await shot(listen, "listen-no-microphone-arabic");
      }
    } finally {
      await app.close();
    }
  }

  // The made-up household of the money edition cannot be fetched (its
  // data set's address is a closed port): the failure says it needs the
  // internet.
  {
    const closed = "http://127.0.0.1:" + (await freePort());
    const app = await openApp(browser, { program: editionProgram("Pennyrook"),
                                         env: { QM_DEMO_DATASET_RAW_URL: closed + "/raw", QM_DEMO_DATASET_MEDIA_URL: closed } });
    const { page } = app;
    try {
      await until("the money screens in the row", () => page.$("body[data-money=ready]"), 30000);
      await page.click('#screens-nav button[data-screen="money"]');
      await page.waitForSelector("[data-demo-open]", { timeout: 30000 });
      await page.click("[data-demo-open]");
      const needs = table("en", "money").demo_needs_internet;
      const said = await until("the made-up household's failure", async () => {
        const t = await page.textContent("#notice").catch(() => "");
        return t && t.includes(needs) ? t : null;
      }, 120000);
      check(said.includes(needs), "the made-up household's failure says it needs the internet: " + said);
      await shot(page, "money-demo-needs-internet");
    } finally {
      await app.close();
    }
  }

  // A draft's name that carries a right-to-left override (as a file's name
  // is spoofed) is held apart in the sentence that names it: the mark ends
  // with the name, and the sentence's own words after it read as written.
  {
    const app = await openApp(browser, { locale: "de-DE" });
    const { page } = app;
    try {
      await page.evaluate(() => window.Page.openScreen("review"));
      const field = "#review-screen input.answer-line";
      await page.waitForSelector(field, { timeout: 30000 });
      const asked = "Notes/\u202erechnung.txt";
      await page.fill(field, asked);
      await page.click("#review-screen .review-open button");
      const line = await until("the review screen's failure line", () => page.textContent("#review-screen .review-gone").catch(() => null));
      const [before, after] = table("de", "shell").review_draft_not_markdown.split("{path}");
      check(line === before + "\u2068" + asked + "\u2069" + after,
            "a name with a right-to-left override is held apart, the sentence's end after it: " + JSON.stringify(line));
      // A closing mark of the name's own with nothing to close, and an
      // opening one it leaves open, cannot end the hold early or late.
      const held = await page.evaluate(() => [tx("shell.review_draft_not_markdown", { path: "a\u2069\u202eb" }),
                                               tx("shell.review_draft_not_markdown", { path: "a\u2067b" })]);
      check(held[0] === before + "\u2068a\u202eb\u2069" + after && held[1] === before + "\u2068a\u2067b\u2069\u2069" + after,
            "a name's stray marks are balanced inside its hold: " + JSON.stringify(held));
      await shot(page, "review-name-with-override");
    } finally {
      await app.close();
    }
  }

  // ~/Tallyfern is a file of the person's: it is not the app's folder, no
  // first run starts over it, and the notice says so in Hebrew, the path
  // isolated.
  {
    const app = await openApp(browser, { makeVault: false, locale: "he-IL",
                                         before: (home) => writeFileSync(join(home, "Tallyfern"), "mine\n") });
    const { page } = app;
    try {
      await page.waitForSelector("#folder-problem", { timeout: 30000 });
      const said = await page.textContent("#folder-problem");
      const path = join(app.home, "Tallyfern");
      const plain = (t) => t.replace(/[\u2068\u2069]/g, "");
      const want = table("he", "firstrun").folder_not_ours.replace("{path}", path).replace("{app}", "Tallyfern");
      check(plain(said) === want && said.includes("\u2068" + path + "\u2069"),
            "the folder that is not a vault is told in Hebrew with its path isolated: " + JSON.stringify(said));
      check(!(await page.isVisible("#fr-start")), "no first run starts over it");
      const dir = await page.$eval("#folder-problem", (p) => getComputedStyle(p).direction);
      check(dir === "rtl", "the notice runs right to left");
      check(readFileSync(join(app.home, "Tallyfern"), "utf8") === "mine\n", "the person's file is left as it was");
      await shot(page, "brief-folder-not-ours-hebrew");
    } finally {
      await app.close();
    }
  }
});
