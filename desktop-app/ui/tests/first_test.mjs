// The first screens of another edition, in a real browser: the areas home
// of the Hearthly build with its real commands and a real daemon, and the
// recorded first answer read back on the setup screen.
//   FENNICK_HEARTHLY=<program> DAEMON=<program> SHOTS=<folder> node first_test.mjs
import { runPageTest, openApp, editionProgram, check, passed, until, shot, silence, join } from "./harness.mjs";
import { readdirSync, readFileSync } from "node:fs";

await runPageTest(async (browser) => {
  const app = await openApp(browser, { program: editionProgram("Hearthly") });
  const { page, invoke } = app;
  try {
    // The areas home: the daemon's answer (this daemon runs no workstreams,
    // and says so), then the tick list of the person's own life.
    await page.click('#screens-nav button[data-screen="areas"]');
    await page.waitForSelector('#areas .tick-list[data-list="life"] .tick-thing');
    const refusal = await invoke("areas_screen", { set: null }).then(() => null, refusalText);
    if (refusal) {
      check((await page.textContent("#areas .areas-refused")) === refusal, "the areas home says the daemon's answer: " + refusal);
    }
    // The texts are the person's, written out here: a command that drifted
    // would otherwise agree with the page it feeds.
    const question = "How would you like AI to be of service?";
    check((await page.textContent("#areas .tick-list h2")) === question, "the tick list asks its question: " + question);
    const ticked = await page.$$eval("#areas .tick-thing input:checked", (l) => l.map((x) => x.value));
    check(JSON.stringify(ticked) === JSON.stringify(["better-world"]), "the list starts with its own ticks: " + ticked.join(","));
    const startLabel = "Get started with 1 thing";
    await until("the submit label", async () => (await page.textContent("#areas .tick-submit")) === startLabel, 10000);
    passed("the button says what one tick sends: " + startLabel);
    await shot(page, "areas-home");

    // Ticking and typing change the label; by rhythm regroups the things.
    await page.check('#areas .tick-thing[data-thing="bills"] input');
    await page.fill("#areas .tick-words-box", "the school messages come in Wilma");
    const twoLabel = "Get started with 2 things + what you wrote";
    await until("the label for two ticks and words", async () => (await page.textContent("#areas .tick-submit")) === twoLabel, 10000);
    passed("two ticks and typed words: " + twoLabel);
    await page.click('#areas .tick-tools button[data-group="rhythm"]');
    await page.waitForSelector('#areas .tick-group[data-group="monthly"] .tick-thing[data-thing="bills"] input:checked');
    check(await page.$eval("#areas .tick-words-box", (b) => b.value) === "the school messages come in Wilma",
          "regrouping by rhythm keeps the ticks and the words");
    await shot(page, "areas-by-rhythm");

    // Sending saves the help list through the daemon, which answers for
    // itself: what the page shows is that answer.
    const saved = await invoke("help_list_save", { lines: [{ text: "Pay the month's bills", ticked: true }], words: null })
      .then(() => null, refusalText);
    await page.click("#areas .tick-submit");
    await until("the list's verdict", () => page.$("#areas .tick-list[data-sent]"), 20000);
    const sent = await page.getAttribute("#areas .tick-list", "data-sent");
    check(saved ? sent === "failed" && (await page.textContent("#notice")) === saved : sent === "true",
          "sending the ticks gives the daemon's verdict: " + (saved || "kept"));
    const answer = await invoke("hy_answer_text", { tickedIds: ["bills", "better-world"], typed: " the school messages come in Wilma " });
    check(answer.includes("- Pay the month's bills") && answer.includes("In my own words:\nthe school messages come in Wilma"),
          "the ticks and the words become one answer:\n" + answer);

    // Another edition's work opens in that edition's app, which this PC
    // does not have.
    const missing = await invoke("areas_open_app", { app: "pennyrook" }).then(() => null, refusalText);
    await page.click('#areas .tick-thing[data-thing="bills"] .tick-app');
    await until("the open-app verdict", async () => (await page.textContent("#notice")) === missing, 10000);
    check(/Pennyrook is not installed/.test(missing), "an edition's app that is not installed is said so: " + missing);

    // A new set and a separate workspace go to the daemon; the page shows
    // what it answered.
    await page.fill("#areas .areas-set-name", "Rovu AB");
    await page.click("#areas .areas-add-set");
    await until("the set's answer", async () => (await page.isVisible("#notice")), 20000);
    const setSaid = await page.textContent("#notice");
    const sets = await page.$$eval("#areas .areas-sets .tab", (l) => l.map((t) => t.getAttribute("data-set")));
    check(setSaid.length > 0, "adding a set is answered: " + setSaid + " (tabs: " + sets.join(",") + ")");
    await page.fill("#areas .ws-project", join(app.root, "clients", "Rovu"));
    await page.click("#areas .ws-make");
    await until("the workspace answer", async () => /workspace/.test(await page.textContent("#notice")), 20000);
    passed("making a workspace gives the daemon's answer: " + (await page.textContent("#notice")));
    await shot(page, "areas-answered");

    // The week belongs to the areas edition too: it shows the daemon's answer.
    const week = await invoke("week_screen", {}).then(() => null, refusalText);
    await page.click('#screens-nav button[data-screen="week"]');
    await page.waitForSelector("#week, #screen-host .placeholder");
    if (week) check((await page.textContent("#screen-host .placeholder")) === week, "the week says the daemon's answer: " + week);
    await shot(page, "week-hearthly");

    // A recorded first answer: the setup screen reads its note back and
    // says the verdict's line while the words are not there yet.
    const clip = join(app.root, "first-answer.wav");
    silence(clip, 7);
    const imported = await (await fetch(`http://127.0.0.1:${app.daemonPort}/transcriptions/import-file`, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ path: clip }),
    })).json();
    console.log("imported: " + JSON.stringify(imported));
    const note = await until("the recording's note", () => findNote(join(app.vault, "Registry")), 30000);
    await page.click('#screens-nav button[data-screen="setup"]');
    await page.waitForSelector("#setup-checks");
    // The first run's report line is kept on the screen as the person reads
    // it, and the setup card invites a report in the same words.
    const reportWords = "Stuck here? Tell me what happened I'll send it on with which step failed.";
    await until("the first run's report line", async () => (await page.getAttribute("#screen-host", "data-report-line")) === reportWords, 10000);
    check((await page.textContent("#screen-host .report")).replace(/\s+/g, " ").trim() === reportWords,
          "the setup screen invites a report: " + (await page.textContent("#screen-host .report")));
    await page.evaluate(([n]) => window.FirstRun.watchClip(document.getElementById("screen-host"), window.Page, n, 1), [note]);
    await page.waitForSelector("#setup-answer .a-clip");
    const status = await invoke("clip_transcript", { filePath: note });
    const verdict = await invoke("clip_wait_verdict", { status: status.audio_status, elapsedSecs: 0, transcriptPresent: false });
    const line = await page.textContent("#setup-answer .a-clip");
    check(line === verdict.line || (verdict.action !== "keep" && line.length > 0),
          `the recording's line (${status.audio_status}): ${line}`);
    check((await page.textContent("#setup-answer .a-heading")).length > 0, "the answer panel heads the recording");
    await shot(page, "setup-recorded-answer");

    // The language step at the foot of the setup screen stores the choice
    // in the vault's settings in the form the daemon reads.
    const step = await invoke("locale_step", { osLanguages: ["sv-SE"], osRegion: "SE" });
    check(step.languages.includes("sv") && step.markets.includes("SE"), "the language step offers Swedish and Sweden");
    await page.waitForSelector('#language-step select[name="language"]');
    await page.selectOption('#language-step select[name="language"]', "sv");
    await page.selectOption('#language-step select[name="region"]', "SE");
    // The setup screen draws itself anew every few seconds: the control the
    // person is on keeps the focus, and the picks stay, across the redraws.
    await page.focus('#language-step select[name="language"]');
    await page.$eval("#language-step", (s) => { s.__before = true; });
    // It draws again only when what it shows changed: marked as another
    // English, it does at its next ask, whatever the machine's pace.
    await page.evaluate(() => { window.__lang = document.documentElement.lang; document.documentElement.lang += "-x-redraw"; });
    await until("the setup screen drawn again", () => page.$eval("#language-step", (s) => !s.__before).catch(() => false));
    await page.evaluate(() => { document.documentElement.lang = window.__lang; });
    const held = await page.evaluate(() => [document.activeElement.name, document.activeElement.value,
                                            document.querySelector('#language-step select[name="region"]').value]);
    check(held.join(",") === "language,sv,SE", "the focus and the picks stay through the setup screen's redraw: " + held.join(","));
    await shot(page, "setup-language");
    await page.click("#language-step button");
    const stored = () => { try { return JSON.parse(readFileSync(join(app.vault, ".tallyfern", "config.json"), "utf8")).locale; } catch { return null; } };
    await until("the stored language", () => stored() === "sv|SE", 15000);
    passed("the chosen language and country are stored: " + stored());

    // The person's own answer is read back as they typed it: markup stays
    // text, Arabic inside a Latin line keeps its order, and a pasted link
    // longer than the line breaks rather than widen the page.
    const typed = "https://example.test/" + "apathwithoutanyroomtobreak".repeat(12) + " <b>bold</b> & “quotes” 😀 مرحبا Ada";
    await page.evaluate((text) => { window.FirstRun.facts().answer = { text, origin: "typed", seconds: null, has_clip: false }; }, typed);
    // The answer may first be drawn while the chosen language's words are
    // still on their way; the reading that counts is the one in Swedish.
    const quoted = await until("the typed answer read back in Swedish marks", () => page.$eval("#setup-answer .a-quoted",
      (q) => (q.textContent.startsWith("\u201d") ? q.textContent : null)).catch(() => null), 10000);
    const wide = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth,
                                            document.querySelectorAll("#setup-answer b").length]);
    // In Swedish quotation marks, chosen above; the Arabic in it held apart.
    check(quoted === "”\u2068" + typed + "\u2069”" && wide[2] === 0, "the typed answer is shown as the person's own text: " + quoted.slice(-40));
    check(wide[0] <= wide[1], `a long pasted link in the answer breaks within the window: ${wide[0]} of ${wide[1]} px`);

    const troubles = await app.troubles();
    check(troubles.length === 0, "the Hearthly first screens ran without errors " + troubles.join("; "));
  } finally {
    await app.close();
  }
});

// A command's refusal as the page received it.
function refusalText(error) {
  return String((error && error.message) || error).replace(/^page\.evaluate:\s*(Error:\s*)?/, "");
}

// The note of an imported recording: the Markdown file under `dir` that
// carries an audio status (the vault holds no other).
function findNote(dir) {
  let entries = [];
  try { entries = readdirSync(dir, { withFileTypes: true }); } catch { return null; }
  for (const e of entries) {
    const p = join(dir, e.name);
    if (e.isDirectory()) {
      const found = findNote(p);
      if (found) return found;
    } else if (e.name.endsWith(".md") && /\naudio_status:/.test(readFileSync(p, "utf8"))) {
      return p;
    }
  }
  return null;
}
