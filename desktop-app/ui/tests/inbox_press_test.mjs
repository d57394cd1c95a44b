// A press on the Questions screen lands on what was on the screen, in a
// real browser at 1280x800 against the real daemon, with real mouse and
// keyboard input and the page's clock held by the test. Whatever moves a
// button under a still pointer (the page's own scroll clamped as it
// shrinks, the wheel, a banner going, a line that wraps as the window
// narrows) starts its wait again: a press in it grants nothing, the same
// press once the wait is over is taken. A card left still takes its first
// press, whatever its age line says by then. Words typed for a question
// never go to the question that took its place; refusals come in the
// person's language; the focus of a card that leaves stays on the screen.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node inbox_press_test.mjs
import { renameSync, rmSync } from "node:fs";
import { check, passed, until, shot, runPageTest, openApp, holdPageClock, writeFileSync, readFileSync, existsSync, mkdirSync, join, messages, sleep,
         send, pageQuiet, pageTimersPast, roundPermissionCards, fixedSentences } from "./harness.mjs";

await runPageTest(async (browser) => {
  const app = await openApp(browser, { viewport: { width: 1280, height: 800 } });
  const { page } = app;
  // The language chosen as the page's own step chooses it: stored, noted
  // as the page's own (so that the page does not take it up again as one
  // stored from outside, drawing the screen anew), and spoken.
  const chooseLanguage = async (language) => {
    const chosen = await app.invoke("locale_choose", { language, region: "" });
    await page.evaluate((stored) => { window.Page.languageStored(stored); return window.Page.askWords(); }, chosen.stored);
  };
  try {
    const questions = join(app.vault, "Registry", "me", "questions");
    const drop = join(app.vault, ".tallyfern", "hook-drop");
    const settings = join(app.vault, ".claude", "settings.local.json");
    mkdirSync(drop, { recursive: true });
    mkdirSync(questions, { recursive: true });
    const { rule, refuse, cardsFor } = roundPermissionCards(drop, questions);
    const ruleInForce = (command) => existsSync(settings) && readFileSync(settings, "utf8").includes(JSON.stringify(rule(command)));
    const cardText = (slug) => readFileSync(join(questions, slug + ".md"), "utf8");
    const plain = (slug, question, at, extra = "") => writeFileSync(join(questions, slug + ".md"),
      `---\nentity_type: question\nslug: ${slug}\nquestion: "${question}"\nstatus: open\nkind: judgment\nasked_by: agent\nasked_at: ${at}\n${extra}---\n\n${question}\n`);
    // The notice's text, empty while none is shown.
    const shownNotice = () => page.evaluate(() => { const n = document.getElementById("notice"); return n.hidden ? "" : n.textContent; });

    // The page's clock, held by the test; every answer the page sends, counted.
    const advance = await holdPageClock(page);
    await page.evaluate(() => {
      const core = window.__FENNICK__.core;
      const real = core.invoke;
      window.__answers = [];
      window.__holdInbox = null;
      core.invoke = (name, args) => {
        if (name === "answer_question") window.__answers.push(args.slug);
        // A listing held back by the test, as a slow one would be.
        if (name === "inbox" && window.__holdInbox) return window.__holdInbox.then(() => real(name, args));
        return real(name, args);
      };
    });
    const answers = () => page.evaluate(() => window.__answers.slice());
    const allowOf = (slug) => `#inbox .q-card[data-slug="${slug}"] .q-answer button.q-waits >> text="Allow"`;
    const centre = async (selector) => {
      const b = await page.locator(selector).boundingBox();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    };
    // The button under a point, as the page has it.
    const under = (p) => page.evaluate(([x, y]) => {
      const b = document.elementFromPoint(x, y);
      const button = b && b.closest("button");
      const card = button && button.closest("[data-slug]");
      return button ? { text: button.textContent, slug: card && card.getAttribute("data-slug"), waits: button.classList.contains("q-waits"),
                        ready: button.getAttribute("aria-disabled") !== "true" } : null;
    }, [p.x, p.y]);
    // The wait over, on the page's clock (as often as a late word moves it).
    const takesPresses = (selector) => until("the button to take presses", async () => {
      await advance(600);
      return (await page.getAttribute(selector, "aria-disabled")) === null;
    }, 30000);
    const click = async () => { await page.mouse.down(); await page.mouse.up(); };
    // A press on A's Allow (resting under `at`) within its wait grants
    // nothing; the same press 600 ms later is taken.
    const refusedThenTaken = async (what, a, command, at) => {
      const sent = (await answers()).length;
      await advance(150);
      await click();
      check((await answers()).length === sent && !ruleInForce(command), `${what}: a press 150 ms after the move grants nothing`);
      await advance(450);
      // A late word or font that moves the button once more starts its wait
      // again, as a move does: one such wait more is allowed, no longer one.
      let ready = (await under(at)).ready;
      if (!ready) {
        await advance(600);
        ready = (await under(at)).ready;
      }
      check(ready, `${what}: 600 ms after the move (or after one later move) the button looks enabled`);
      await click();
      await until(`${what}: the same press 600 ms later is taken`, () => ruleInForce(command), 30000);
      passed(`${what}: the same press 600 ms later is taken`);
      await page.waitForFunction((a) => !document.querySelector(`#inbox .q-card[data-slug="${a}"]`), a, { timeout: 30000 });
    };
    // A press on a card the person answered a moment before in another
    // window (the window's own command, as another window gives it), the
    // screen not yet told: the notice says so in the page's language with
    // the time of that answer, never that the card is gone.
    const pressAfterAnotherWindow = async (slug, question, at, words, language) => {
      plain(slug, question, at, 'suggested_actions: "Yes | No"\n');
      await page.waitForSelector("#inbox .q-new");
      await takeNew();
      await openCard(slug);
      const first = `#inbox .q-card[data-slug="${slug}"] .q-answer button.q-waits >> nth=0`;
      await takesPresses(first);
      const where = await centre(first);
      await page.mouse.move(where.x, where.y);
      await page.evaluate(() => { window.__holdInbox = new Promise((go) => { window.__letInbox = go; }); });
      await app.invoke("answer_question", { slug, text: "No", attachments: null });
      check(/^status: answered/m.test(cardText(slug)), `the card ${slug} was answered in the other window`);
      await click();
      const [before, after] = words.answer_card_answered_elsewhere.split("{time}");
      const told = (text) => text.startsWith(before) && text.endsWith(after) && text.length > before.length + after.length;
      await until(`the ${language} text of a card answered in another window`, async () => told(await shownNotice()), 20000);
      const notice = await shownNotice();
      check(notice !== words.answer_card_gone && !notice.includes("{time}"), `not the gone card's words: ${notice}`);
      passed(`a press on a card answered a moment before in another window says so in ${language}: ` + notice);
      await page.evaluate(() => { window.__letInbox(); window.__holdInbox = null; });
      check(/^answer: "?No"?$/m.test(cardText(slug)), "and the other window's answer stands");
    };
    // The screen still: every visible button where it stands.
    const buttons = () => page.evaluate(() => Array.from(document.querySelectorAll("#inbox button"))
      .filter((b) => b.getClientRects().length && !b.classList.contains("q-new"))
      .map((b) => { const r = b.getBoundingClientRect(); return [b.className, b.textContent.slice(0, 24), r.x, r.y, r.width, r.height].join("|"); }));
    const settled = async () => {
      let last = await buttons();
      for (;;) {
        await pageQuiet(page);
        const now = await buttons();
        if (JSON.stringify(now) === JSON.stringify(last)) return now;
        last = now;
      }
    };
    // The new questions' line opened, and the screen drawn with them.
    // The line waits like any button after a move, and a press in its wait
    // is refused: pressed again until it is taken.
    const takeNew = () => until("the new questions' line taken", async () => {
      const line = await page.$("#inbox .q-new");
      if (!line) return true;
      await line.click().catch(() => {});
      return page.waitForFunction(() => !document.querySelector("#inbox .q-new"), null, { timeout: 2000 })
        .then(() => true, () => false);
    }, 60000);
    const openCard = (slug) => until(`the card ${slug} open`, async () => {
      if (await page.$(`#inbox .q-card[data-slug="${slug}"]`)) return true;
      const row = await page.$(`#inbox .q-row[data-slug="${slug}"]`);
      if (row) {
        await row.scrollIntoViewIfNeeded();
        await row.click();
      } else if (await page.$("#inbox .q-new")) {
        await takeNew();
      } else if (await page.$("#inbox .q-more")) {
        await page.click("#inbox .q-more");
      }
      return false;
    }, 60000);
    // Waits until the button under the point is the one named, moved there
    // and waiting again.
    const cameUnder = (what, at, slug) => until(what, async () => {
      const b = await under(at);
      return b && b.slug === slug && b.text === "Allow" && !b.ready ? b : null;
    }, 30000);

    // A card to open the screen on, gone once the consent card is there.
    plain("start-here", "Which box comes first?", "2019-01-01T00:00:00Z");
    await page.click('#screens-nav button[data-screen="inbox"]');
    await page.waitForSelector("#inbox .q-card");
    // The consent banner comes over every screen once the first run is
    // left, in its own time; it moves no card.
    const beforeBanner = await settled();
    await page.waitForFunction(() => { const b = document.getElementById("consent-banner"); return b && b.getClientRects().length > 0; },
                               null, { timeout: 60000 });
    check(JSON.stringify(await buttons()) === JSON.stringify(beforeBanner), "the consent banner came and no button moved");

    await until("the consent card", () => existsSync(join(questions, "may-i-work-as-you.md")), 60000);
    rmSync(join(questions, "start-here.md"));
    await until("the first card gone", async () => {
      await page.mouse.move(3 + (Date.now() % 7), 3);
      return page.evaluate(() => !document.querySelector('#inbox .q-gone, #inbox [data-slug="start-here"]'));
    }, 30000);
    // The consent card is asked by the app: only its name is held apart.
    {
      await openCard("may-i-work-as-you");
      const asked = await page.evaluate(() => {
        const by = document.querySelector('#inbox .q-card[data-slug="may-i-work-as-you"] .q-asked-by');
        return { whole: by.textContent, isolated: Array.from(by.querySelectorAll("bdi")).map((b) => b.textContent) };
      });
      check(asked.whole.startsWith("Tallyfern, this app") && JSON.stringify(asked.isolated) === '["Tallyfern"]',
            "the consent card's asker holds apart only the app's name: " + JSON.stringify(asked));
    }

    // The page's own clamp, six times: scrolled to its end, the pointer
    // comes to rest where A's Allow will stand once a card a round removed
    // gives up the room it held, and the page, shorter, is scrolled back
    // under it. Two plain cards a round wrote are the last rows under A.
    for (let k = 0; k < 6; ++k) {
      for (let n = 0; n < 2; ++n) if (!existsSync(join(questions, `older-${k}${n}.md`)))
        plain(`older-${k}${n}`, `Which shelf holds box ${k}${n}?`, `2020-01-0${n + 1}T00:00:00Z`);
      const command = `git log clamp${k}`;
      refuse([command]);
      const a = (await cardsFor([command]))[0];
      await page.mouse.move(3, 3);
      await until(`try ${k + 1}: the new cards told`, () => page.$(`#inbox .q-new, #inbox [data-slug="${a}"]`), 30000);
      if (await page.$("#inbox .q-new")) await takeNew();
      await openCard(a);
      await page.waitForFunction((k) => document.querySelectorAll(`#inbox .q-row[data-slug^="older-${k}"]`).length === 2 &&
        !document.querySelector("#inbox .q-more"), k, { timeout: 30000 });
      await settled();
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      await settled();
      await takesPresses(allowOf(a));
      const before = await settled();
      const last = await page.evaluate(() => Array.from(document.querySelectorAll("#inbox .q-row")).pop().getAttribute("data-slug"));
      check(last.startsWith(`older-${k}`), `try ${k + 1}: the last row is a plain card a round wrote: ` + last);
      const lastSummary = await page.textContent(`#inbox .q-row[data-slug="${last}"] .q-summary`);
      const room = await page.evaluate(() => {
        const rows = Array.from(document.querySelectorAll("#inbox .q-row"));
        const list = document.querySelector("#inbox .q-list");
        return rows.pop().getBoundingClientRect().height + parseFloat(getComputedStyle(list).rowGap || "0");
      });
      const allow = await centre(allowOf(a));
      const at = { x: allow.x, y: allow.y + room };
      const chrome = await page.evaluate(() => document.getElementById("chrome").getBoundingClientRect().bottom);
      check(at.y > chrome + 10 && at.y < 800 - 80 && (await page.evaluate(() => window.scrollY)) > room,
            `try ${k + 1}: scrolled to its end, A's Allow in sight and the page scrolled past a row's room`);
      // The pointer resting in A's answer, where the Allow will come.
      await page.mouse.move(at.x, at.y);
      rmSync(join(questions, last + ".md"));
      await page.waitForSelector("#inbox .q-gone");
      const after = await buttons();
      const kept = before.filter((r) => !r.startsWith("q-row tone-caution|" + lastSummary.slice(0, 24) + "|"));
      check(JSON.stringify(after) === JSON.stringify(kept), `try ${k + 1}: a card that left holds its room: no other button moved: ` +
            JSON.stringify({ gone: before.filter((r) => !after.includes(r)), came: after.filter((r) => !before.includes(r)) }));
      // The pointer moves a little and rests: the room is given up, the page
      // shorter, its scroll clamped, A's Allow under the pointer.
      await page.mouse.move(at.x + 1, at.y);
      await page.mouse.move(at.x, at.y);
      await page.waitForFunction(() => !document.querySelector("#inbox .q-gone"), null, { timeout: 30000 });
      await cameUnder(`try ${k + 1}: the clamped scroll to bring A's Allow under the pointer`, at, a);
      await refusedThenTaken(`the clamped scroll, try ${k + 1}`, a, command, at);
      for (let n = 0; n < 2; ++n) rmSync(join(questions, `older-${k}${n}.md`), { force: true });
      await until(`try ${k + 1}: its rows gone`, async () => {
        await page.mouse.move(3 + (Date.now() % 7), 3);
        return page.evaluate(() => !document.querySelector('#inbox .q-gone, #inbox .q-row[data-slug^="older-"]'));
      }, 30000);
    }

    const commands = ["git log wheel", "git log banner", "git log wrap", "git log focus",
                      "git log fresh0", "git log fresh1", "git log fresh2", "git log fresh3", "git log fresh4"];
    refuse(commands);
    const slugs = await cardsFor(commands);
    const slugOf = (command) => slugs[commands.indexOf(command)];

    // The wheel: the pointer still, 60 px above A's Allow; the page scrolled
    // by 60 px under it.
    {
      const a = slugOf("git log wheel");
      await openCard(a);
      await page.evaluate(() => window.scrollTo(0, 0));
      await settled();
      await takesPresses(allowOf(a));
      const allow = await centre(allowOf(a));
      const at = { x: allow.x, y: allow.y - 60 };
      await page.mouse.move(at.x, at.y);
      await page.mouse.wheel(0, 60);
      await cameUnder("the wheel to bring A's Allow under the pointer", at, a);
      await refusedThenTaken("the wheel", a, "git log wheel", at);
    }

    // A Tab walk over sixteen cards with the consent banner shown: no stop
    // the focus reaches lies under the banner.
    {
      const slugs = Array.from({ length: 16 }, (_, n) => `tab-${String(n).padStart(2, "0")}`);
      for (const [n, slug] of slugs.entries()) {
        plain(slug, `Is box ${n} of the walk yours?`, `2033-01-01T00:${String(n).padStart(2, "0")}:00Z`, 'suggested_actions: "Keep | Drop"\n');
      }
      await page.waitForSelector("#inbox .q-new");
      await takeNew();
      await openCard(slugs[15]);
      await page.evaluate(() => { window.scrollTo(0, 0); document.querySelector("#inbox .screen-head h1, #inbox h1")?.focus(); });
      const under = [];
      let stops = 0;
      for (let n = 0; n < 80; ++n) {
        await page.keyboard.press("Tab");
        const stop = await page.evaluate(() => {
          const a = document.activeElement;
          if (!a || a === document.body || !a.closest("#inbox")) return null;
          const r = a.getBoundingClientRect(), foot = document.getElementById("foot-banners").getBoundingClientRect();
          return { what: (a.className || a.tagName) + " " + (a.textContent || "").slice(0, 20), bottom: r.bottom, foot: foot.top, banner: foot.height };
        });
        if (!stop) continue;
        ++stops;
        if (stop.banner > 0 && stop.bottom > stop.foot + 0.5) under.push(stop);
      }
      check(stops >= 26, `the Tab walk reached the cards' stops (${stops})`);
      check(under.length === 0, "no stop of the Tab walk lies under the banner: " + JSON.stringify(under.slice(0, 3)));
      for (const slug of slugs) rmSync(join(questions, slug + ".md"));
      await until("the walk's cards gone", async () => {
        await page.mouse.move(3 + (Date.now() % 7), 3);
        return page.evaluate(() => !document.querySelector('#inbox .q-gone, #inbox [data-slug^="tab-"]'));
      }, 30000);
      passed(`a Tab walk of ${stops} stops over sixteen cards never focuses an element under the banner`);
    }

    // A banner going: A's Allow under the consent banner, the pointer on it;
    // the banner goes once the consent is recorded, and the Allow is there.
    {
      const a = slugOf("git log banner");
      await openCard(a);
      await page.evaluate(() => window.scrollTo(0, 0));
      await settled();
      // The window's foot, where the banner lies, brought to the Allow: the
      // window as tall as the Allow's place and half the banner.
      const banner = await page.locator("#foot-banners").boundingBox();
      const allow0 = await centre(allowOf(a));
      await page.setViewportSize({ width: 1280, height: Math.round(allow0.y + banner.height / 2) });
      await page.evaluate(() => window.scrollTo(0, 0));
      const before = await settled();
      const shown = await page.locator("#foot-banners").boundingBox();
      const want = shown.y + shown.height / 2;
      const allow = await centre(allowOf(a));
      check(Math.abs(allow.y - want) < 2, `A's Allow lies under the banner (${allow.y} ~ ${want})`);
      check(!(await under(allow)), "the banner covers it: no button there");
      check((await page.getAttribute(allowOf(a), "aria-disabled")) === "true", "a button under a banner looks disabled");
      await page.mouse.move(allow.x, allow.y);
      // Accepted as the banner's dialog accepts it.
      check(await app.invoke("consent_banner_answer", { accept: true }), "the consent is recorded");
      await page.waitForFunction(() => document.getElementById("consent-banner").hidden, null, { timeout: 60000 });
      check(JSON.stringify(await buttons()) === JSON.stringify(before), "the banner went and no button moved");
      await cameUnder("A's Allow uncovered under the pointer", allow, a);
      await refusedThenTaken("the banner going", a, "git log banner", allow);
      await page.setViewportSize({ width: 1280, height: 800 });
    }

    // A line that wraps as the window narrows: the pointer already where A's
    // Allow will stand at 900 px.
    {
      const a = slugOf("git log wrap");
      await openCard(a);
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.setViewportSize({ width: 900, height: 800 });
      await settled();
      const narrow = await centre(allowOf(a));
      await page.setViewportSize({ width: 1280, height: 800 });
      await settled();
      await takesPresses(allowOf(a));
      const wide = await centre(allowOf(a));
      check(wide.x !== narrow.x || wide.y !== narrow.y, "A's Allow stands elsewhere in the narrower window");
      await page.mouse.move(narrow.x, narrow.y);
      await page.setViewportSize({ width: 900, height: 800 });
      await cameUnder("the narrower window to bring A's Allow under the pointer", narrow, a);
      await refusedThenTaken("the wrap", a, "git log wrap", narrow);
      await page.setViewportSize({ width: 1280, height: 800 });
    }

    // The window coming back to the front: the press that brings it there
    // presses nothing; the same press 600 ms later is taken.
    {
      const a = slugOf("git log focus");
      await openCard(a);
      await page.evaluate(() => window.scrollTo(0, 0));
      await settled();
      await takesPresses(allowOf(a));
      const at = await centre(allowOf(a));
      await page.mouse.move(at.x, at.y);
      const cdp = await app.context.newCDPSession(page);
      await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: false });
      const other = await app.context.newPage();
      await other.bringToFront();
      await page.waitForFunction(() => !document.hasFocus(), null, { timeout: 10000 });
      check((await page.getAttribute(allowOf(a), "aria-disabled")) === "true", "with the window behind another, Allow looks disabled");
      await advance(5000);
      check((await page.getAttribute(allowOf(a), "aria-disabled")) === "true", "and stays so while the window is behind");
      await page.bringToFront();
      await page.waitForFunction(() => document.hasFocus(), null, { timeout: 10000 });
      await other.close();
      await refusedThenTaken("the window's return to the front", a, "git log focus", at);
      await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: true });
      await cdp.detach();
    }

    // A card opened and left still takes its first press, at any age: its
    // ticking age line moves nothing.
    for (const [n, seconds] of [0.6, 1.5, 2, 3, 4].entries()) {
      const command = `git log fresh${n}`;
      const a = slugOf(command);
      await openCard(a);
      const opened = Date.now();
      await advance(600);
      const at = await centre(allowOf(a));
      await page.mouse.move(at.x, at.y);
      const wait = opened + seconds * 1000 - Date.now();
      if (wait > 0) await pageTimersPast(page, wait);
      const age = await page.textContent(`#inbox .q-card[data-slug="${a}"] .q-age`);
      await click();
      await until(`the first press ${seconds} s after opening is taken (age "${age}")`, () => ruleInForce(command), 30000);
      passed(`the first press ${seconds} s after opening is taken (age "${age}")`);
      await page.waitForFunction((a) => !document.querySelector(`#inbox .q-card[data-slug="${a}"]`), a, { timeout: 30000 });
    }
    await shot(page, "inbox-press-after-presses");

    // Words typed for one question, the question rewritten under them: they
    // stay, the card says so, and Send takes them only when pressed again.
    {
      const slug = "tidy-inbox";
      plain(slug, "May I tidy the Inbox folder into dated folders?", "2030-01-01T00:00:00Z");
      await page.waitForSelector("#inbox .q-new");
      await takeNew();
      await openCard(slug);
      const area = `#inbox .q-card[data-slug="${slug}"] textarea`;
      await page.click(area);
      await page.keyboard.type("Yes, go ahead");
      plain(slug, "May I delete the Inbox folder and everything in it?", "2030-01-01T00:00:00Z");
      const changed = await page.waitForSelector(`#inbox .q-card[data-slug="${slug}"] .q-changed`, { timeout: 30000 });
      const en = JSON.parse(readFileSync(join(messages, "en", "shell.json"), "utf8"));
      check((await changed.textContent()) === en.card_question_changed, "the card says its question changed");
      check((await page.textContent(`#inbox .q-card[data-slug="${slug}"]`)).includes("May I delete the Inbox folder"), "the new question is shown");
      check((await page.inputValue(area)) === "Yes, go ahead", "the words typed stay in the field");
      const send = `#inbox .q-card[data-slug="${slug}"] button.q-send`;
      await takesPresses(send);
      const at = await centre(send);
      await page.mouse.move(at.x, at.y);
      const sent = (await answers()).length;
      await click();
      check((await answers()).length === sent && /^status: open/m.test(cardText(slug)), "the first press of Send sends nothing");
      check((await page.getAttribute(send, "aria-disabled")) === "true", "Send waits again before the second press");
      await advance(600);
      await click();
      await until("the answer, on the second press", () => /^status: "?answered/m.test(cardText(slug)), 30000);
      check(/^answer: "?Yes, go ahead/m.test(cardText(slug)) && cardText(slug).includes("May I delete the Inbox folder"),
            "the words went to the question shown when Send was pressed again");
      check(!/sha256/.test(cardText(slug)), "the question's hash stays out of the card");
    }

    // Only the note, the choices or the asker rewritten under typed words:
    // the card says which, and one Send sends nothing; the next one does.
    {
      const en = JSON.parse(readFileSync(join(messages, "en", "shell.json"), "utf8"));
      const cases = [
        ["note", "card_note_changed", 'note: "I will move 12 files into dated folders under Inbox/2024."\n',
         (t) => t.replace("move 12 files into dated folders under Inbox/2024.", "delete all 3,000 files in Inbox and empty the trash.")],
        ["choices", "card_choices_changed", 'suggested_actions: "Keep | Drop"\n', (t) => t.replace("Keep | Drop", "Delete everything | Keep")],
        ["asker", "card_asker_changed", "", (t) => t.replace("asked_by: agent", "asked_by: dreamer:weekly")],
      ];
      for (const [n, [what, key, extra, rewrite]] of cases.entries()) {
        const slug = `rewritten-${what}`;
        plain(slug, `May I tidy box ${n}?`, `2030-02-0${n + 1}T00:00:00Z`, extra);
        await page.waitForSelector("#inbox .q-new");
        await takeNew();
        await openCard(slug);
        const area = `#inbox .q-card[data-slug="${slug}"] textarea`;
        await page.click(area);
        await page.keyboard.type("Yes, go ahead");
        await until(`the words under ${what} kept as a draft`, () => page.evaluate(() => Number(document.body.getAttribute("data-drafts-kept")) > 0));
        writeFileSync(join(questions, slug + ".md"), rewrite(cardText(slug)));
        const changed = await page.waitForSelector(`#inbox .q-card[data-slug="${slug}"] .q-changed`, { timeout: 30000 });
        check((await changed.textContent()) === en[key], `a rewritten ${what} is said on the card: ` + (await changed.textContent()));
        check((await page.inputValue(area)) === "Yes, go ahead", `the words typed stay under the rewritten ${what}`);
        const send = `#inbox .q-card[data-slug="${slug}"] button.q-send`;
        await takesPresses(send);
        const at = await centre(send);
        await page.mouse.move(at.x, at.y);
        await click();
        check(/^status: open/m.test(cardText(slug)), `the first Send under a rewritten ${what} sends nothing`);
        await takesPresses(send);
        await click();
        await until(`the answer under the rewritten ${what}, on the second Send`, () => /^status: "?answered/m.test(cardText(slug)), 30000);
      }
      passed("a rewritten note, choices or asker is said on the card and takes the words only on a second Send");
    }

    // The window's own word of a move, a focus lost or come back (as the
    // native window sends it): every wait starts again, and a press in it
    // does nothing; a focus lost stops every press until it is back.
    {
      const slug = "witness";
      plain(slug, "Is the witness box yours?", "2030-06-01T00:00:00Z", 'suggested_actions: "Yes | No"\n');
      await page.waitForSelector("#inbox .q-new");
      await takeNew();
      await openCard(slug);
      const yes = `#inbox .q-card[data-slug="${slug}"] .q-answer button.q-waits >> nth=0`;
      for (const why of ["configure", "focus-in", "focus-out"]) {
        await takesPresses(yes);
        const at = await centre(yes);
        await page.mouse.move(at.x, at.y);
        await send(page, "window:moved", why);
        await page.waitForFunction((sel) => document.querySelector(sel).getAttribute("aria-disabled") === "true",
          `#inbox .q-card[data-slug="${slug}"] .q-answer button.q-waits`, { timeout: 10000 });
        const sent = (await answers()).length;
        await click();
        check((await answers()).length === sent && /^status: open/m.test(cardText(slug)), `a press in the wait the window's "${why}" started does nothing`);
        if (why === "focus-out") {
          await advance(600);
          await click();
          check(/^status: open/m.test(cardText(slug)), "no press is taken while the window says its focus is gone");
          await send(page, "window:moved", "focus-in");
        }
      }
      await takesPresses(yes);
      await click();
      await until("the press after the window's wait", () => /^status: "?answered/m.test(cardText(slug)), 30000);
      passed("the window's word of a move or a focus change starts every wait again");
    }

    // A window moved by the window manager, or zoomed, sends a browser's
    // page no event: the page itself sees the window's place and scale
    // change (here the values it reads are changed, as a move changes
    // them), and every wait starts again; a press 150 ms after it does
    // nothing, the same press after the wait is taken.
    {
      const slug = "moved-window";
      plain(slug, "Is the moved box yours?", "2030-07-01T00:00:00Z", 'suggested_actions: "Yes | No"\n');
      await page.waitForSelector("#inbox .q-new");
      await takeNew();
      await openCard(slug);
      const yes = `#inbox .q-card[data-slug="${slug}"] .q-answer button.q-waits >> nth=0`;
      const moves = [["screenX", 81], ["screenY", 40], ["devicePixelRatio", 0.25]];
      for (const [what, by] of moves) {
        await takesPresses(yes);
        const at = await centre(yes);
        await page.mouse.move(at.x, at.y);
        await page.evaluate(([name, step]) => {
          const moved = window[name] + step;
          Object.defineProperty(window, name, { value: moved, configurable: true, writable: true });
        }, [what, by]);
        const sent = (await answers()).length;
        await advance(150);
        await click();
        check((await answers()).length === sent && /^status: open/m.test(cardText(slug)),
              `a press 150 ms after ${what} changed does nothing`);
      }
      await takesPresses(yes);
      await click();
      await until("the press after the moved window's wait", () => /^status: "?answered/m.test(cardText(slug)), 30000);
      passed("a window moved or zoomed with no event for it starts every wait again");
    }

    // The focus on a card that leaves: it stays on its room, and the next
    // Tab reaches no button of a card in its place.
    {
      for (const n of [1, 2]) plain(`focus-${n}`, `Is box ${n} yours?`, `2031-01-0${n}T00:00:00Z`, 'suggested_actions: "Yes | No"\n');
      await page.waitForSelector("#inbox .q-new");
      await takeNew();
      await openCard("focus-2");
      const yes = '#inbox .q-card[data-slug="focus-2"] .q-answer button.q-waits >> text="Yes"';
      await takesPresses(yes);
      await page.locator(yes).focus();
      rmSync(join(questions, "focus-2.md"));
      await page.waitForSelector("#inbox .q-gone");
      check(await page.evaluate(() => document.activeElement && document.activeElement.classList.contains("q-gone")),
            "the focus of the card that left is on the room it left");
      await page.keyboard.press("Tab");
      const next = await page.evaluate(() => {
        const a = document.activeElement;
        return { tag: a.tagName, inCard: !!(a.closest && a.closest(".q-card")), waits: a.classList.contains("q-waits") };
      });
      check(!next.inCard && !next.waits, "the next Tab reaches no button of a card: " + JSON.stringify(next));
      // Rewritten while it has the focus: the focus goes to its summary.
      await page.mouse.move(5, 5);
      await page.waitForFunction(() => !document.querySelector("#inbox .q-gone"), null, { timeout: 30000 });
      await openCard("focus-1");
      const yes1 = '#inbox .q-card[data-slug="focus-1"] .q-answer button.q-waits >> text="Yes"';
      await takesPresses(yes1);
      await page.locator(yes1).focus();
      plain("focus-1", "Is box 1 yours, or your brother's?", "2031-01-01T00:00:00Z", 'suggested_actions: "Yes | No"\n');
      await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains("q-summary") &&
        document.activeElement.textContent.includes("brother"), null, { timeout: 30000 });
      passed("the focus of a card drawn anew is on its summary, not a button nor the page's body");
    }

    // The refusals a press can meet, in German.
    {
      await chooseLanguage("de");
      await until("the page in German", () => page.evaluate(() => document.documentElement.lang.startsWith("de")), 20000);
      const de = JSON.parse(readFileSync(join(messages, "de", "shell.json"), "utf8"));
      const noticeText = () => page.evaluate(() => { const n = document.getElementById("notice"); return n.hidden ? "" : n.textContent; });
      // A card removed a moment before the press, the screen not yet told.
      plain("gone-soon", "Is the red box yours?", "2032-01-01T00:00:00Z", 'suggested_actions: "Yes | No"\n');
      await page.waitForSelector("#inbox .q-new");
      await takeNew();
      await openCard("gone-soon");
      const yes = '#inbox .q-card[data-slug="gone-soon"] .q-answer button.q-waits >> text="Ja"';
      const fallback = '#inbox .q-card[data-slug="gone-soon"] .q-answer button.q-waits >> nth=0';
      const pick = (await page.$(yes)) ? yes : fallback;
      await takesPresses(pick);
      const at = await centre(pick);
      await page.mouse.move(at.x, at.y);
      await page.evaluate(() => { window.__holdInbox = new Promise((go) => { window.__letInbox = go; }); });
      rmSync(join(questions, "gone-soon.md"));
      await sleep(0);
      await click();
      await until("the German text of a card gone", async () => (await noticeText()) === de.answer_card_gone, 20000);
      passed("a press on a card removed a moment before says so in German: " + de.answer_card_gone);
      await page.evaluate(() => { window.__letInbox(); window.__holdInbox = null; });
      // A card whose question changed before the answer reached it.
      plain("changes-soon", "Is the blue box yours?", "2032-01-02T00:00:00Z");
      const stale = await page.evaluate(async () => {
        const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode("Is the green box yours?"));
        return Array.from(new Uint8Array(digest), (n) => n.toString(16).padStart(2, "0")).join("");
      });
      const refused = await page.evaluate((h) => window.Page.call("answer_question", { slug: "changes-soon", text: "Ja", attachments: null,
        questionSha256: h }).then(() => "taken", (e) => String(e)), stale);
      check(refused === de.answer_card_changed, "an answer typed for another question is refused in German: " + refused);
      check(/^status: open/m.test(cardText("changes-soon")), "and nothing was answered");
      // The daemon out of reach (its channel moved away while it runs, so
      // that no restart races the press): the press is told as not sure,
      // and once the daemon answers again, as not saved, both in German.
      plain("away-soon", "Is the grey box yours?", "2032-01-03T00:00:00Z", 'suggested_actions: "Yes | No"\n');
      await page.waitForSelector("#inbox .q-new");
      await takeNew();
      await openCard("away-soon");
      const away = '#inbox .q-card[data-slug="away-soon"] .q-answer button.q-waits >> nth=0';
      await takesPresses(away);
      const awayAt = await centre(away);
      await page.mouse.move(awayAt.x, awayAt.y);
      const channel = join(app.env.XDG_CONFIG_HOME, "Tallyfern", "private", "channel.sock");
      check(existsSync(channel), "the daemon's channel is where the window asks it");
      renameSync(channel, channel + ".away");
      try {
        await click();
        await until("the German text of the daemon out of reach", async () => (await noticeText()) === de.answer_unsure, 20000);
        passed("a press with the daemon out of reach says so in German: " + de.answer_unsure);
      } finally {
        renameSync(channel + ".away", channel);
      }
      await until("the German text of the answer not saved", async () => (await noticeText()) === de.answer_outcome_lost, 30000);
      check(/^status: open/m.test(cardText("away-soon")), "the card is still open: " + de.answer_outcome_lost);
      // "Something's off" sent with nothing ticked asks, in German, for a
      // reason first: nothing is asked of the window, the card stays as it was.
      await openCard("away-soon");
      const before = cardText("away-soon");
      await page.click('#inbox .q-card[data-slug="away-soon"] .q-off');
      await page.evaluate(() => {
        document.getElementById("notice").hidden = true;
        window.__sentBack = 0;
        const core = window.__FENNICK__.core, real = core.invoke;
        window.__unwatchSendBack = () => { core.invoke = real; };
        core.invoke = (name, args) => { if (name === "send_back_question") window.__sentBack++; return real(name, args); };
      });
      await page.click('#inbox .q-card[data-slug="away-soon"] .q-reasons button');
      const hint = await page.waitForSelector('#inbox .q-card[data-slug="away-soon"] .q-off-hint:visible');
      check((await hint.textContent()) === de.off_pick_reason, "nothing ticked asks for a reason in German: " + (await hint.textContent()));
      check(await page.evaluate(() => window.__sentBack) === 0 && (await noticeText()) === "" && cardText("away-soon") === before,
            "and nothing was sent back: no command, no refusal, the card unchanged");
      await page.check('#inbox .q-card[data-slug="away-soon"] .q-reasons input >> nth=0');
      check(await page.isHidden('#inbox .q-card[data-slug="away-soon"] .q-off-hint'), "a tick puts the hint away");
      await page.evaluate(() => window.__unwatchSendBack());
      // Whatever else refuses a press (the daemon's or the window's own
      // words) is the page's general text: internal refusals handed to the page.
      // A card no longer open is told by the commands' fixed text, which the
      // page words as what did not happen; the window's own words for a
      // card answered first or faulty reach the person as they are.
      for (const [said, command, words] of [
        ["no open card with slug away-soon", "answer_question", de.answer_card_gone],
        ["no card with slug away-soon", "confirm_answer", de.answer_card_gone],
        ["no open card with slug away-soon", "send_back_question", de.send_back_card_gone],
        [fixedSentences.answer_card_vault_moved, "answer_question", de.answer_card_vault_moved],
        [fixedSentences.answer_card_not_raised_here, "answer_question", de.answer_card_not_raised_here],
        [de.answer_card_answered, "answer_question", de.answer_card_answered],
        [de.answer_card_faulty, "answer_question", de.answer_card_faulty],
        ["the card away-soon is no longer the one the daemon asked; nothing was answered", "answer_question",
          de.answer_not_taken]]) {
        const told = await page.evaluate(([said, command]) => {
          const core = window.__FENNICK__.core, real = core.invoke;
          core.invoke = () => Promise.reject(said);
          const asked = window.Page.pressCall(command, { slug: "away-soon", text: "Ja", attachments: null });
          core.invoke = real;
          return asked.then(() => "taken", () => document.getElementById("notice").textContent);
        }, [said, command]);
        check(told === words, `"${said}" on ${command} reaches the person as: ` + told);
      }
      await shot(page, "inbox-press-german");
      await pressAfterAnotherWindow("answered-de", "Is the white box yours?", "2032-01-04T00:00:00Z", de, "German");
    }
    // The same press in Arabic.
    {
      await chooseLanguage("ar");
      await until("the page in Arabic", () => page.evaluate(() => document.documentElement.dir === "rtl"), 20000);
      const ar = JSON.parse(readFileSync(join(messages, "ar", "shell.json"), "utf8"));
      await pressAfterAnotherWindow("answered-ar", "Is the black box yours?", "2032-01-05T00:00:00Z", ar, "Arabic");
      await chooseLanguage("en");
    }
    // Direction: the app's own card words run as the person's language
    // does, a round's words by their own letters with a leading product
    // name or path held apart; the "asked by" line holds apart only the name.
    {
      await chooseLanguage("he");
      await until("the page in Hebrew", () => page.evaluate(() => document.documentElement.dir === "rtl"), 20000);
      const dirs = await page.evaluate(() => {
        const drawn = (text, own) => {
          const box = document.createElement("div");
          document.body.appendChild(box);
          window.CardText.draw(box, text, { own });
          const p = box.querySelector("p");
          const out = { dir: getComputedStyle(p).direction, lead: (p.querySelector("bdi") || {}).textContent || "" };
          box.remove();
          return out;
        };
        document.documentElement.setAttribute("data-brand", "tallyfern");
        return { own: drawn("Tallyfern יכול לעבוד בשמך.", true), round: drawn("Tallyfern יכול לעבוד בשמך.", false),
                 path: drawn("~/Notes/weekly הוא המקום.", false), english: drawn("Tallyfern can work as you.", false),
                 ownEnglish: drawn("Tallyfern can work as you.", true) };
      });
      check(dirs.own.dir === "rtl" && dirs.ownEnglish.dir === "rtl", "the app's own words run right to left in Hebrew: " + JSON.stringify(dirs));
      check(dirs.round.dir === "rtl" && dirs.round.lead === "Tallyfern", "a round's Hebrew words opening with the product's name run right to left");
      check(dirs.path.dir === "rtl" && dirs.path.lead === "~/Notes/weekly", "so do those opening with a path");
      check(dirs.english.dir === "ltr", "a round's English words stay left to right");
      await chooseLanguage("en");
    }
    check((await app.troubles()).length === 0, "no page errors: " + (await app.troubles()).join("; "));
  } finally {
    await app.close();
  }
});
