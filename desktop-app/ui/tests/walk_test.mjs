// Every screen of the five programs read in each shipped language, in one
// browser: every visible text node (and placeholder and label) held against
// the English table, so that no English line shows outside the few texts
// that stay in English on purpose (below, each with its reason). In Arabic
// and Hebrew, a line that runs left to right keeps its own direction (its
// full stop and question mark on its own side).
//   FENNICK=… FENNICK_QUILLMOOR=… (and the other editions) DAEMON=… node walk_test.mjs [language …]
import { runPageTest, openApp, editionProgram, fennick, check, passed, pageQuiet, chooseLanguage, englishOnScreen, englishIn,
         messages, readFileSync, join } from "./harness.mjs";

// Screens whose own words stay in English in every language, and why:
// only the chrome around them is read there.
const FIXED_SCREENS = {
  processing: "the processing screen's words are fixed in English",
  queue: "the queue shows the processing screen's words, fixed in English",
  timeline: "the timeline's words and its chips are fixed in English",
  "year-filter": "the year cursor's words are fixed in English",
  transcribe: "the transcription screen's words are fixed in English",
  areas: "the list of areas, its catalogue and its sign-up words are fixed in English",
};
// Lines that stay in English on screens that are read, and why.
const FIXED_LINES = [
  [/^Or answer in your own words…$/, "the Questions screen's answer hint for a card with suggested answers is fixed in English"],
  [/^Tallyfern does not run workstreams\.?$/, "the week's refusal in an edition without workstreams is fixed in English"],
  [/^(Your deals never reach our servers\.|Sign in with your work email|If you were invited to a team, use the address the invite went to\.)$/,
   "the account screen's heading, hint and closing line are fixed in English"],
];
// Texts of this run's own making that stay as they are: the person's
// name and folder the first run set up.
const OWN = [/\bada\b/i, /Tallyfern( \d+)?$/];

const shipped = readFileSync(join(messages, "languages.txt"), "utf8").split("\n").map((l) => l.trim())
  .filter((l) => l && !l.startsWith("#") && l !== "en");
const languages = process.argv.slice(2).length ? process.argv.slice(2) : shipped;

const editions = [
  { name: "Tallyfern", program: fennick },
  { name: "Quillmoor", program: editionProgram("Quillmoor") },
  { name: "Tonewell", program: editionProgram("Tonewell") },
  { name: "Hearthly", program: editionProgram("Hearthly") },
  { name: "Pennyrook", program: editionProgram("Pennyrook") },
];


// In a right-to-left page: the visible lines of Latin letters only that
// end or open with a sign whose side the direction decides, drawn right to
// left and not held in an isolate of their own. A line is read as a text
// node and as the whole block it runs in (a bold title, a dash and an
// isolated run are one line to the eye, and the isolate is such a sign).
function unisolated(page) {
  return page.evaluate(() => {
    const out = [];
    const latinOnly = (t) => /[A-Za-z]{2}/.test(t.replace(/[\u2066-\u2068][^\u2069]*\u2069/g, "")) && !/[\u0590-\u08ff]/.test(t);
    const edged = (t) => /^[^A-Za-z0-9]|[.?!:)(…]$/.test(t.replace(/[\u2066-\u2068][^\u2069]*\u2069/g, "…"));
    const blockOf = (el) => {
      while (el.parentElement && /^(inline|contents)$/.test(getComputedStyle(el).display)) el = el.parentElement;
      return el;
    };
    const blocks = new Map();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const t = n.textContent.trim(), el = n.parentElement;
      if (!t || !el.getClientRects().length || el.closest("script, style, code, pre, .terminal-pane, #terminal, bdi")) continue;
      const block = blockOf(el);
      blocks.set(block, (blocks.get(block) || "") + n.textContent);
      if (latinOnly(t) && edged(t) && getComputedStyle(el).direction === "rtl") out.push(t.slice(0, 60));
    }
    for (const [block, text] of blocks) {
      const t = text.trim();
      if (latinOnly(t) && edged(t) && getComputedStyle(block).direction === "rtl" && !out.includes(t.slice(0, 60))) out.push(t.slice(0, 60));
    }
    return out;
  });
}
// In a Turkish page: English words drawn in capitals by the style sheet
// under the page's language, which makes every "i" a dotted "İ".
function turkishCapitals(page, language) {
  return page.evaluate(() => {
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const t = n.textContent.trim(), el = n.parentElement;
      if (!/i/.test(t) || !el.getClientRects().length || getComputedStyle(el).textTransform !== "uppercase") continue;
      const tagged = el.closest("[lang]");
      if (tagged && /^(tr|az)\b/i.test(tagged.lang)) out.push(t);
    }
    return out;
  }).then((texts) => englishIn(texts, language));
}

await runPageTest(async (browser) => {
  const found = [];
  const read = new Map();
  let screens = 0;
  for (const edition of editions) {
    const app = await openApp(browser, { program: edition.program, viewport: { width: 1024, height: 700 } });
    const { page } = app;
    try {
      await pageQuiet(page);
      // The first question passed over, as a person does with nothing typed:
      // the walk reads the screens the first run leads to (the brief is read
      // in every language apart).
      await page.click("#fr-start");
      await page.waitForSelector("body[data-screen=setup]", { timeout: 60000 });
      for (const language of languages) {
        await chooseLanguage(page, language);
        await pageQuiet(page);
        const tabs = await page.$$eval("#screens-nav button", (l) => l.filter((b) => b.getClientRects().length)
          .map((b) => b.getAttribute("data-screen")));
        // A screen the editions share is read once in each language.
        const seen = read.get(language) || new Set();
        read.set(language, seen);
        // The account screen is reached from the chrome's button, not the row.
        for (const tab of tabs.concat(["account"]).filter((t) => !seen.has(t))) {
          seen.add(tab);
          await page.click(tab === "account" ? "#account-button" : `#screens-nav button[data-screen="${tab}"]`);
          await pageQuiet(page);
          ++screens;
          const where = `${edition.name} ${language} ${tab}`;
          const shown = await page.evaluate(() => [...document.querySelectorAll("body *")]
            .flatMap((e) => [...e.childNodes].filter((c) => c.nodeType === 3).map((c) => c.textContent.trim())
              .concat(["placeholder", "aria-label"].map((a) => e.getAttribute(a) || ""))));
          const skip = new Set(shown.filter((t) => OWN.some((re) => re.test(t)) || FIXED_LINES.some(([re]) => re.test(t))));
          const root = FIXED_SCREENS[tab] ? "#chrome" : "body";
          for (const w of await englishOnScreen(page, language, skip, root)) found.push(`${where}: ${w}`);
          if (language === "ar" || language === "he") {
            for (const t of await unisolated(page)) found.push(`${where}: left to right, not isolated: ${t}`);
          }
          if (language === "tr") {
            for (const w of await turkishCapitals(page, language)) found.push(`${where}: English in Turkish capitals: ${w}`);
          }
        }
      }
      const troubles = await app.troubles();
      for (const t of troubles) found.push(`${edition.name}: ${t}`);
    } finally {
      await app.close();
    }
  }
  for (const f of found) console.error("english: " + f);
  check(!found.length, `${screens} screens of five programs in ${languages.length} languages show no English line: ${found.length} found`);
  passed("every screen read in every language");
});
