// The foot of a short window and the consent card, in a real browser
// against the real window at 1024x700 in Japanese: the accept label of the
// daemon's consent card is its button's, never a loose line of the terms;
// a notice takes its own line at the window's foot, in the strip the page
// keeps room for at its end, rather than a box over the cards in the
// middle of the window.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node footroom_test.mjs
import { runPageTest, openApp, check, passed, until, shot, pageQuiet, join, existsSync, readFileSync } from "./harness.mjs";

const field = (text, key) => {
  const m = text.match(new RegExp("^" + key + ": *(.*)$", "m"));
  return m ? m[1].replace(/^"(.*)"$/, "$1") : null;
};

await runPageTest(async (browser) => {
  const app = await openApp(browser, { locale: "ja-JP", viewport: { width: 1024, height: 700 } });
  const { page } = app;
  try {
    await until("the vault", () => app.vault);
    const card = join(app.vault, "Registry", "me", "questions", "may-i-work-as-you.md");
    await until("the daemon's consent card", () => existsSync(card), 60000);
    const accept = field(readFileSync(card, "utf8"), "accept_answer");
    check(accept, "the consent card names its accept label");
    await page.click('#screens-nav button[data-screen="inbox"]');
    const open = '#inbox .q-card[data-slug="may-i-work-as-you"]';
    await page.waitForSelector(open + " .q-grant .q-terms", { timeout: 60000 });
    await pageQuiet(page);

    // The label is where it is pressed: every text of the card that reads
    // as the accept label lies in a button, and one button says it.
    const placed = await page.evaluate(([open, accept]) => {
      const box = document.querySelector(open);
      const own = (e) => [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join("").trim();
      const saying = [...box.querySelectorAll("*")].filter((e) => own(e) === accept);
      return { loose: saying.filter((e) => !e.closest("button")).map((e) => e.outerHTML.slice(0, 80)),
               buttons: saying.filter((e) => e.closest("button")).length };
    }, [open, accept]);
    check(placed.loose.length === 0, "no loose line of the accept label in the consent card: " + placed.loose.join(" | "));
    check(placed.buttons === 1, `the accept label is its button's (${placed.buttons})`);
    passed("the consent card's accept label sits in its button");

    // A notice with a line of detail under it, as a failed command gives.
    await page.evaluate(() => window.Page.notice("設定を保存できませんでした。\nconfig.json: No space left on device (os error 28)", "warn"));
    const foot = () => page.evaluate((open) => {
      const n = document.getElementById("notice").getBoundingClientRect();
      const banners = [...document.querySelectorAll("#foot-banners .banner")].filter((b) => !b.hidden);
      const below = banners.length ? banners[0].getBoundingClientRect().top : innerHeight;
      const controls = [...document.querySelectorAll(open + " button, " + open + " textarea")].filter((b) => b.getClientRects().length);
      const last = Math.max(...controls.map((b) => b.getBoundingClientRect().bottom));
      const centre = n.left + n.width / 2, middle = n.top + n.height / 2;
      const top = document.elementFromPoint(centre, middle);
      return { top: n.top, bottom: n.bottom, height: n.height, below, last, onTop: !!top && !!top.closest("#notice") };
    }, open);
    const shown = await foot();
    check(shown.height > 0 && shown.onTop, "the notice is shown over the page: " + JSON.stringify(shown));
    check(Math.abs(shown.bottom - shown.below) < 1, "the notice lies on its line at the foot, nothing of the page under it: " + JSON.stringify(shown));
    await page.evaluate(() => window.scrollTo(0, document.scrollingElement.scrollHeight));
    const end = await until("the page at its end", async () => {
      const f = await foot();
      return f.last <= f.top ? f : null;
    }, 10000).catch(foot);
    check(end.last <= end.top, "at the page's end the consent card's controls lie clear of the notice: " + JSON.stringify(end));
    await shot(page, "footroom-ja");

    // Japanese lines break between words: a heading at its phrases, not
    // inside "いくつか", and a short button in a row keeps its one line.
    const breaks = await page.evaluate(() => {
      const host = document.getElementById("screen-host");
      const h = host.appendChild(document.createElement("h1"));
      h.style.fontSize = "44px";
      h.textContent = "それに取りかかる前に、いくつか必要なものがあります。";
      const text = h.firstChild, tops = [];
      for (let i = 0; i < text.length; i++) {
        const r = document.createRange();
        r.setStart(text, i);
        r.setEnd(text, i + 1);
        tops.push(Math.round(r.getBoundingClientRect().top));
      }
      const at = tops.findIndex((t, i) => i > 0 && t !== tops[i - 1]);
      const row = host.appendChild(document.createElement("div"));
      row.style.cssText = "display:flex;width:330px;gap:14px";
      row.appendChild(document.createElement("span")).textContent = "何かを取ってくるときはブラウザを使います。上でもう一度試すか、ファイルはご自分で取ってくると伝えてください。";
      const b = row.appendChild(document.createElement("button"));
      b.className = "quiet";
      b.textContent = "もう一度試す";
      const words = document.createRange();
      words.selectNodeContents(b);
      const lines = new Set([...words.getClientRects()].map((r) => Math.round(r.top))).size;
      h.remove();
      row.remove();
      return { line: text.textContent.slice(0, at), lines };
    });
    check(!/いく$|いくつ$/.test(breaks.line), "the heading breaks outside いくつか: " + breaks.line);
    check(breaks.lines === 1, "a short Japanese button keeps one line in a row: " + breaks.lines);
    passed("Japanese headings and buttons break between words");
    passed("a notice takes its own line at the foot of a 1024x700 window");
    check((await app.troubles()).length === 0, "no page errors: " + (await app.troubles()).join("; "));
  } finally {
    await app.close();
  }
});
