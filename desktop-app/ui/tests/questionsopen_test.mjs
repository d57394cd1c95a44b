// The Questions screen left open while its cards change elsewhere, in a
// real browser against the real daemon: a card another computer answered
// otherwise shows both answers and keeps the person's own with one press,
// the card written once and left so; and cards answered or removed
// elsewhere leave no room behind for a pointer that is not on the page,
// nor past a key the person presses.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node questionsopen_test.mjs
import { renameSync, rmSync } from "node:fs";
import { check, passed, until, shot, runPageTest, openApp, pressSettled, writeFileSync, readFileSync, mkdirSync, join, messages,
         pageTimersPast } from "./harness.mjs";

const field = (text, key) => {
  const m = text.match(new RegExp("^" + key + ": *(.*)$", "m"));
  return m ? m[1].replace(/^"(.*)"$/, "$1") : null;
};
const stamp = (ms) => new Date(ms).toISOString().replace(/\.\d+Z$/, "Z");

await runPageTest(async (browser) => {
  const app = await openApp(browser, { viewport: { width: 1180, height: 860 } });
  const { page, invoke } = app;
  try {
    const questions = join(app.vault, "Registry", "me", "questions");
    mkdirSync(questions, { recursive: true });
    const path = (slug) => join(questions, slug + ".md");
    const read = (slug) => readFileSync(path(slug), "utf8");
    // Written whole, as a sync tool or an editor renames a finished file in.
    const plant = (slug, text) => {
      const part = join(questions, "." + slug + ".part");
      writeFileSync(part, text);
      renameSync(part, path(slug));
    };
    const card = (slug, question) => `---\nentity_type: question\nslug: ${slug}\nquestion: "${question}"\nstatus: open\n` +
      `kind: judgment\nasked_by: dreamer:weekly\nasked_at: ${stamp(Date.now() - 60000)}\n---\n\n${question}\n`;
    const shell = JSON.parse(readFileSync(join(messages, "en", "shell.json"), "utf8"));
    const firstrun = JSON.parse(readFileSync(join(messages, "en", "firstrun.json"), "utf8"));
    // What came while the screen is open waits behind its line until the
    // person asks for it.
    const untilShown = (what, selector, ms = 60000) => until(what, async () => {
      if (await page.$(selector)) return true;
      const more = await page.$("#inbox .q-new");
      if (more) await more.click().catch(() => {});
      return false;
    }, ms);
    await page.click('#screens-nav button[data-screen="inbox"]');

    // ---- Two answers, and the person keeps theirs ----
    plant("q-blue", card("q-blue", "Is the Blue account yours?"));
    await untilShown("the card listed", '#inbox [data-slug="q-blue"]');
    await invoke("inbox", { books: "", period: "", status: null });
    await invoke("answer_question", { slug: "q-blue", text: "Yes, mine", attachments: null });
    await until("the person's answer on the card", () => field(read("q-blue"), "answer") === "Yes, mine");
    const mine = read("q-blue");
    // Another computer's answer comes over it through the synced folder:
    // this daemon writes its own back once, then leaves the same pair.
    const theirs = mine.replace(/^answer: .*$/m, 'answer: "No, the business\'s"')
      .replace(/^answered_at: .*$/m, "answered_at: " + stamp(Date.now() + 1000));
    plant("q-blue", theirs);
    await until("this computer's answer written back once", () => field(read("q-blue"), "answer") === "Yes, mine");
    plant("q-blue", theirs);
    const box = '#inbox .q-confirm[data-slug="q-blue"]';
    await untilShown("both answers shown", `${box} .q-keep-mine`);
    const shown = await page.textContent(box);
    check(shown.includes(firstrun.answer_confirm_ask) && shown.includes("No, the business") &&
          shown.includes(shell.confirm_yours.replace("{answer}", "Yes, mine")),
          "the card shows both answers and asks which stands: " + shown);
    check(field(read("q-blue"), "answer") === "No, the business's", "the other computer's answer is left as it is until the person says");
    await shot(page, "questionsopen-two-answers");
    await pressSettled(page, `${box} .q-keep-mine`);
    await until("the kept answer on the card", () => field(read("q-blue"), "answer") === "Yes, mine", 20000);
    await until("the card to leave the answers to confirm", async () => !(await page.$(box)), 20000);
    const kept = read("q-blue");
    check(field(kept, "answered_by") === "user" && kept.slice(kept.indexOf("\n---\n")) === theirs.slice(theirs.indexOf("\n---\n")) &&
          field(kept, "question") === field(theirs, "question") && field(kept, "asked_at") === field(theirs, "asked_at"),
          "one press keeps this computer's answer, nothing else of the card rewritten: " + kept);
    // Nothing writes the card again (the other computer's daemon has its own
    // note of the pair; this one has the person's new receipt).
    await pageTimersPast(page, 3000);
    check(read("q-blue") === kept, "the kept card is written no more");
    passed("a card answered otherwise on another computer: both shown, the person's own kept with one press");

    // ---- Rooms of cards that left ----
    const slugs = ["q-left-0", "q-left-1", "q-left-2", "q-left-3"];
    for (const slug of slugs) plant(slug, card(slug, `Was payment ${slug} rent?`));
    for (const slug of slugs) await untilShown("the cards listed", `#inbox [data-slug="${slug}"]`);
    const rooms = () => page.evaluate(() => document.querySelectorAll("#inbox .q-gone").length);
    // The pointer resting on the list: a card removed elsewhere keeps its room.
    // Brought into the window first, as the person scrolls to it: a
    // pointer moved past the window's edge has left the page.
    await page.locator('#inbox [data-slug^="q-left-"]').last().scrollIntoViewIfNeeded();
    const row = await page.locator('#inbox [data-slug^="q-left-"]').last().boundingBox();
    await page.mouse.move(row.x + 20, row.y + row.height / 2);
    rmSync(path(slugs[0]));
    await page.waitForSelector("#inbox .q-gone");
    // A key pressed is the person's own step: the room goes, the pointer still.
    await page.keyboard.press("Shift");
    await until("the room given up on a key", async () => (await rooms()) === 0);
    // The pointer gone from the window: the room held for it goes, and cards
    // answered or removed meanwhile leave none.
    rmSync(path(slugs[1]));
    await page.waitForSelector("#inbox .q-gone");
    await page.evaluate(() => document.documentElement.dispatchEvent(new PointerEvent("pointerout", { bubbles: true, relatedTarget: null })));
    await until("the room given up once the pointer left", async () => (await rooms()) === 0);
    rmSync(path(slugs[2]));
    plant(slugs[3], read(slugs[3]).replace("status: open", `status: answered\nanswer: "Yes"\nanswered_by: weekly\nanswered_at: ${stamp(Date.now())}`));
    await until("the cards gone from the list", async () => !(await page.$(`#inbox [data-slug="${slugs[2]}"], #inbox [data-slug="${slugs[3]}"]`)));
    check((await rooms()) === 0, "cards answered or removed elsewhere, the pointer away, leave no room behind");
    passed("no rooms pile up for a pointer away from the page, and a key gives them up");
    const troubles = await app.troubles();
    check(troubles.length === 0, "no page errors: " + troubles.join("; "));
  } finally {
    await app.close();
  }
});
