// The daemon's fixed words of its index being rebuilt, and of the disk
// under the index, told in the person's language, in a real browser against
// the real window: a German page shows its own words for a damaged index
// and one made anew, for a disk too full for the rebuild (the room free and
// needed in its own figures) and for a disk that fails its reads, whether a
// screen's command fails with them or a command's reply refuses with them.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node indexwords_test.mjs
import { runPageTest, openApp, editionProgram, check, passed, until, shot, join, readFileSync, messages, stub, unstub, fixedSentences } from "./harness.mjs";

const de = JSON.parse(readFileSync(join(messages, "de", "shell.json"), "utf8"));
const folder = "/home/ada/.local/share/Tallyfern/Cache/vaults/v";
// As the daemon writes them (its constants, and index_room.cpp).
const DAMAGED = fixedSentences.index_damaged;
const REBUILT = fixedSentences.index_being_rebuilt;
const FULL = `The disk holding ${folder} is full: 4.2 MB is free, and the daemon needs at least 68 MB to rebuild ` +
  "the vault's index. Free some space; it goes on by itself.";
const UNREADABLE = `The disk holding ${folder} reported read errors while the vault's index was read: the notes on that disk ` +
  "may be at risk. Copy the vault to another disk soon and have this one checked; the index is read again by itself.";
const mb = (n) => new Intl.NumberFormat("de", { style: "unit", unit: "megabyte", maximumFractionDigits: 1 }).format(n);
// Sizes of room as the person reads them, in each language's own figures:
// [bytes, rounding, English, German, Japanese].
const ROOM = [
  [0, "floor", "0 bytes", "0 Byte", "0 バイト"],
  [999, "ceil", "999 bytes", "999 Byte", "999 バイト"],
  [4096, "floor", "4 kB", "4 kB", "4 KB"],
  [4096, "ceil", "4.1 kB", "4,1 kB", "4.1 KB"],
  [16777216, "ceil", "17 MB", "17 MB", "17 MB"],
  [16777216, "floor", "16 MB", "16 MB", "16 MB"],
  [999999, "ceil", "1 MB", "1 MB", "1 MB"],
  [5300000000, "floor", "5.3 GB", "5,3 GB", "5.3 GB"],
  [12345678901234, "floor", "12 TB", "12 TB", "12 TB"],
];

await runPageTest(async (browser) => {
  // The edition whose Processing screen asks the daemon of its index.
  const app = await openApp(browser, { program: editionProgram("Quillmoor"), locale: "de-DE" });
  const { page } = app;
  try {
    await until("the page in German", () => page.evaluate(() => document.documentElement.lang.split("-")[0] === "de"), 20000);
    const failure = () => page.evaluate(() => {
      const p = document.querySelector("#sp-processing .sp-failure");
      return p ? p.textContent : null;
    });
    // A screen whose command fails with the daemon's words; the screen
    // asks again every few seconds, so a new answer is drawn in its turn.
    const screenSays = async (what, answer, want) => {
      await stub(page, { screen_processing: answer });
      await until(what, async () => (await failure()) === want, 30000);
      passed(what);
    };
    await stub(page, { screen_processing: { reject: DAMAGED } });
    await until("the Processing screen offered", () => page.$("#screens-nav button[data-screen=processing]"));
    await page.click("#screens-nav button[data-screen=processing]");
    await screenSays("a damaged index told in German", { reject: DAMAGED }, de.index_damaged);
    await screenSays("an index made anew told in German", { reject: REBUILT }, de.index_being_rebuilt);
    const said = await page.evaluate((rows) => {
      const was = pageWords.locale;
      try {
        return rows.map(([bytes, round]) => ["en", "de", "ja"].map((locale) => {
          pageWords.locale = locale;
          return roomWords(bytes, Math[round]);
        }));
      } finally { pageWords.locale = was; }
    }, ROOM);
    // Intl puts a no-break space between figure and unit in some languages.
    ROOM.forEach((row, i) => check(JSON.stringify(said[i].map((w) => w.replace(/\u00a0/g, " "))) === JSON.stringify(row.slice(2)),
                                   `room of ${row[0]} bytes (${row[1]}) said as ${row.slice(2).join(" / ")}: ${said[i].join(" / ")}`));
    passed("sizes of room are said in each language's units and figures");
    const full = de.index_disk_full.replace("{path}", folder).replace("{free}", mb(4.2)).replace("{needed}", mb(68));
    await screenSays("a disk too full for the rebuild told in German, as the daemon's reply refuses",
                     { reject: JSON.stringify({ ok: false, error: FULL }) }, full);
    await shot(page, "indexwords-full-de");
    await screenSays("a disk that fails its reads told in German", { reject: UNREADABLE },
                     de.index_read_errors.replace("{path}", folder));

    // A command the person asked for whose reply refuses with them: the
    // notice says it in German.
    await stub(page, { letter: { ok: false, error: REBUILT } });
    await page.evaluate(() => window.Page.call("letter", {}).catch(() => {}));
    const notice = await page.textContent("#notice");
    check(notice === de.index_being_rebuilt, "a refusal of an index made anew is told in German: " + notice);
    // Words the page does not know are passed on as the daemon gave them.
    await stub(page, { letter: { ok: false, error: "The disk holding /x is haunted" } });
    await page.evaluate(() => window.Page.call("letter", {}).catch(() => {}));
    check((await page.textContent("#notice")) === "The disk holding /x is haunted", "unknown words are passed on");
    await unstub(page);
    check((await app.troubles()).length === 0, "no page errors: " + (await app.troubles()).join("; "));
    passed("the index's rebuild and its disk are told in German");
  } finally {
    await app.close();
  }
});
