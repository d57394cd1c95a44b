// Spoken material in the page, end to end: Chromium's fake microphone plays
// a recording made by espeak-ng, the page records it (the listen window and
// the hold-to-record clip), the real daemon files it and the speech engine
// stand-in transcribes it. Then the history's rows and actions, and the
// processing, queue, timeline and year screens over an index fixture.
import { spawn, execFileSync } from "node:child_process";
import {
  runPageTest, launchBrowser, openApp, editionProgram, check, until, untilOrNull, shot, pageTimersPast, daemonProgram, send, passed, stub, unstub,
  pageQuiet,
  join, existsSync, readFileSync, writeFileSync, mkdirSync,
} from "./harness.mjs";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";

const WORDS = "please call me tomorrow morning about the meeting";

// A program of the machine run in the test's folder: espeak-ng's sound
// server library writes its settings and runtime files under HOME and
// XDG_RUNTIME_DIR, which must never be the person's.
function runHere(dir, program, args) {
  const env = { ...process.env, HOME: dir, XDG_CONFIG_HOME: join(dir, ".config"), XDG_CACHE_HOME: join(dir, ".cache"),
                XDG_RUNTIME_DIR: dir };
  execFileSync(program, args, { env });
}

// The Transcribe screen opened and its hold-to-record button pressed down
// (and held until the caller lets the mouse go).
async function pressHold(page) {
  await page.click("#screens-nav button[data-screen=transcribe]");
  await page.waitForSelector("#sp-hold");
  const hold = await page.$("#sp-hold");
  const box = await hold.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  return hold;
}

// The spoken words as the fake microphone plays them: 48 kHz mono PCM.
function speechFile(dir) {
  const raw = join(dir, "speech-raw.wav"), wav = join(dir, "speech.wav");
  runHere(dir, "espeak-ng", ["-s", "140", "-w", raw, WORDS + ". " + WORDS + "."]);
  runHere(dir, "ffmpeg", ["-nostdin", "-v", "error", "-y", "-i", raw, "-ar", "48000", "-ac", "1", wav]);
  return wav;
}

// `quillmoor_daemon listen` as a person runs it in a terminal of the same home.
// Its settings are the vault's, as in the sessions the application starts.
function listen(app, args) {
  const env = { ...app.env, QM_CONFIG_DIR: join(app.vault, ".tallyfern") };
  const child = spawn(daemonProgram, ["listen", ...args], { env, stdio: ["ignore", "pipe", "pipe"] });
  child.out = "";
  child.err = "";
  child.stdout.on("data", (d) => (child.out += d));
  child.stderr.on("data", (d) => (child.err += d));
  child.ended = new Promise((r) => child.on("exit", (code) => r(code)));
  return child;
}

// What `ended` gives, or "still running" after `ms`; the wait ends either way.
function within(ended, ms) {
  let timer;
  const late = new Promise((r) => { timer = setTimeout(() => r("still running"), ms); });
  return Promise.race([ended, late]).finally(() => clearTimeout(timer));
}

// The address of the next window the application asks for, from the page's
// event stream.
async function watchWindows(page) {
  await page.evaluate(() => {
    window.__windows = [];
    for (const s of window.__sources) {
      s.addEventListener("shell:window-open", (e) => window.__windows.push(JSON.parse(e.data)));
    }
  });
}
async function nextWindow(page, seen) {
  return until("the listen window to be asked for", () => page.evaluate((n) => {
    const w = window.__windows[n];
    return w && w.label === "listen" ? w : null;
  }, seen), 30000);
}

async function openListenWindow(app, base, seen) {
  const wanted = await nextWindow(app.page, seen);
  check(wanted.width === 400 && wanted.height === 340, "the listen window is 400 by 340");
  const win = await app.context.newPage();
  await win.setViewportSize({ width: wanted.width, height: wanted.height });
  const troubles = [];
  win.on("pageerror", (e) => troubles.push("page error: " + e.message));
  await win.goto(base + wanted.url);
  win.troubles = troubles;
  return win;
}

const began = Date.now();
const mark = (what) => console.log(`-- ${((Date.now() - began) / 1000).toFixed(1)} s: ${what}`);
await runPageTest(async (plainBrowser) => {
  const dir = mkdtempSync(join(tmpdir(), "qm-spoken-"));
  const wav = speechFile(dir);
  const opened = [];
  const browser = await launchBrowser(["--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream",
                                       "--use-file-for-fake-audio-capture=" + wav]);
  try {
    // ---- the edition gate: another edition offers none of these screens
    {
      const other = await openApp(browser, { program: editionProgram("Quillmoor"), makeVault: false });
      const refused = await other.invoke("tw_history", {}).then(() => null, (e) => String(e));
      check(/tw_history is a Tonewell command, and this is Quillmoor$/.test(refused), "tw_history is Tonewell's: " + refused);
      await until("the Quillmoor screens", () => other.page.$("#screens-nav button[data-screen=timeline]"));
      check(!(await other.page.$("#screens-nav button[data-screen=transcribe]")), "Quillmoor has no Transcribe screen");
      // A fresh vault's index is being made from its notes at first: the
      // screen says so until it is there.
      const pennyrook = await untilOrNull(async () => {
        const said = await other.invoke("screen_processing", {}).then(() => "answered", (e) => String(e));
        return /being rebuilt/.test(said) ? null : said;
      }, 60000) || "still being rebuilt after a minute";
      check(pennyrook === "answered", "processing is Quillmoor's too: " + pennyrook);
      await other.close();
    }

    mark("gate checked");
    // The daemon looks for new work often, so that the test does not wait on it.
    const app = await openApp(browser, { program: editionProgram("Tonewell"),
                                         env: { QM_DAEMON_WATCH_INTERVAL_MS: "200", QM_DAEMON_GPU_SCAN_MS: "500" } });
    mark("app open");
    opened.push(app);
    const { page } = app;
    const base = new URL(page.url()).origin;
    await watchWindows(page);
    let windows = 0;

    // ---- the listen window answers `quillmoor_daemon listen`
    {
      const asked = listen(app, ["--prompt", "What shall I tell them?"]);
      const win = await openListenWindow(app, base, windows++).catch(async (e) => {
        console.error("listen: " + asked.out + asked.err);
        console.error("pending: " + await (await fetch(`http://127.0.0.1:${app.daemonPort}/listen/pending`)).text());
        console.error("app: " + app.app.err.slice(-3000));
        throw e;
      });
      await win.waitForSelector(".listen-view[data-stage=recording]", { timeout: 30000 });
      check((await win.textContent(".listen-prompt")) === "What shall I tell them?", "the window shows the prompt");
      const listenWords = await app.invoke("listen_words", { waiting: 0 });
      check((await win.textContent(".listen-eyebrow")) === listenWords.title, "the window says what it is for: " + listenWords.title);
      check(/Ctrl\+Alt\+Enter finishes from any app\./.test(await win.textContent(".listen-shortcut")), "the window names the key");
      await until("six seconds recorded", async () => /^0:(0[6-9]|[1-5]\d)$/.test(await win.textContent("#listen-time")), 30000);
      await shot(win, "spoken-listen-recording");
      await win.click("#listen-done");
      await win.waitForSelector(".listen-view[data-stage=sent], .listen-view[data-stage=idle]", { timeout: 60000 });
      const code = await within(asked.ended, 180000);
      check(code === 0, "listen ends 0 once it has the words: " + code + " " + asked.err);
      check(/^Voice answer, \d+ s:\n\n\S/.test(asked.out), "listen prints the transcript: " + JSON.stringify(asked.out));
      // The stand-in engine hears espeak's voice roughly: words, not these words.
      check(asked.out.split("\n\n")[1].trim().split(/\s+/).length >= 3, "the spoken words came through: " + JSON.stringify(asked.out));
      check(win.troubles.length === 0, "the listen window ran without errors: " + win.troubles.join("; "));
      await win.close();
    }
    {
      const asked = listen(app, ["--prompt", "Never mind"]);
      const win = await openListenWindow(app, base, windows++);
      await win.waitForSelector(".listen-view[data-stage=recording]", { timeout: 30000 });
      await win.click("#listen-cancel");
      await win.waitForSelector(".listen-view[data-stage=idle]");
      await shot(win, "spoken-listen-cancelled");
      const code = await within(asked.ended, 60000);
      check(code === 1, "cancelling the window ends listen with its cancelled code: " + code);
      await win.close();
    }

    mark("listen window done");
    // ---- the hold-to-record clip on the Transcribe screen
    const hold = await pressHold(page);
    await until("the clip to record", () => page.$("#sp-transcribe[data-hold=recording]"), 15000);
    await until("the stop label", async () => /^Stop \(0:0[2-9]\)$/.test(await hold.textContent()), 15000);
    await until("seven seconds recorded", async () => /^Stop \(0:(0[7-9]|[1-5]\d)\)$/.test(await hold.textContent()), 30000);
    await shot(page, "spoken-hold-recording");
    await page.mouse.up();
    await until("the clip's words", () => page.$("#sp-transcribe[data-hold=words]"), 180000);
    const said = await page.textContent("#sp-said");
    check(said.trim().split(/\s+/).length >= 3, "the held clip's words appear: " + said);
    await until("the clip in the history", async () => /Recorded here/.test(await page.textContent("#sp-history")), 20000);
    await shot(page, "spoken-transcribe");
    // At rest the window tells each poll that the history is unchanged, and
    // the rows drawn stay the very same: between two such answers nothing
    // in the list is drawn again.
    {
      await page.evaluate(() => {
        window.__historyDraws = 0;
        new MutationObserver(() => ++window.__historyDraws)
          .observe(document.getElementById("sp-history"), { childList: true, subtree: true });
      });
      const answers = [];
      const told = async (response) => {
        if (!/\/invoke\/tw_history$/.test(new URL(response.url()).pathname)) return;
        // The served page's answer comes as {ok, value}.
        const value = await response.json().then((a) => a && a.value, () => null);
        answers.push({ unchanged: !!value && value.unchanged === true && typeof value.version === "string" &&
                                  Object.keys(value).length === 3,
                       draws: await page.evaluate(() => window.__historyDraws).catch(() => -1) });
      };
      page.on("response", told);
      const quietPairs = () => answers.slice(1).filter((a, i) => a.unchanged && answers[i].unchanged);
      await until("two polls in a row told unchanged", () => quietPairs().length >= 2, 60000);
      page.off("response", told);
      const redrawn = answers.slice(1).filter((a, i) => a.unchanged && answers[i].unchanged && a.draws !== answers[i].draws);
      check(redrawn.length === 0, "an unchanged history draws nothing: " + JSON.stringify(answers));
      passed("an unchanged history");
    }

    mark("held clip done");
    // ---- an imported file walks its row from queued to done
    const vault = app.vault;
    const memo = join(dir, "imported-memo.wav");
    runHere(dir, "espeak-ng", ["-s", "120", "-w", memo, (WORDS + ". ").repeat(6)]);
    const imported = await (await fetch(`http://127.0.0.1:${app.daemonPort}/transcriptions/import-file`, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ path: memo }),
    })).text();
    check(/"ok":true/.test(imported), "the daemon took the file: " + imported);
    const notePath = JSON.parse(imported).file_path;
    // Every badge the row shows, in order, as the history redraws.
    await page.evaluate((path) => {
      window.__pills = [];
      const list = document.getElementById("sp-history");
      const note = () => {
        const row = [...list.querySelectorAll(".sp-row")].find((r) => r.getAttribute("data-file") === path);
        const pill = row && row.querySelector("[data-role=pill]");
        const text = pill ? pill.textContent : null;
        if (text && window.__pills[window.__pills.length - 1] !== text) window.__pills.push(text);
      };
      new MutationObserver(note).observe(list, { childList: true, subtree: true, characterData: true });
      note();
    }, notePath);
    const pills = await until("the imported row to be transcribed", async () => {
      const seen = await page.evaluate(() => window.__pills);
      return seen.includes("Transcribed") ? seen : null;
    }, 90000).catch(async (e) => {
      console.error("pills: " + JSON.stringify(await page.evaluate(() => window.__pills)));
      console.error("history: " + JSON.stringify(await app.invoke("tw_history", {})).slice(0, 3000));
      throw e;
    });
    const done = pills.indexOf("Transcribed");
    check(pills.slice(0, done).some((p) => /^Queued|^Transcribing|^Converting audio|^Loading model/.test(p)),
          "the row was queued or transcribing before it was done: " + pills.join(" → "));
    console.log("row pills: " + pills.join(" → ") + (pills.some((p) => /^Transcribing \d+%$/.test(p)) ? "" : " (no percentage caught)"));
    check(existsSync(notePath), "the row names its note on disk: " + notePath);
    await shot(page, "spoken-history");
    const rowSel = `#sp-history .sp-row[data-file="${notePath.replace(/"/g, '\\"')}"]`;

    // Re-run: the note goes back to the engine and comes back done.
    const before = readFileSync(notePath, "utf8");
    await page.click(rowSel + " .sp-menu-button");
    await shot(page, "spoken-history-menu");
    await page.click(rowSel + " [data-action=retranscribe]");
    await until("the note to be re-run", () => readFileSync(notePath, "utf8") !== before, 30000);
    await until("the re-run to finish", () => /audio_status: done/.test(readFileSync(notePath, "utf8")), 120000);
    await until("the row back to done", () => page.$(rowSel + "[data-pill=done]"), 30000);
    // Accept: the note says it is accepted, its recording goes, and the row
    // offers only the transcript's own actions.
    await page.click(rowSel + " .sp-menu-button");
    await page.click(rowSel + " [data-action=accept]");
    await until("the note to be accepted", () => /transcription_accepted: true/.test(readFileSync(notePath, "utf8")), 20000);
    check(/transcript_only: true/.test(readFileSync(notePath, "utf8")), "accepting keeps the transcript alone");
    await until("the accepted row", async () => /Accepted/.test(await page.textContent(rowSel)), 20000);
    // Its menu's entries are made as it opens: opened, it offers no accept.
    await page.click(rowSel + " .sp-menu-button");
    await until("the accepted row's menu", () => page.$(rowSel + " [data-action=delete]"), 20000);
    check(!(await page.$(rowSel + " [data-action=accept]")) && !!(await page.$(rowSel + " [data-action=copy_path]")),
          "the accepted row's menu offers no accept");
    await page.click(rowSel + " .sp-menu-button");
    // Delete asks first, then removes the note.
    await page.click(rowSel + " .sp-menu-button");
    await page.click(rowSel + " [data-action=delete]");
    await page.waitForSelector("#sheet-dialog[open]");
    check(/Delete this transcription\?/.test(await page.textContent("#sheet-dialog-title")), "deleting asks first");
    await shot(page, "spoken-history-delete");
    await page.click("#sp-confirm");
    await until("the note to go", () => !existsSync(notePath), 30000);
    await until("the row to go", async () => !(await page.$(rowSel)), 20000);

    mark("history done");
    // ---- a row's menu, as long as the daemon makes it, over two rows with
    // the consent banner over the window's foot: every entry can be reached
    // and pressed, and Escape or a press elsewhere closes the menu with the
    // focus back on its "⋯".
    {
      const menuOf = (text) => [
        ...(text ? [{ action: "accept", label: "Accept transcription" }] : []),
        { action: "delete_source", label: "Delete source audio (keep transcript)" },
        { action: "retranscribe", label: "Re-transcribe" },
        ...["sv", "en", "fi", "no", "da", "de", "es", "fr", "pt", "auto"].map((language) =>
          ({ action: "retranscribe_in", label: "In " + language, language })),
        ...(text ? [{ action: "copy_transcription", label: "Copy transcription", divider_before: true }] : []),
        { action: "copy_path", label: "Copy file path", divider_before: !text },
        { action: "reveal", label: "Show markdown in Explorer" },
        { action: "delete", label: "Delete transcription", destructive: true, divider_before: true },
      ];
      const rows = ["first", "second"].map((name) => ({ file_path: join(vault, "Registry", "me", "voice", name + ".md"),
        title: name, body: "Words of the " + name + " memo.", pill: { label: "Transcribed", style: "done" }, menu: menuOf(true) }));
      // The consent banner is the real one: nothing here accepts it.
      await stub(page, { tw_history: { ok: true, not_ready: null, rows, version: "menu-fixture", unchanged: true } });
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.click("#screens-nav button[data-screen=processing]");
      await page.click("#screens-nav button[data-screen=transcribe]");
      await until("the two rows and the banner", () => page.evaluate(() => document.querySelectorAll("#sp-history .sp-row").length === 2 &&
        document.getElementById("foot-banners").getBoundingClientRect().height > 0));
      // Whether the entry is what a press at its middle reaches, in sight.
      const onTop = (sel) => page.$eval(sel, (e) => {
        const r = e.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return r.top >= 0 && r.bottom <= innerHeight && !!hit && e.contains(hit);
      });
      for (const row of rows) {
        const at = `#sp-history .sp-row[data-file="${row.file_path}"]`;
        await page.click(at + " .sp-menu-button");
        const entries = await page.$$eval(at + " .sp-menu-item", (l) => l.map((e) => e.getAttribute("data-action")));
        check(entries.length === row.menu.length, `${row.title}: the menu offers all ${row.menu.length} entries: ${entries.length}`);
        for (const action of entries) {
          check(await onTop(`${at} [data-action="${action}"]`), `${row.title}: the menu's "${action}" can be pressed where it opened`);
        }
        if (row === rows[1]) await shot(page, "spoken-history-menu-at-foot");
        // Scrolled to the end of the page, its last entry still can be.
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        check(await onTop(at + " [data-action=delete]"), `${row.title}: "Delete transcription" can be pressed at the page's end`);
        const box = await page.$eval(at + " [data-action=delete]", (e) => { const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
        await page.mouse.click(box[0], box[1]);
        await page.waitForSelector("#sheet-dialog[open]");
        await page.keyboard.press("Escape");
        await page.waitForSelector("#sheet-dialog[open]", { state: "detached" });
        check(await page.$eval(at + " .sp-menu", (m) => m.hidden), `${row.title}: the menu closed as its entry was pressed`);
      }
      // Escape, and a press elsewhere on the page, close it.
      const at = `#sp-history .sp-row[data-file="${rows[0].file_path}"]`;
      for (const how of ["Escape", "a press elsewhere"]) {
        await page.click(at + " .sp-menu-button");
        await page.waitForSelector(at + " .sp-menu:not([hidden])");
        if (how === "Escape") await page.keyboard.press("Escape");
        else await page.click("#sp-transcribe .sp-head h1");
        await until(`the menu closed by ${how}`, () => page.$eval(at + " .sp-menu", (m) => m.hidden), 5000);
        const focused = await page.$eval(at + " .sp-menu-button", (b) => b === document.activeElement ? "⋯" :
          (document.activeElement ? document.activeElement.outerHTML.slice(0, 80) : "nothing"));
        check(focused === "⋯", `${how}: the focus is back on "⋯": ${focused}`);
      }
      await unstub(page);
      await page.setViewportSize({ width: 1180, height: 860 });
    }
    mark("history menu done");
    // ---- a history of 20,000 memos: drawn and answering within 2 s of the
    // screen's opening, as far as the person can see and a screen beyond;
    // more rows as they scroll towards its end, and a change told keeps the
    // rows drawn (and the place scrolled to).
    {
      const many = 20000;
      const rows = Array.from({ length: many }, (_, n) => ({ file_path: join(vault, "Registry", "me", "voice", `m${n}.md`),
        title: `memo ${n}`, body: `Words of memo ${n}.`, pill: { label: "Transcribed", style: "done" },
        menu: [{ action: "copy_path", label: "Copy file path" }, { action: "delete", label: "Delete transcription", destructive: true }] }));
      await stub(page, { tw_history: { ok: true, not_ready: null, rows, version: "many", unchanged: false } });
      await page.click("#screens-nav button[data-screen=processing]");
      const opened = Date.now();
      await page.click("#screens-nav button[data-screen=transcribe]");
      await page.waitForSelector("#sp-history .sp-row");
      await page.click(`#sp-history .sp-row[data-file="${rows[0].file_path}"] .sp-menu-button`);
      await page.waitForSelector(`#sp-history .sp-row[data-file="${rows[0].file_path}"] .sp-menu:not([hidden])`);
      const took = Date.now() - opened;
      await page.keyboard.press("Escape");
      const drawn = () => page.evaluate(() => document.querySelectorAll("#sp-history .sp-row").length);
      const first = await drawn();
      check(took < 2000 && first >= 1 && first <= 1000,
            `20,000 memos: drawn and a row's menu open ${took} ms after the screen opened, ${first} rows drawn`);
      // The window is asked for the rows the page draws, not the whole history.
      const asked = (await page.evaluate(() => window.__calls)).filter(([name]) => name === "tw_history").map(([, a]) => a);
      check(asked.length > 0 && asked.every((a) => typeof a.count === "number" && a.count <= 1000),
            "the page asks for the rows it draws: " + JSON.stringify(asked));
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      const more = await until("more rows as the person scrolls", async () => { const n = await drawn(); return n > first ? n : null; }, 10000);
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      const scrolledTo = await page.evaluate(() => window.scrollY);
      // A new version read (the screen asks again after a few quiet seconds):
      // drawn again with the rows it had and the place scrolled to.
      await stub(page, { tw_history: { ok: true, not_ready: null, rows, version: "many-2", unchanged: false } });
      await until("the history read again", () => page.evaluate(() => window.__calls.some(([name]) => name === "tw_history")), 20000);
      await pageQuiet(page);
      const after = await drawn();
      const scrolledAfter = await page.evaluate(() => window.scrollY);
      check(after >= more && after < many,
            `drawn again it keeps its ${more} rows or more (${after}), not all ${many}`);
      check(scrolledTo > 0 && Math.abs(scrolledAfter - scrolledTo) < 50, `the place scrolled to stays: ${scrolledTo} then ${scrolledAfter}`);
      await unstub(page);
    }
    mark("long history done");
    // ---- the fixture: 600 photo notes of 2019 whose captions match a
    // search, and three voice memos of 2021 that failed, indexed by the
    // daemon as it indexes every note.
    const photos = join(vault, "Registry", "me", "photos", "fixture");
    const memos = join(vault, "Registry", "me", "voice", "fixture");
    mkdirSync(photos, { recursive: true });
    mkdirSync(memos, { recursive: true });
    for (let n = 0; n < 600; ++n) {
      const at = new Date(Date.UTC(2019, 5, 1) + n * 60000).toISOString().replace(/\.\d+Z$/, "Z");
      writeFileSync(join(photos, `p${n}.md`), `---\nstatus: done\nvisual_status: done\ncaptured_at: ${at}\ncaption: Beach day ${n}\n---\n`);
    }
    for (let n = 0; n < 3; ++n) {
      writeFileSync(join(memos, `v${n}.md`), `---\nstatus: failed\naudio_status: failed\ncaptured_at: 2021-03-01T00:00:0${n}Z\n` +
                    `transcription_error: the engine gave up\n---\n`);
    }
    await until("the fixture in the index", async () => {
      const y = await app.invoke("screen_years", {});
      const count = (year) => ((y.years || []).find((x) => x.year === year) || {}).count;
      return count(2019) === 600 && count(2021) === 3;
    }, 90000);
    mark("fixture indexed");

    await page.click("#screens-nav button[data-screen=processing]");
    await page.waitForSelector("#sp-pending dt");
    check((await page.textContent("#sp-daemon-line")) === "Daemon connected", "processing says the daemon is connected");
    check(/Spawned by this app \(pid \d+, port \d+\)/.test(await page.textContent("#sp-processing .sp-daemon")),
          "processing says who runs the daemon");
    const pendingText = await page.textContent("#sp-pending");
    check(/Voice memos awaiting transcription/.test(pendingText) && /Items completed in last 24h/.test(pendingText),
          "processing lists the pending queue");
    const failedText = await page.textContent("#sp-failed");
    check(/Failed transcriptions \(voice \+ video\)3/.test(failedText) && /Retry all 3 failed/.test(failedText),
          "processing shows the fixture's three failed memos: " + failedText);
    await until("the GPU panel", () => page.$("#sp-processing .sp-gpu h2"));
    await shot(page, "spoken-processing");

    await page.click("#screens-nav button[data-screen=queue]");
    await page.waitForSelector("#sp-queue .sp-gpu h2");
    check(/GPU scheduler/.test(await page.textContent("#sp-queue")), "the queue screen shows the scheduler");
    await shot(page, "spoken-queue");
    // The panel is asked again every few seconds: an answer the same as the
    // last leaves what it drew in place (built anew each time, it kept an
    // idle screen laying out and painting), and a changed one is drawn.
    const busy = { ok: true, running: true, queue_size: 1, queue_label: "Queue: 1", current_name: "a.m4a",
                   queue_items: [{ name: "b.m4a", wait: "5s" }], recent: [] };
    const gpuText = () => page.$eval("#sp-queue .sp-gpu", (n) => n.textContent).catch(() => "");
    const gpuAsked = () => page.evaluate(() => window.__calls.filter(([name]) => name === "screen_gpu").length);
    await stub(page, { screen_gpu: busy });
    await until("the busy scheduler drawn", async () => /Queue: 1/.test(await gpuText()), 10000);
    await page.$eval("#sp-queue .sp-gpu h2", (h) => { h.dataset.kept = "yes"; });
    const askedThen = await gpuAsked();
    await until("the panel asked twice more", async () => (await gpuAsked()) >= askedThen + 2, 20000);
    check((await page.$eval("#sp-queue .sp-gpu h2", (h) => h.dataset.kept)) === "yes",
          "an unchanged scheduler answer leaves the GPU panel as it was drawn");
    await stub(page, { screen_gpu: { ...busy, queue_label: "Queue: 2", queue_items: [...busy.queue_items, { name: "c.m4a", wait: "1s" }] } });
    await until("the changed answer drawn", async () => /Queue: 2[^]*c\.m4a/.test(await gpuText()), 10000);
    // A scheduler the page cannot reach says why in the person's words,
    // not the link's own.
    await stub(page, { screen_gpu: { ok: false, why: "no daemon port file" } });
    await page.click("#screens-nav button[data-screen=processing]");
    await page.click("#screens-nav button[data-screen=queue]");
    const why = await until("the scheduler's why", () => page.$eval("#sp-queue .sp-gpu .sp-note", (n) => n.textContent).catch(() => null), 10000);
    check(why === "The background service isn't answering. Wait a moment and try again; if it keeps happening, restart the app.",
          "a scheduler out of reach says so in the person's words: " + why);
    await unstub(page);

    await page.click("#screens-nav button[data-screen=timeline]");
    await page.waitForSelector("#sp-bands details[data-year='2019']").catch(async (e) => {
      console.error("timeline: " + (await page.textContent("#screen-host")).slice(0, 2000));
      await shot(page, "spoken-timeline-failed");
      throw e;
    });
    const lede = await page.textContent("#sp-timeline .sp-lede");
    check(/^\d[\d,]* items across \d+ years?\. Expand a year band to load its items\.$/.test(lede) && /603|6\d\d/.test(lede),
          "the timeline's head counts the fixture: " + lede);
    check(/600 items/.test(await page.textContent("#sp-bands details[data-year='2019'] summary")), "the 2019 band holds 600");
    await page.click("#sp-bands details[data-year='2019'] summary");
    await page.waitForSelector("#sp-bands details[data-year='2019'] .sp-band-body[data-count='500']");
    check(/Showing first 500 of 600\. \(Pagination coming later\.\)/.test(await page.textContent("#sp-bands details[data-year='2019']")),
          "a band of 600 says it shows the first 500");
    await shot(page, "spoken-timeline");
    await page.fill("#sp-search", "beach");
    await page.waitForSelector("#sp-results[data-count='500']");
    check((await page.textContent("#sp-results .sp-capped")) === "First 500 matches, newest first. Narrow the search to see the rest.",
          "a search of 600 matches shows 500 and the capped text");
    await shot(page, "spoken-timeline-search");
    await page.fill("#sp-search", "50%");
    await until("no match for 50%", async () => /Nothing matches “50%”\./.test(await page.textContent("#sp-results")), 10000);
    await page.fill("#sp-search", "");
    await page.click("#sp-failed-only");
    await page.click("#sp-bands details[data-year='2021'] summary");
    await page.waitForSelector("#sp-bands details[data-year='2021'] .sp-band-body[data-count='3']");

    await page.click("#screens-nav button[data-screen=year-filter]");
    await page.waitForSelector("#sp-years button[data-year='2019']");
    check((await page.getAttribute("#sp-years button[data-year='2019']", "title")) === "2019: 600 items", "the 2019 year says 600 items");
    check((await page.getAttribute("#sp-years button[data-year='2021']", "title")) === "2021: 3 items", "the 2021 year says 3 items");
    await page.click("#sp-years button[data-year='2019']");
    await until("the year's views", async () => /Doesn't filter Processing/.test(await page.textContent(".sp-year-detail")), 10000);
    await shot(page, "spoken-years");

    // ---- with no microphone the page says the Part's verdict
    const troubles = await app.troubles();
    check(troubles.length === 0, "no page errors or policy violations: " + troubles.join("; "));
  } finally {
    mark("closing");
    for (const app of opened) await app.close();
    mark("app closed");
    await browser.close();
    mark("browser closed");
    rmSync(dir, { recursive: true, force: true });
  }

  // A browser without a microphone, and no daemon telling of changes of its
  // own (the folder named is the person's, so no first run starts one).
  {
    const app = await openApp(plainBrowser, { program: editionProgram("Tonewell"), makeVault: false,
                                              args: (home) => ["--vault", join(home, "Mine")],
                                              before: (home) => { mkdirSync(join(home, "Mine")); writeFileSync(join(home, "Mine", "mine.txt"), "mine\n"); } });
    const { page } = app;
    await page.evaluate(() => {
      // This machine has no capture device: the browser lists none and the
      // request fails the way it does then.
      navigator.mediaDevices.enumerateDevices = () => Promise.resolve([]);
      navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException("Requested device not found", "NotFoundError"));
    });
    await until("the Transcribe screen", () => page.$("#screens-nav button[data-screen=transcribe]"));
    const hold = await pressHold(page);
    await page.mouse.up();
    const verdict = await until("the microphone verdict", async () => {
      const t = await page.textContent("#sp-hold-status");
      return t && t !== "" ? t : null;
    }, 15000);
    check(verdict === "I could not work out whether the microphone is available." || verdict === "This machine has no microphone.",
          "with no microphone the page says the verdict: " + verdict);
    await shot(page, "spoken-no-microphone");
    mark("no microphone done");

    // One burst of the daemon's changes costs one read of the screen they
    // concern and none of the others; a change the screen does not show
    // costs it nothing. The banners keep their own clock and are not counted.
    {
      const calls = [];
      const counted = (request) => {
        const m = /\/invoke\/(\w+)$/.exec(new URL(request.url()).pathname);
        if (m && m[1] !== "daemon_banner" && m[1] !== "consent_banner") calls.push(m[1]);
      };
      const burstOf = async (name) => {
        await until("a quiet page", async () => (await page.evaluate(() => document.body.getAttribute("data-ready"))) === "true");
        calls.length = 0;
        page.on("request", counted);
        for (let i = 0; i < 20; ++i) await send(page, "progress:changed", name);
        // The burst's read comes a quarter second after it; the polls wait
        // two and three quiet seconds: counted until the page's own timers
        // due within 1.2 s have run.
        await pageTimersPast(page, 1200);
        page.off("request", counted);
        return calls.slice();
      };
      // With no daemon the status line says it is away, and a burst's first
      // change has it read the stage once, to learn whether it answers now.
      const away = await page.evaluate(() => document.body.getAttribute("data-daemon")) !== "answering";
      const screens = (calls) => calls.filter((name, i) => !(away && name === "stage" && calls.indexOf("stage") === i));
      const history = await burstOf("asset-status-updated");
      check(JSON.stringify(screens(history)) === JSON.stringify(["tw_history"]),
            "20 changes of an asset give one read of the history and nothing else: " + history.join(", "));
      const other = await burstOf("registry-updated");
      check(screens(other).length === 0, "20 changes the screen does not show give no read: " + other.join(", "));
      const shown = await page.evaluate(() => document.body.getAttribute("data-last-progress"));
      check(shown === "registry-updated", "the page names the last change as the relay sent it: " + shown);
      passed("one burst, one read");
    }
    const troubles = await app.troubles();
    check(troubles.length === 0, "no page errors without a microphone: " + troubles.join("; "));
    await app.close();
  }
});
