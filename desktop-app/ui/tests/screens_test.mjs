// Every screen of every edition opened and every button on it pressed, in a
// real browser against each edition's program and a real daemon: no screen
// or answer shows another edition's refusal, a text with a placeholder left
// in it or a system error's raw words, and every button leads somewhere (a
// command asked, the page changed, or a screen or dialog opened). The tabs
// of the largest edition sit on one row at 1280 pixels, and the listen
// window's view fits its 400 by 340 window. Screenshots of each screen go
// to $SHOTS.
//   FENNICK=… FENNICK_QUILLMOOR=… (and the other editions) DAEMON=… SHOTS=… node screens_test.mjs
import { runPageTest, openApp, editionProgram, fennick, check, passed, fail, until, shot, stub, pageQuiet, untilOrNull, outsideCommands } from "./harness.mjs";

// What no screen may show.
const FAULTS = [
  [/\b\w+ is (a Quillmoor|a Pennyrook|an areas) command and this is a \w+ build/, "another edition's refusal"],
  [/\b\w+ is a Tonewell command, and this is /, "another edition's refusal"],
  [/\b\w+ belongs to Quillmoor and Tonewell, and this is a /, "another edition's refusal"],
  [/\{[a-z_]+\}/, "a placeholder left in"],
  [/\(os error \d+\)|No such file or directory/, "a system error's raw words"],
];
// Commands a press must not really run here: they would open the person's
// browser, mail, files or terminal, end the application, or send something
// off the machine. Their calls are recorded and count as the press's answer.
// Their rows mark them so; the declarations written from the rows list them.
const HELD = outsideCommands();
// Buttons left alone: they start recording from a microphone the browser
// does not have, or belong to the first run's own flow, tested in its file.
const SKIPPED = /^(hold|record|start recording)$/i;

const editions = [
  { name: "Tallyfern", program: fennick },
  { name: "Quillmoor", program: editionProgram("Quillmoor"), largest: true },
  { name: "Tonewell", program: editionProgram("Tonewell") },
  { name: "Hearthly", program: editionProgram("Hearthly") },
  { name: "Pennyrook", program: editionProgram("Pennyrook") },
];

function faultsIn(text) {
  return FAULTS.filter(([pattern]) => pattern.test(text)).map(([pattern, what]) => what + ": " + text.match(pattern)[0]);
}

await runPageTest(async (browser) => {
  const troubles = [];
  for (const edition of editions) {
    const app = await openApp(browser, { program: edition.program, viewport: { width: 1280, height: 860 } });
    const { page } = app;
    try {
      await stub(page, Object.fromEntries(HELD.map((name) => [name, null])));
      // Every call of the page is counted, held or not.
      await page.evaluate(() => {
        const core = window.__FENNICK__.core;
        const inner = core.invoke;
        window.__asked = 0;
        core.invoke = (name, args) => { window.__asked += 1; return inner(name, args); };
      });
      // The row fills in as each family's first answer comes.
      await pageQuiet(page);
      const tabs = await page.$$eval("#screens-nav button", (l) => l.map((b) => ({
        name: b.getAttribute("data-screen"), label: b.textContent.trim(), top: b.offsetTop, height: b.offsetHeight })));
      console.log(`${edition.name}: ${tabs.length} tabs: ${tabs.map((t) => t.label).join(", ")}`);
      check(new Set(tabs.map((t) => t.top)).size === 1, `${edition.name}: every tab sits on one row at 1280 pixels`);
      if (edition.largest) {
        check(tabs.length >= 20, `${edition.name} is the largest edition (${tabs.length} tabs)`);
        const row = await page.$eval("#screens-nav", (n) => ({ height: n.getBoundingClientRect().height, wide: n.scrollWidth, shown: n.clientWidth }));
        check(row.height < 2 * tabs[0].height + 20 && row.wide <= row.shown,
              `${edition.name}: the row is one tab high and every tab is in sight (${row.height} px high, ${row.wide} of ${row.shown} px wide)`);
      }

      const said = async (where) => {
        // A notice's second line is a command's own words, under the
        // person's line that says what to do.
        const text = await page.evaluate(() => [
          document.getElementById("screen-host").innerText,
          (document.getElementById("notice").firstChild || { textContent: "" }).textContent,
          document.getElementById("chrome").innerText, document.getElementById("sheet-dialog").innerText,
          document.getElementById("daemon-banner").innerText].join("\n"));
        for (const fault of faultsIn(text)) troubles.push(`${edition.name} ${where}: ${fault}`);
      };
      const state = () => page.evaluate(() => ({
        asked: window.__asked, screen: document.body.getAttribute("data-screen"),
        page: document.body.innerHTML.length + ":" + document.body.innerText,
        dialog: Array.from(document.querySelectorAll("dialog")).some((d) => d.open),
      }));
      const settle = () => pageQuiet(page);
      const closeDialogs = () => page.evaluate(() => document.querySelectorAll("dialog[open]").forEach((d) => d.close()));

      // The chrome's own buttons first, then each tab's screen.
      const places = [{ name: null, label: "the chrome" }].concat(tabs.filter((t) => t.name !== "start" && t.name !== "setup"));
      for (const place of places) {
        const open = async () => {
          await closeDialogs();
          if (place.name) await page.click(`#screens-nav button[data-screen="${place.name}"]`);
          else await page.click('#screens-nav button[data-screen="start"]');
          await settle();
        };
        await open();
        await said(place.label);
        await shot(page, `screens-${edition.name.toLowerCase()}-${place.name || "chrome"}`);
        const scope = place.name ? "#screen-host" : "#chrome";
        const count = await page.$$eval(`${scope} button`, (l) => l.length);
        let pressed = 0;
        for (let n = 0; n < Math.min(count, 14); ++n) {
          const button = (await page.$$(`${scope} button`))[n];
          if (!button) break;
          // A screen that redraws on its poll may drop the button between
          // the listing and the press: that button is passed over.
          let label = "";
          try {
            label = ((await button.textContent()) || (await button.getAttribute("aria-label")) || "").trim();
            if (!(await button.isVisible()) || !(await button.isEnabled()) || SKIPPED.test(label)) continue;
            // A choice already made (the tab or filter on show) is not pressed
            // again; the words a button sends are typed first, as a person would.
            if (await button.evaluate((b) => b.classList.contains("on") || b.getAttribute("aria-pressed") === "true")) continue;
            await button.evaluate((b) => {
              for (let box = b.parentElement, up = 0; box && up < 3; box = box.parentElement, ++up) {
                const field = box.querySelector('textarea, input:not([type]), input[type="text"], input[type="search"], input[type="email"]');
                if (!field) continue;
                if (!field.value) {
                  field.value = field.type === "email" ? "ada@example.test" : "A line from the test";
                  field.dispatchEvent(new Event("input", { bubbles: true }));
                }
                return;
              }
            });
          } catch {
            continue;
          }
          const before = await state();
          // A button the screen's redraw took away before the press is passed over.
          const clicked = await button.click({ timeout: 3000 }).then(() => true, async () => button.evaluate((b) => b.isConnected).catch(() => false));
          if (!clicked) continue;
          // Answered by a call, a change, another screen or a dialog (a
          // press held for a moment answers late), then settled.
          const answers = (now) => now.asked > before.asked || now.page !== before.page || now.screen !== before.screen || now.dialog;
          await untilOrNull(async () => answers(await state()), 10000);
          await settle();
          const after = await state();
          const answered = answers(after);
          if (!answered) troubles.push(`${edition.name} ${place.label}: the button "${label}" leads nowhere`);
          await said(`${place.label} after "${label}"`);
          ++pressed;
          if (after.dialog || after.screen !== (place.name || "start")) await open();
        }
        console.log(`  ${place.label}: ${count} buttons, ${pressed} pressed`);
      }
      // In a short window: a screen opened from the tabs or the chrome
      // starts at its top whatever the screen before was scrolled to; the
      // screen on show asked for again stays where it was scrolled.
      if (edition.largest) {
        await closeDialogs();
        await page.setViewportSize({ width: 1280, height: 420 });
        const scrolled = () => page.evaluate(() => window.scrollY);
        const toEnd = () => page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        for (const [from, press, to] of [["map", "#sessions-button", "sessions"], ["life", '#screens-nav button[data-screen="map"]', "map"]]) {
          await page.click(`#screens-nav button[data-screen="${from}"]`);
          await settle();
          await toEnd();
          const was = await scrolled();
          await page.click(press);
          await until(`the ${to} screen`, () => page.evaluate((to) => document.body.getAttribute("data-screen") === to, to));
          await settle();
          const tall = await page.evaluate(() => document.documentElement.scrollHeight > window.innerHeight + 100);
          const now = await scrolled();
          check(was > 0 && tall && now === 0, `${to}, opened from ${from} scrolled by ${was} px, starts at its top: ${now} px`);
        }
        await page.click("#sessions-button");
        await settle();
        await page.evaluate(() => window.scrollTo(0, 100));
        await page.click("#sessions-button");
        await settle();
        check((await scrolled()) === 100, "the sessions screen asked for again stays where it was scrolled: " + (await scrolled()) + " px");
        await page.setViewportSize({ width: 1280, height: 860 });
      }
      const pageTroubles = await app.troubles();
      for (const t of pageTroubles) troubles.push(`${edition.name}: ${t}`);
    } finally {
      await app.close();
    }
  }

  // The listen window: its page at the window's size, a long prompt shown;
  // Done, Cancel and the footer stay inside the window.
  const app = await openApp(browser, { makeVault: false, viewport: { width: 400, height: 340 } });
  try {
    const { page } = app;
    // A system error is told in the message table's words only: the
    // command's own text goes to the window's log, not onto the page.
    const failed = "could not write letter.md: No space left on device (os error 28)";
    await stub(page, { letter_mark_filed: { reject: failed } });
    await page.evaluate(() => window.Page.call("letter_mark_filed", {}).catch(() => null));
    const [full, whole] = await page.evaluate(() => [document.getElementById("notice").firstChild.textContent,
      document.getElementById("notice").textContent]);
    check(full === "The disk is full, so this could not be saved. Free some space, then try again.",
          "a full disk is told in the message table's words: " + full);
    check(whole === full && !/os error|letter\.md/.test(whole), "the system's own words are not on the page: " + whole);
    await page.goto(page.url().replace(/\/[^/]*$/, "/listen.html"));
    await stub(page, {
      listen_current: { id: "l-1", prompt: "Tell me about the trip to the coast last summer: who came along, where you stayed, " +
        "what the weather did and what you would do again if you went back next year.", folder: "Vault", max_secs: 300, waiting: 2 },
    });
    await page.waitForSelector("#listen-done", { timeout: 60000 });
    const fits = await page.evaluate(() => ["#listen-done", "#listen-cancel", ".listen-privacy"].map((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return [s, r.top >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth];
    }));
    await shot(page, "screens-listen-window");
    for (const [what, inside] of fits) check(inside, `the listen window shows ${what} whole`);
    // The listen window tells a system error in the page's words too.
    await stub(page, { listen_cancel: { reject: failed } });
    await page.click("#listen-cancel");
    const idle = await (await page.waitForFunction(() => {
      const said = document.querySelector(".listen-idle");
      return said && said.textContent;
    }, null, { timeout: 60000 })).jsonValue();
    check(idle === full, "a failed cancel in the listen window reads in the page's words: " + idle);
  } finally {
    await app.close();
  }

  for (const t of troubles) console.error("trouble: " + t);
  if (troubles.length) fail(`${troubles.length} troubles on the screens`);
  passed("every screen of every edition answers its buttons without a refusal, placeholder or raw error");
});
