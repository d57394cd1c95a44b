// The vault's note folder moved out of the vault, or made read-only: the
// processing screen says so in the person's language (Hebrew), the folder's
// path held apart, with what to do; and says nothing once it is mended.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node notesfolder_test.mjs
import { renameSync, chmodSync, rmSync, writeFileSync } from "node:fs";
import { runPageTest, openApp, editionProgram, check, until, shot, join, readFileSync, messages } from "./harness.mjs";

const hebrew = JSON.parse(readFileSync(join(messages, "he", "shell.json"), "utf8"));

await runPageTest(async (browser) => {
  // The edition whose row holds the processing screen.
  const app = await openApp(browser, { program: editionProgram("Tonewell"), locale: "he-IL" });
  const { page } = app;
  const notes = join(app.vault, "Notes");
  try {
    await app.invoke("locale_choose", { language: "he", region: "IL" });
    await page.reload();
    await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
    await page.click("#screens-nav button[data-screen=processing]", { timeout: 60000 });
    await page.waitForSelector("#sp-daemon-line.ok", { timeout: 60000 });
    check(!(await page.$("#sp-notes-problem")), "no notice while the note folder is there and writable");
    const told = (key) => hebrew[key].split("{path}").join("\u2068" + notes + "\u2069");
    const shown = (want) => until("the note folder's notice", async () => {
      const t = await page.textContent("#sp-notes-problem .sp-note").catch(() => null);
      return t === want ? t : null;
    }, 60000).catch(async (e) => {
      console.error("shown: " + JSON.stringify(await page.textContent("#sp-processing").catch(() => null)));
      throw e;
    });
    const gone = () => until("the notice gone", async () => !(await page.$("#sp-notes-problem")), 60000);

    // The folder moved out, and a file left in its place: the window's own
    // set-up steps make an empty Notes/ again where none is, which would
    // race the screen's next look.
    const away = join(app.root, "Notes-away");
    renameSync(notes, away);
    writeFileSync(notes, "");
    try {
      const said = await shown(told("spoken_notes_missing"));
      check(said === told("spoken_notes_missing"), "a vanished note folder is told in Hebrew with its path isolated");
      const dir = await page.$eval("#sp-notes-problem .sp-note", (p) => getComputedStyle(p).direction);
      check(dir === "rtl", "the notice runs right to left");
      await shot(page, "processing-notes-missing-hebrew");
    } finally {
      rmSync(notes, { recursive: true, force: true });
      renameSync(away, notes);
    }
    await gone();
    check(true, "the notice goes once the folder is back");

    if (process.getuid && process.getuid() === 0) {
      console.log("running as root, where every folder is writable: the read-only case is not tried");
    } else {
      chmodSync(notes, 0o555);
      try {
        await shown(told("spoken_notes_read_only"));
        check(true, "a read-only note folder is told in Hebrew with chmod u+w and its path");
      } finally {
        chmodSync(notes, 0o755);
      }
      await gone();
    }
  } finally {
    await app.close();
  }
});
