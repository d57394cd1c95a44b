// The page in a real browser: headless Chromium (Debian's, never a
// downloaded one) driven by playwright-core against `fennick_windows --serve`
// and a real daemon, both on a private HOME. Screenshots of what the page
// shows are kept under $SHOTS.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node page_test.mjs
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, rmSync, cpSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { fennick, daemonProgram, shots, fail, check, passed, sleep, until, freePort, findChromium, children, start as startWith, endTmuxServer,
         stopChild, standinAgents, silence, stub, unstub, calls, send, watchPage, pressSettled, answeredAgain, untilOrNull, messages,
         signalOnHome } from "./harness.mjs";

const root = mkdtempSync(join(tmpdir(), "qm-page-"));
// The browser's temporary folder: short, in /tmp, whatever TMPDIR is (see
// where the browser starts).
const browserTmp = mkdtempSync("/tmp/qm-browser-");
const home = join(root, "home"), data = join(root, "data"), config = join(root, "config");
for (const d of [home, data, config]) mkdirSync(d, { recursive: true });
// The daemon's default port moves to a port of this run, so that the
// person's own daemon is never asked.
const env = {
  HOME: home, XDG_DATA_HOME: data, XDG_CONFIG_HOME: config, PATH: "/usr/bin:/bin", USER: "ada",
  QM_DAEMON_PORT: String(await freePort()), LANG: "C.UTF-8",
  // Rounds on a tmux server of the test's own, never the person's (in /tmp,
  // whatever TMPDIR is: tmux's socket path must stay within 107 bytes), and
  // what they keep in the temporary folder in the test's folder.
  TMUX_TMPDIR: mkdtempSync("/tmp/qm-tmux-"),
  TMPDIR: join(root, "tmp"),
};
mkdirSync(env.TMPDIR, { recursive: true });
const start = (program, args, name) => startWith(program, args, name, env);
function portFile() {
  const stack = [data];
  while (stack.length) {
    const dir = stack.pop();
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const p = join(dir, entry.name);
      if (entry.isDirectory()) stack.push(p);
      else if (entry.name === "daemon.port") return p;
    }
  }
  return null;
}
async function startDaemon(wanted = 0) {
  const before = portFile() ? readFileSync(portFile(), "utf8") : null;
  const d = start(daemonProgram, ["daemon", "--port", String(wanted)], "daemon");
  const port = await until("the daemon's port file", () => {
    const f = portFile();
    if (!f) return null;
    const text = readFileSync(f, "utf8").trim();
    return text && text !== before ? Number(text) : null;
  }, 60000);
  await until("the daemon's status", async () => {
    try { return (await fetch(`http://127.0.0.1:${port}/status`)).ok; } catch { return false; }
  }, 60000);
  d.port = port;
  return d;
}
let clips = 0;
async function importClip(port, name) {
  const clip = join(root, name);
  silence(clip, ++clips);
  const reply = await fetch(`http://127.0.0.1:${port}/transcriptions/import-file`, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ path: clip }),
  });
  const text = await reply.text();
  check(reply.ok && JSON.parse(text).status === "pending", `the daemon takes ${name} into its library (${reply.status} ${text.slice(0, 200)})`);
}

// A bare address as the card words draw it.
const cardLink = (url) => `<a class="card-link" data-href="${url}" role="link" tabindex="0" title="${url}">${url}</a>`;

// The page's own pieces that no screen owns yet: card words, the money
// chart and the map views' press contract.
async function pageParts(page) {
  const card = await page.evaluate(() => {
    const box = window.CardText.draw(document.createElement("div"),
      "Is **this** right? See `notes.md` and [the site](https://example.test/x).\n" +
      "A [trap](javascript:alert(1)) and <b onclick=\"x\">raw</b> stay words: https://example.test/y.\n\n- one\n- _two_\n\n3. three");
    return {
      strong: box.querySelector("strong").textContent, code: box.querySelector("code").textContent,
      links: Array.from(box.querySelectorAll("[data-href]"), (a) => a.getAttribute("data-href")),
      elements: Array.from(box.querySelectorAll("*"), (n) => n.nodeName.toLowerCase()).join(" "),
      text: box.textContent, list: box.querySelectorAll("ul li").length, ol: box.querySelector("ol").getAttribute("start"),
      plain: window.CardText.plain("a **b**\nc\n\n- d"),
    };
  });
  check(card.strong === "this" && card.code === "notes.md" &&
        JSON.stringify(card.links) === '["https://example.test/x","https://example.test/y"]',
        "card words: strong, code and only web links: " + JSON.stringify(card.links));
  check(!/\bb\b|script/.test(card.elements) && card.text.includes("<b onclick=\"x\">raw</b>") && card.text.includes("[trap](javascript:alert(1))"),
        "card words never become markup: " + card.elements);
  check(card.list === 2 && card.ol === "3" && card.plain === "a b\nc\n\nd", "card lists and the plain form");
  // Marks that do not close, or stand inside words, stay as written.
  const cases = [
    ["file_name_here and snake_case", "<p>file_name_here and snake_case</p>"],
    ["**not closed and *neither", "<p>**not closed and *neither</p>"],
    ["2 * 3 * 4", "<p>2 * 3 * 4</p>"],
    ["\\*kept\\* and `a *b*`", "<p>*kept* and <code>a *b*</code></p>"],
    ["see https://example.test/a.", '<p>see <a class="card-link" data-href="https://example.test/a" role="link" tabindex="0" title="https://example.test/a">https://example.test/a</a>.</p>'],
    ["[words](http://) and https://", "<p>[words](http://) and https://</p>"],
    // An address ends at the first character that cannot be in it, in any
    // language: a closing bracket it did not open, letters and marks of the
    // languages written without spaces.
    ["이용약관 (https://example.test/consumer-terms)에 동의", `<p>이용약관 (${cardLink("https://example.test/consumer-terms")})에 동의</p>`],
    ["規約 (https://example.test/legal/terms)とAIプロバイダ", `<p>規約 (${cardLink("https://example.test/legal/terms")})とAIプロバイダ</p>`],
    ["条款 https://example.test/legal/terms和你的", `<p>条款 ${cardLink("https://example.test/legal/terms")}和你的</p>`],
    ["見て https://example.test/a。次", `<p>見て ${cardLink("https://example.test/a")}。次</p>`],
    ["see https://example.test/w/Foo_(bar).", `<p>see ${cardLink("https://example.test/w/Foo_(bar)")}.</p>`],
    ["[see https://example.test/q] and {https://example.test/r}", `<p>[see ${cardLink("https://example.test/q")}] and {${cardLink("https://example.test/r")}}</p>`],
    ["смотри https://example.test/Москва.", `<p>смотри ${cardLink("https://example.test/Москва")}.</p>`],
  ];
  const drawnCases = await page.evaluate((cases) => cases.map(([text]) => {
    const box = document.createElement("div");
    box.appendChild(window.CardText.render(text));
    return box.innerHTML;
  }), cases);
  const wrong = cases.filter((c, n) => drawnCases[n] !== c[1]).map((c, n) => c[0] + " -> " + drawnCases[cases.indexOf(c)]);
  check(wrong.length === 0, "card words' edge cases " + wrong.join("; "));
  // On a right-to-left page, words holding a right-to-left letter run right
  // to left whatever opens them; the opening run of Latin words, address,
  // path or number is held apart, drawn at the right end of what follows.
  const leads = [
    ["Lumenfold Pro חייב 12.99 € ב-3 בדצמבר — האם זה שלך?", "rtl", "Lumenfold Pro"],
    ["Spotify גבה 9.99 € — האם זה שלך?", "rtl", "Spotify"],
    ["ada@mail.test שלחה לך חשבונית. לשמור אותה?", "rtl", "ada@mail.test"],
    ["Monthly plan renewal: חיוב חודשי של 4 €", "rtl", "Monthly plan renewal"],
    ["Lumenfold Pro يطلب 12.99 € في 3 ديسمبر — هل هذا لك؟", "rtl", "Lumenfold Pro"],
    ["~/Notes/weekly הוא המקום של הסיכום השבועי", "rtl", "~/Notes/weekly"],
    ["2026-03-01 — יום התשלום", "rtl", "2026-03-01"],
    ["Plain English words only.", "ltr", ""],
  ];
  const drawnLeads = await page.evaluate((leads) => {
    const root = document.documentElement, was = root.getAttribute("dir");
    root.setAttribute("dir", "rtl");
    try {
      return leads.map(([text]) => ["draw", "line"].map((how) => {
        const box = document.createElement("div");
        box.style.cssText = "width: 900px; font-size: 16px";
        document.getElementById("main").appendChild(box);
        window.CardText[how](box, text);
        const at = how === "draw" ? box.querySelector("p") : box;
        const lead = at.querySelector("bdi");
        let right = true;
        const rest = lead && lead.nextSibling;
        if (rest && rest.nodeType === 3 && rest.nodeValue.trim().length > 1) {
          const range = document.createRange();
          const from = rest.nodeValue.search(/\S/);
          range.setStart(rest, from);
          range.setEnd(rest, from + 1);
          right = lead.getBoundingClientRect().left >= range.getBoundingClientRect().right - 1;
        }
        const out = { dir: getComputedStyle(at).direction, lead: lead ? lead.textContent : "", right };
        box.remove();
        return out;
      }));
    } finally {
      if (was === null) root.removeAttribute("dir"); else root.setAttribute("dir", was);
    }
  }, leads);
  const misread = leads.flatMap(([text, dir, lead], n) => drawnLeads[n].filter((d) => d.dir !== dir || d.lead !== lead || !d.right)
    .map((d) => text + " -> " + JSON.stringify(d)));
  check(misread.length === 0, "right-to-left card words, whatever leads them: " + misread.join("; "));
  // On a left-to-right page a round's words run in the direction of their
  // first strong letter, as the browser reads dir="auto": an opening run of
  // Latin words decides it even when Arabic follows; digits and marks do not.
  const firstStrong = [
    ["La facture deux est-elle payée ? — هل دفعت الفاتورة؟", "ltr"],
    ["هل دفعت الفاتورة؟ — La facture deux est-elle payée ?", "rtl"],
    ["האם שילמת את החשבון השני?", "rtl"],
    ["12.99 € — هل دفعت الفاتورة؟", "rtl"],
    ["« 2 » : هل دفعت الفاتورة؟", "rtl"],
    ["請求書は支払われましたか？ هل", "ltr"],
    ["", "ltr"],
  ];
  const drawnFirst = await page.evaluate((cases) => cases.map(([text]) => ["draw", "line"].map((how) => {
    const box = document.createElement("div");
    document.getElementById("main").appendChild(box);
    window.CardText[how](box, text);
    const at = (how === "draw" && box.querySelector("p")) || box;
    const dir = getComputedStyle(at).direction;
    box.remove();
    return dir;
  })), firstStrong);
  const turned = firstStrong.flatMap(([text, dir], n) => drawnFirst[n].filter((d) => d !== dir).map((d) => JSON.stringify(text) + " -> " + d));
  check(turned.length === 0, "card words on a left-to-right page take their first strong letter's direction: " + turned.join("; "));

  const chart = await page.evaluate(() => {
    const box = document.createElement("div");
    box.style.cssText = "width: 600px; height: 300px";
    document.getElementById("main").appendChild(box);
    const context = { currency: "EUR", groups: ["Rent", "Food"], monthWords: {},
      months: { "2025-01": { groups: { Rent: -900, Food: -310.5, Pay: 2400 }, kinds: { committed: 900, everyday: 310.5, one_off: 0 } },
                "2025-02": { groups: { Rent: -900, Food: -280 }, kinds: { committed: 900, everyday: 120, one_off: 160 } } } };
    const spending = window.PkChart.draw(box, context, null);
    const bars = spending.getOption().series.map((s) => s.name + ":" + s.data.join("/"));
    const spoken = window.PkChart.draw(box, context, '{"builtin":"spoken-for","months":["2024-12","2025-02"]}');
    const kinds = spoken.getOption().series.map((s) => s.data.join("/"));
    const svg = !!box.querySelector("svg");
    window.PkChart.dispose(box);
    box.remove();
    return { bars, kinds, svg, range: window.PkChart.monthRange("2024-11", "2025-02") };
  });
  check(JSON.stringify(chart.bars) === '["Rent:900/900","Food:310.5/280"]' && chart.svg, "the money chart draws spending per group: " + chart.bars);
  check(JSON.stringify(chart.kinds) === '["0/900/900","0/310.5/120","0/0/160"]' &&
        JSON.stringify(chart.range) === '["2024-11","2024-12","2025-01","2025-02"]', "the spoken-for picture spans its months: " + chart.kinds);

  const presses = await page.evaluate(() => {
    const host = document.createElement("div");
    document.getElementById("main").appendChild(host);
    const svg = window.MapViews.place(host, '<svg xmlns="http://www.w3.org/2000/svg"><script>window.top.__svg = 1</script>' +
      '<g data-hit="cell" data-sector="paid" data-band="2"><rect id="cell" width="5" height="5" fill="var(--map-act)"/></g>' +
      '<g data-party="acme"><text id="party">Acme</text></g><g data-hit="market"><rect id="market" width="1" height="1"/></g>' +
      '<a href="javascript:alert(1)" id="bad"><text>x</text></a><a href="java&#9;script:alert(2)" id="tab"><text>t</text></a>' +
      '<a id="anim"><set attributeName="href" to="javascript:alert(3)"/><animate attributeName="href" values="javascript:alert(4)"/></a>' +
      '<iframe xmlns="http://www.w3.org/1999/xhtml" src="javascript:window.top.__svg = 5"/>' +
      '<use href="#cell" id="use"/><image href="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7" id="photo"/></svg>');
    const got = [];
    window.MapViews.listen(host, (press) => got.push(press));
    for (const id of ["cell", "party", "market"]) svg.querySelector("#" + id).dispatchEvent(new MouseEvent("click", { bubbles: true }));
    // A party's name is reached and pressed with the keyboard too.
    const party = svg.querySelector("[data-party]");
    party.focus();
    const focused = document.activeElement === party && party.getAttribute("role") === "button";
    const before = got.length;
    for (const key of ["Enter", " ", "a"]) party.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    const keyed = { focused, got: got.splice(before) };
    document.documentElement.setAttribute("data-brand", "tallyfern");
    const act = getComputedStyle(document.documentElement).getPropertyValue("--map-act").trim();
    const out = { got, keyed, scripts: host.querySelectorAll("script,set,animate,iframe").length, act, ran: !!window.__svg,
                  bad: host.querySelector("#bad").hasAttribute("href") || host.querySelector("#tab").hasAttribute("href"),
                  kept: host.querySelector("#use").getAttribute("href") + " " + host.querySelector("#photo").getAttribute("href") };
    host.remove();
    return out;
  });
  check(JSON.stringify(presses.got) === JSON.stringify([
    { kind: "select", selection: { hit: "cell", sector: "paid", owner: null, band: "2" } },
    { kind: "party", party: "acme" }, { kind: "select", selection: { hit: "market" } }]), "the map views read presses from data attributes");
  check(presses.keyed.focused && JSON.stringify(presses.keyed.got) === JSON.stringify([{ kind: "party", party: "acme" }, { kind: "party", party: "acme" }]),
        "a party's name in a map view takes the focus and opens with Enter or Space: " + JSON.stringify(presses.keyed));
  check(presses.scripts === 0 && !presses.bad && !presses.ran && presses.act === "#2d4639" && presses.kept === "#cell data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7",
        "a drawing is placed without script, animation or links out of the page (its own references kept), and the palette follows the edition: " +
        presses.act + " " + presses.kept);
}

// What the page promises whatever the screens: banners, the close notice,
// the terminal pane, the review renderer and calm words for what is missing.
async function pageContract(page) {
  // A command the person asked for that fails says so in the warning tone,
  // and its screen stays closed.
  await stub(page, { sessions_overview: { reject: "the sessions could not be read" } });
  await page.click("#sessions-button");
  await until("the failure's notice", async () => (await page.textContent("#notice")) === "the sessions could not be read");
  check((await page.getAttribute("#notice", "class")).includes("warn") &&
        (await page.getAttribute("body", "data-screen")) !== "sessions", "a failed command is said as a warning: " + (await page.textContent("#notice")));
  await page.evaluate(() => { delete window.__stubs.sessions_overview; });

  // The daemon banner draws what daemon_banner answers, with its buttons.
  await stub(page, { daemon_banner: { level: "warn", title: "The background helper stopped responding",
    detail: "The background helper is running but has stopped answering for 12s. Restart it if this does not clear on its own.",
    action: "restart", reveal_log: true, report: true }, daemon_banner_restart: null, daemon_banner_reveal_log: null });
  await until("the daemon banner", () => page.isVisible("#daemon-banner"), 10000);
  const buttons = await page.$$eval("#daemon-banner-actions button", (b) => b.map((x) => x.textContent));
  check(JSON.stringify(buttons) === JSON.stringify(["Restart", "Show the log", "Report a problem"]), "the banner's buttons: " + buttons);
  check((await page.getAttribute("#daemon-banner", "class")).includes("level-warn"), "the banner takes its level as its style");
  await page.screenshot({ path: join(shots, "daemon-banner.png") });
  await page.click("#daemon-banner-actions button:first-child");
  await until("the restart call", async () => (await calls(page)).some((c) => c[0] === "daemon_banner_restart"));
  await stub(page, { daemon_banner: null });
  await until("the banner to go", async () => !(await page.isVisible("#daemon-banner")), 10000);
  passed("a null banner hides it");

  // The consent banner opens the acceptance card's words and answers it.
  await stub(page, { consent_banner: { title: "Before Tallyfern works in your name", detail: "Read what the assistant may do, and say yes or no.",
    read: "Read it", copy: { opening: "The assistant signs in **as you** on the sites you name.", points: ["It reads your mail.", "It never pays."],
      withhold_index: 1, terms: [{ text: "Terms", url: "https://example.test/terms" }, { text: "and the rest" }],
      accept_label: "Yes, go ahead", decline_label: "Not now", decline_answer: "no" } }, consent_banner_answer: null });
  await until("the consent banner", () => page.isVisible("#consent-banner"), 10000);
  await page.click("#consent-banner-actions button");
  await page.waitForSelector("#sheet-dialog[open]");
  const consent = await page.evaluate(() => ({
    strong: document.querySelector("#sheet-dialog-content strong").textContent,
    withheld: document.querySelector("#sheet-dialog-content li.withhold").textContent,
    link: document.querySelector("#sheet-dialog-content [data-href]").getAttribute("data-href"),
    buttons: Array.from(document.querySelectorAll("#sheet-dialog-actions button"), (b) => b.textContent),
  }));
  check(consent.strong === "as you" && consent.withheld === "It never pays." && consent.link === "https://example.test/terms" &&
        JSON.stringify(consent.buttons) === '["Not now","Yes, go ahead"]', "the acceptance card's words: " + JSON.stringify(consent));
  await page.screenshot({ path: join(shots, "consent.png") });
  await page.click("#sheet-dialog-actions button.primary");
  await until("the answer", async () => (await calls(page)).some((c) => c[0] === "consent_banner_answer"));
  check(JSON.stringify((await calls(page)).find((c) => c[0] === "consent_banner_answer")[1]) === '{"accept":true}', "yes answers the card");
  await stub(page, { consent_banner: null });
  await until("the consent banner to go", async () => !(await page.isVisible("#consent-banner")), 10000);

  // The close notice: a failing close_notice keeps the window and shows nothing.
  await stub(page, { close_notice: { reject: "close_notice failed" }, window_close_keep_running: null, quit_app: null });
  await send(page, "app:first-close", null);
  await until("keep running without remembering", async () => (await calls(page)).some((c) => c[0] === "window_close_keep_running"));
  check(JSON.stringify((await calls(page)).find((c) => c[0] === "window_close_keep_running")[1]) === '{"remember":false}' &&
        !(await page.evaluate(() => document.getElementById("close-notice").open)), "without a notice the window stays and nothing shows");
  const real = await page.evaluate(() => window.__FENNICK__.core.__real("close_notice", {}).then((v) => v, () => null));
  await stub(page, { close_notice: real || { title: "Tallyfern keeps working after you close this window",
    body: "You'll find Tallyfern in the notification area, by the clock — click it to open this window again, or to quit properly.",
    keep: "Close the window, keep working", quit: "Quit Tallyfern" } });
  await send(page, "app:first-close", null);
  await page.waitForSelector("#close-notice[open]");
  check((await page.textContent("#close-notice-title")).includes("keeps working"), "the close notice shows its title");
  await page.screenshot({ path: join(shots, "close-notice.png") });
  await page.keyboard.press("Escape");
  await until("Esc to close the notice", async () => !(await page.evaluate(() => document.getElementById("close-notice").open)));
  check(!(await calls(page)).some((c) => c[0] === "window_close_keep_running" || c[0] === "quit_app"),
        "Esc closes the notice and changes nothing else");
  await send(page, "app:first-close", null);
  await page.waitForSelector("#close-notice[open]");
  await page.click("#close-notice-keep");
  await until("keep running", async () => (await calls(page)).some((c) => c[0] === "window_close_keep_running"));
  check(JSON.stringify((await calls(page)).find((c) => c[0] === "window_close_keep_running")[1]) === '{"remember":true}',
        "keep running remembers the choice");

  // The terminal pane: xterm.js draws the session's output; the end is said.
  await stub(page, { pane_link: { latest: "https://example.test/cai/oauth/authorize?x=1", sign_in: "https://example.test/cai/oauth/authorize?x=1" } });
  await send(page, "session:data", "\u001b[1mhello\u001b[0m from the session\r\n$ ");
  await page.waitForSelector("#terminal .xterm");
  await until("the session's words", async () => (await page.textContent("#terminal .xterm-rows")).includes("hello from the session"));
  await send(page, "session:exit", null);
  await until("the end of the session", async () => (await page.textContent("#terminal .xterm-rows")).includes("[session ended]"));
  await until("the sign-in link button", () => page.isVisible("#pane-link"));
  const tail = (await calls(page)).find((c) => c[0] === "pane_link")[1].tail;
  check(tail.includes("hello") && tail.includes("from the session"), "pane_link gets the pane's last pieces");
  await page.screenshot({ path: join(shots, "terminal-pane.png") });
  // The keyboard in the terminal is the session's, but F6 takes it out to
  // the pane's own buttons.
  await page.click("#terminal .xterm");
  await until("the terminal's keyboard", () => page.evaluate(() => document.activeElement.classList.contains("xterm-helper-textarea")), 5000);
  await page.keyboard.press("Tab");
  await page.keyboard.press("Escape");
  check(await page.evaluate(() => document.activeElement.classList.contains("xterm-helper-textarea")),
        "Tab and Escape stay the session's");
  await page.keyboard.press("F6");
  check(await page.evaluate(() => document.activeElement.id === "pane-hide"), "F6 takes the keyboard out of the terminal");
  // Hidden from the keyboard, the pane gives the keyboard back to the page.
  await page.keyboard.press("Enter");
  await untilOrNull(() => page.evaluate(() => document.activeElement !== document.body), 5000);
  const after = await page.evaluate(() => {
    const at = document.activeElement;
    const pane = document.getElementById("terminal-pane");
    return { hidden: pane.hidden, body: at === document.body, inPane: pane.contains(at), shown: !!(at && at.getClientRects().length) };
  });
  check(after.hidden && !after.body && !after.inPane && after.shown, "the keyboard leaves with the pane: " + JSON.stringify(after));

  // A hostile draft renders in a frame where nothing of it runs.
  const draft = [
    "# The spring letter", "", "Some **bold** words and a [link](https://example.test/a).", "",
    "> [!warning] Check this", "> before it goes.", "",
    '<img src=x onerror="window.top.__ran = \'img\'">', "", "<script>window.top.__ran = 'script'</script>", "",
    "![a photo](photo.png)", "", "| a | b |", "|---|---|", "| 1 | 2 |",
  ].join("\n");
  const drawn = await page.evaluate(async (text) => {
    const host = document.createElement("div");
    host.id = "review-host";
    document.getElementById("main").appendChild(host);
    const images = window.ReviewMd ? null : "loaded on demand";
    await window.Review.draw(host, { path: "/nowhere/draft.md", text }, window.Page);
    const frame = host.querySelector("iframe");
    const doc = frame.contentDocument;
    // Every image of the draft loaded or failed, and a frame drawn after: a
    // handler left on one would have run by then.
    await new Promise((done) => {
      const look = () => requestAnimationFrame([...doc.images].every((i) => i.complete) ? () => done() : look);
      look();
    });
    return {
      images, local: window.ReviewMd.localImages(text), sandbox: frame.getAttribute("sandbox"),
      heading: doc.querySelector("h1") && doc.querySelector("h1").textContent,
      strong: !!doc.querySelector("strong"), callout: !!doc.querySelector("blockquote.callout-warning"),
      table: !!doc.querySelector("table"), scripts: doc.querySelectorAll("script").length,
      handlers: doc.querySelectorAll("[onerror],[onload],[onclick]").length, ran: window.__ran || null,
      global: !!frame.contentWindow.__FENNICK__, link: doc.querySelector("a[data-href]") && doc.querySelector("a[data-href]").getAttribute("data-href"),
      hrefs: doc.body.querySelectorAll("[href]").length, missing: doc.querySelectorAll(".review-missing").length,
      leaked: ["markdownit", "DOMPurify", "module", "exports"].filter((name) => name in window),
    };
  }, draft);
  check(drawn.images === "loaded on demand" && drawn.heading === "The spring letter" && drawn.strong && drawn.callout && drawn.table &&
        drawn.leaked.length === 0,
        "ReviewMd draws the draft's Markdown in its frame: " + JSON.stringify(drawn));
  check(drawn.sandbox === "allow-same-origin" && drawn.scripts === 0 && drawn.handlers === 0 && drawn.ran === null && !drawn.global,
        "neither the draft's script nor its image handler runs, and the frame has no page global");
  check(drawn.link === "https://example.test/a" && drawn.hrefs === 0, "the draft's links are the page's to open");
  // A draft's link reached with the keyboard opens with Enter, as when
  // pressed: in a tab of the browser the page is served to (held here).
  await stub(page, { review_open_web: null });
  await page.evaluate(() => {
    window.open = (url) => { window.__opened = url; return null; };
    const link = document.querySelector("#review-host iframe").contentDocument.querySelector("a[data-href]");
    link.focus();
    link.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  });
  const opened = { calls: await calls(page), tab: await page.evaluate(() => window.__opened || null) };
  check(JSON.stringify(opened) === '{"calls":[],"tab":"https://example.test/a"}',
        "a draft's link opens with Enter: " + JSON.stringify(opened));
  await unstub(page);
  check(JSON.stringify(drawn.local) === '["x","photo.png"]' && drawn.missing === 2, "local images are asked for; unread ones show as missing");
  await page.screenshot({ path: join(shots, "review-draft.png"), fullPage: true });
  // Films and sound files play only from the application's media scheme.
  const players = await page.evaluate(async () => {
    const host = document.getElementById("review-host");
    const { document: doc } = await window.ReviewMd.mount(document, "![clip](clip.mp4)\n\n<audio src=\"talk.m4a\"></audio>\n\n<video src=\"other.mp4\"></video>", {
      container: host, mediaUrl: (t) => window.__FENNICK__.core.convertFileSrc(t, "reviewmedia"),
      media: [{ src: "clip.mp4", token: "1-clip.mp4", audio: false, poster: "javascript:x" }, { src: "talk.m4a", token: "2-talk.m4a", audio: true, poster: null }],
    });
    return Array.from(doc.querySelectorAll("video,audio,.review-missing"), (n) =>
      n.nodeName.toLowerCase() + " " + (n.getAttribute("src") || n.textContent) + " " + (n.getAttribute("preload") || "") + (n.hasAttribute("poster") ? " poster" : ""));
  });
  // Media addresses lie under the page's base, which carries the token.
  const base = await page.evaluate(() => document.querySelector("base").getAttribute("href"));
  check(/^\/k\/[0-9a-f]{64}\/$/.test(base), "the page's base address carries the token: " + base);
  check(JSON.stringify(players) === JSON.stringify([`video ${base}reviewmedia/1-clip.mp4 none`, `audio ${base}reviewmedia/2-talk.m4a none`, "span film: other.mp4 "]),
        "registered media play from reviewmedia URLs, others are not fetched: " + JSON.stringify(players));
  // An answer written into a card file waits in Questions for the person:
  // "Confirm" and "Not mine" settle it through the application.
  await stub(page, {
    inbox: { cards: [], remaining_work: null },
    answers_to_confirm: [{ card: "round-permission-1", question: "May the round run `ls`?", answer: "Allow",
                           written_by: "unknown: written into the card file", answered_at: "2026-12-01T10:00:00Z",
                           noticed_at: "2026-12-02T12:00:00Z", kind: "round_permission" }],
    confirm_answer: null, not_mine: null,
  });
  await page.click('#screens-nav button[data-screen="inbox"]');
  await page.waitForSelector('#inbox .q-confirm[data-slug="round-permission-1"]');
  const waiting = await page.textContent('#inbox .q-confirm[data-slug="round-permission-1"]');
  check(waiting.includes("May the round run") && waiting.includes("Allow") && waiting.includes("unknown: written into the card file") &&
        !(await page.$("#inbox .placeholder")), "an answer written into a card waits for the person's confirmation: " + waiting);
  // When it was written is when the daemon found it, never the card file's word.
  check(waiting.includes("Dec 2, 2026") && !waiting.includes("Dec 1, 2026"), "the written answer's time is the daemon's: " + waiting);
  await pressSettled(page, '#inbox .q-confirm[data-slug="round-permission-1"] .q-confirm-yes');
  await until("the confirmation", async () => (await calls(page)).some((c) => c[0] === "confirm_answer" && c[1].slug === "round-permission-1"));
  await page.waitForSelector('#inbox .q-confirm[data-slug="round-permission-1"] .q-not-mine:not([disabled])');
  await page.click('#inbox .q-confirm[data-slug="round-permission-1"] .q-not-mine');
  await until("the card given back", async () => (await calls(page)).some((c) => c[0] === "not_mine" && c[1].slug === "round-permission-1"));
  await stub(page, { answers_to_confirm: [] });
  await page.click('#screens-nav button[data-screen="start"]');

  // A draft's links: the web opens in the browser (here a tab of the one
  // the page is served to, held), a file of the vault is resolved by the
  // application, any other scheme is not followed.
  await stub(page, { review_open_web: null, review_link: "/vault/next.md", review_images: {}, review_media: [] });
  await page.evaluate(() => {
    window.__tabs = [];
    window.open = (url) => { window.__tabs.push(url); return null; };
  });
  await page.evaluate(() => window.Review.draw(document.getElementById("review-host"),
    { path: "/vault/draft.md", text: "[web](https://example.test/w) [next](next%20draft.md#top) [mail](mailto:a@example.test)" }, window.Page,
    (resolved) => { window.__opened = resolved; }));
  const inFrame = page.frameLocator("#review-host iframe");
  for (const words of ["web", "next", "mail"]) await inFrame.locator("a", { hasText: words }).click();
  await until("the followed link", () => page.evaluate(() => window.__opened === "/vault/next.md"));
  const followed = (await calls(page)).filter((c) => c[0] === "review_open_web" || c[0] === "review_link");
  followed.push(["tabs", await page.evaluate(() => window.__tabs)]);
  check(JSON.stringify(followed) === JSON.stringify([["review_link", { current: "/vault/draft.md", href: "next%20draft.md#top" }],
    ["tabs", ["https://example.test/w"]]]), "a draft's links: " + JSON.stringify(followed));
  await page.evaluate(() => document.getElementById("review-host").remove());
  await page.evaluate(() => { const core = window.__FENNICK__.core; core.invoke = core.__real; delete core.__real; });
}

// A vault folder that cannot be one (a file): "get started" says why in
// view, beside the button, with a way to choose another folder, and the
// words stay until the person acts. Notices lie over the page, the chrome's
// disabled arrows look disabled and the window names its vault.
async function wrongFolder(browser) {
  const place = join(root, "wrong");
  const h = join(place, "home"), d = join(place, "data"), c = join(place, "config");
  for (const x of [h, d, c]) mkdirSync(x, { recursive: true });
  const notAFolder = join(h, "notes.txt");
  writeFileSync(notAFolder, "mine\n");
  const wrongEnv = { ...env, HOME: h, XDG_DATA_HOME: d, XDG_CONFIG_HOME: c, FENNICK_DAEMON: daemonProgram };
  const app = startWith(fennick, ["--serve", "--vault", notAFolder], "fennick_windows (wrong folder)", wrongEnv);
  const line = await until("the serving line", () => app.out.match(/^Serving the page at (http:\S+)\n/m));
  const context = await browser.newContext({ viewport: { width: 1024, height: 700 } });
  await watchPage(context);
  const page = await context.newPage();
  try {
    await page.goto(line[1]);
    await page.waitForSelector("body[data-ready=true]");
    await until("the window's title", async () => (await page.title()) === "Tallyfern \u2014 ~/notes.txt", 15000);
    passed("the window's title names its vault: " + (await page.title()));
    await page.waitForSelector("#folder-problem", { timeout: 15000 });
    const said = (await page.textContent("#folder-problem")).replace(/[\u2068\u2069]/g, "");
    check(said === notAFolder + " already exists and is not a Tallyfern folder. I have not touched it.",
          "the start screen says why the folder cannot be used: " + said);
    check(!(await page.isVisible("#fr-start")), "and offers no first run over it");
    const inView = () => page.$eval("#folder-problem", (box) => {
      const r = box.getBoundingClientRect();
      return r.top >= 0 && r.bottom <= window.innerHeight && r.height > 0;
    });
    check(await inView() && await page.isVisible("#folder-choose-other"), "the reason and a way to choose another folder are in view");
    await page.screenshot({ path: join(shots, "first-run-wrong-folder.png") });
    // Two of the page's own banner polls (five seconds apart) later.
    await answeredAgain(page, "daemon_banner", 2);
    check(await inView(), "the reason stays until the person acts");
    check(readFileSync(notAFolder, "utf8") === "mine\n", "the file is left as it was");

    // A notice comes over the page: what lies under the pointer stays put.
    const before = await page.$eval("#folder-choose-other", (b) => JSON.stringify(b.getBoundingClientRect()));
    await page.evaluate(() => window.Page.notice("a notice", "warn"));
    check(await page.isVisible("#notice") &&
          (await page.$eval("#folder-choose-other", (b) => JSON.stringify(b.getBoundingClientRect()))) === before,
          "a notice does not move what is under the pointer");
    // A disabled period arrow in the chrome looks disabled.
    const arrow = await page.evaluate(() => {
      const prev = document.getElementById("prev");
      const was = prev.disabled;
      prev.disabled = false;
      const enabled = getComputedStyle(prev).opacity;
      prev.disabled = true;
      const disabled = getComputedStyle(prev).opacity;
      const cursor = getComputedStyle(prev).cursor;
      prev.disabled = was;
      return { enabled, disabled, cursor };
    });
    check(Number(arrow.disabled) < Number(arrow.enabled) && arrow.cursor === "default",
          "a disabled period arrow has the disabled style: " + JSON.stringify(arrow));
  } finally {
    await context.close();
    await stopChild(app);
  }
}

async function firstScreens(browser) {
  const fresh = join(root, "fresh");
  const h = join(fresh, "home"), d = join(fresh, "data"), c = join(fresh, "config");
  for (const x of [h, d, c]) mkdirSync(x, { recursive: true });
  mkdirSync(join(h, ".standin"), { recursive: true });
  writeFileSync(join(h, ".standin", "claude.json"), JSON.stringify({ one_shot: { stdout: "4", stderr: "", exit: 0, delay_ms: 0 } }));
  const agents = standinAgents();
  check(agents, "the stand-in agents are built");
  Object.assign(env, { HOME: h, XDG_DATA_HOME: d, XDG_CONFIG_HOME: c, PATH: agents + ":/usr/bin:/bin",
    FENNICK_DAEMON: daemonProgram, QM_DAEMON_PORT: String(await freePort()),
    QUILLMOOR_NODE_DIST_BASE: "http://127.0.0.1:" + (await freePort()) + "/dist" });
  const app = start(fennick, ["--serve"], "fennick_windows (fresh)");
  const line = await until("the serving line", () => app.out.match(/^Serving the page at (http:\S+)\n/m));
  const context = await browser.newContext({ viewport: { width: 1180, height: 860 } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  let daemonPid = null;
  try {
    await page.goto(line[1]);
    await page.waitForSelector("body[data-ready=true]");

    // The brief: the step rail, the line above the headline, the question.
    await page.waitForSelector("#brief-host:not([hidden]) #fr-start", { timeout: 15000 });
    const brief = await page.evaluate(() => window.__FENNICK__.core.invoke("first_run_brief", { locale: null }));
    const rail = await page.$$eval("#step-rail li strong", (s) => s.map((x) => x.textContent));
    check(rail.length > 0 && JSON.stringify(rail) === JSON.stringify(brief.screenA.journey.steps.map((s) => s.title)),
          "the first run's step rail: " + rail.join(" / "));
    check((await page.textContent("#fr-compact")) === brief.compact && (await page.textContent("#brief-host h1")) === brief.headline,
          "the line above the headline: " + brief.compact);
    // And they are the English table's own words, not only the command's.
    const english = JSON.parse(readFileSync(new URL("../../../data/messages/en/firstrun.json", import.meta.url), "utf8"));
    check(rail[0] === english.journey_deals_1_title && (await page.textContent("#brief-host h1")) === english.brief_headline,
          "the first run speaks the English table's words: " + rail[0]);
    await page.screenshot({ path: join(shots, "first-run.png") });

    // Claude Code has had its own first run on this computer: its state lies
    // in the rounds' own folder, written as soon as the folder is made (the
    // daemon starts, and checks the engine, after that).
    const settings = join(h, "Tallyfern", ".tallyfern");
    const seeded = until("the vault's settings folder", () => {
      if (!existsSync(settings)) return false;
      mkdirSync(join(settings, "claude"), { recursive: true });
      writeFileSync(join(settings, "claude", ".claude.json"), JSON.stringify({ hasCompletedOnboarding: true }));
      return true;
    }, 60000);
    // Making the folder starts the daemon and opens the setup screen.
    await page.click("#fr-start");
    await seeded;
    await until("the setup screen", () => page.$("body[data-screen=setup] #setup-checks"), 60000);
    const facts = await page.evaluate(() => window.__FENNICK__.core.invoke("stage", {}));
    check(facts.vault_is_ours && facts.daemon_ok, "the first run made the folder and started the daemon: " + facts.vault);
    try { daemonPid = (await (await fetch(`http://127.0.0.1:${facts.daemon_port}/status`)).json()).pid || null; } catch { /* asked again below */ }
    await page.screenshot({ path: join(shots, "setup-checking.png") });
    await until("both checks' verdicts", () => page.$("#screen-host[data-checks=done]"), 240000);
    const checks = await page.$$eval("#setup-checks li", (l) => l.map((x) => ({
      kind: x.getAttribute("data-check"), state: x.className, words: x.textContent })));
    console.log("checks: " + JSON.stringify(checks));
    const engine = checks.find((x) => x.kind === "engine");
    const browserRow = checks.find((x) => x.kind === "browser");
    const shown = await page.evaluate(() => window.FirstRun.facts());
    check(engine && engine.state.includes("passed") && shown.engine_check.ok === true, "the engine check passes with the stand-in agent: " + (engine && engine.words));
    check(browserRow && !browserRow.state.includes("running") && !browserRow.state.includes("waiting") && shown.browser_check,
          "the browser check has its verdict: " + (browserRow && browserRow.words) + " / " + (shown.browser_check && shown.browser_check.message));
    // The engine step says what the engine still needs, as engine_step does.
    const step = await page.evaluate(() => window.__FENNICK__.core.invoke("engine_step", { locale: null }));
    const engineOpen = (await page.$$('#setup-rows li[data-gate="engine"], #setup-rows li[data-gate="funding"]')).length > 0;
    if (engineOpen && step.kind !== "ready" && step.kind !== "unknown" && step.line) {
      await until("the engine step's line", async () => (await page.textContent("#engine-step .engine-line").catch(() => "")) === step.line, 15000);
      passed(`the setup screen says the engine step (${step.kind}): ` + step.line);
    } else {
      check(!(await page.$("#engine-step")), `an engine the setup screen counts as set has no engine step (${step.kind})`);
    }
    await page.screenshot({ path: join(shots, "setup.png"), fullPage: true });
    // An engine still to install: its sentence, the install button and the
    // command to run by hand (the step's answer stubbed: this machine has it).
    await stub(page, { engine_step: { kind: "install", line: "I need Node.js before I can work. I'll install it here.",
      command: "apt-get install nodejs", lead: "Node.js has to be installed first.", still_missing: "Still missing: Node.js.",
      login_command: "claude auth login", expect_silence: "", claude_installed: false, done: false, may_skip: false } });
    await page.waitForSelector("#engine-step.kind-install .engine-line", { timeout: 15000 });
    check((await page.textContent("#engine-step .engine-line")) === "I need Node.js before I can work. I'll install it here." &&
          (await page.textContent("#engine-step pre")) === "apt-get install nodejs", "an engine to install shows its step and its command");
    // The command to run by hand, asked for, stays shown while the step is
    // drawn again (each second while its run goes on), until it is hidden.
    const commandShown = () => page.evaluate(() => {
      const pre = document.querySelector("#engine-step pre.engine-command");
      const copy = document.querySelector("#engine-step .engine-copy");
      return { pre: !!pre && !pre.hidden, copy: !!copy && !copy.hidden,
               toggle: document.querySelector("#engine-step .engine-show-command").textContent };
    });
    check(JSON.stringify(await commandShown()) === JSON.stringify({ pre: false, copy: false, toggle: english.engine_run_in_terminal }),
          "the command to run by hand waits to be asked for");
    await page.click("#engine-step .engine-show-command");
    await page.evaluate(() => {
      window.__step = document.getElementById("engine-step");
      document.documentElement.lang += "-x-redraw";
    });
    await until("the engine step drawn again", () => page.evaluate(() => !window.__step.isConnected), 10000);
    check(JSON.stringify(await commandShown()) === JSON.stringify({ pre: true, copy: true, toggle: english.engine_hide_command }),
          "asked for, the command stays shown with its copy button when the step is drawn again: " + JSON.stringify(await commandShown()));
    check((await page.textContent("#engine-step .engine-copy")) === english.engine_copy, "the copy button's word");
    await page.click("#engine-step .engine-copy");
    await until("the copy's notice", async () => ["Copied.", "Could not copy it."].includes(await page.textContent("#notice")), 10000);
    await page.click("#engine-step .engine-show-command");
    check(!(await commandShown()).pre, "hidden again by the same link");
    await page.evaluate(() => { document.documentElement.lang = document.documentElement.lang.replace(/-x-redraw$/, ""); });
    await page.screenshot({ path: join(shots, "setup-engine-install.png"), fullPage: true });
    await unstub(page);
    // While the first run is on show the application holds the consent
    // banner back; once the person leaves it, the banner is offered.
    const consentState = await (await fetch(`http://127.0.0.1:${facts.daemon_port}/consent`)).json();
    const heldBack = await page.evaluate(() => window.__FENNICK__.core.invoke("consent_banner", { locale: null }));
    check(consentState.required === true && consentState.answered === false && heldBack === null,
          "the first run on show holds the consent banner back");

    // The inbox: a card dropped into the questions folder.
    const vault = facts.vault;
    const questions = join(vault, "Registry", "me", "questions");
    mkdirSync(questions, { recursive: true });
    const asked = new Date(Date.now() - 2 * 3600 * 1000 - 60000).toISOString().replace(/\.\d+Z$/, "Z");
    const cardText = (slug, q) => `---\nentity_type: question\nslug: ${slug}\nquestion: "${q}"\nstatus: open\nasked_at: ${asked}\nasked_by: librarian\n---\n\nWe found two.\n`;
    writeFileSync(join(questions, "which-bank.md"), cardText("which-bank", "Which bank account pays the rent? We found two of them in March."));
    writeFileSync(join(questions, "odd-card.md"), cardText("odd-card", "Is the invoice from Acme yours?"));
    await page.click('#screens-nav button[data-screen="inbox"]');
    await page.waitForSelector('#inbox [data-slug="which-bank"]');
    await until("the consent banner once the first run is left", async () =>
      await page.evaluate(() => window.__FENNICK__.core.invoke("consent_banner", { locale: null })) !== null, 10000);
    passed("leaving the first run offers the consent banner");
    const inbox = await page.evaluate(() => window.__FENNICK__.core.invoke("inbox", { books: "", period: "", status: null }));
    // The card's file no longer open and holding the words answered.
    const answered = (slug, words) => until("the answered card " + slug, () => {
      const text = readFileSync(join(questions, slug + ".md"), "utf8");
      return !/status: open/.test(text) && text.includes(words);
    }, 20000);
    const focusCard = async (slug) => {
      await page.waitForSelector(`#inbox [data-slug="${slug}"]`);
      if (!(await page.$(`#inbox .q-card[data-slug="${slug}"]`))) await page.click(`#inbox .q-row[data-slug="${slug}"]`);
      await page.waitForSelector(`#inbox .q-card[data-slug="${slug}"]`);
    };
    const model = inbox.cards.find((x) => x.slug === "which-bank");
    await until("the card's age", async () => (await page.textContent('#inbox [data-slug="which-bank"] .q-age')).length > 0, 10000);
    const row = await page.$eval('#inbox [data-slug="which-bank"]', (b) => ({
      summary: b.querySelector(".q-summary").textContent, age: b.querySelector(".q-age").textContent }));
    check(row.summary === model.row_summary && row.summary.length > 0, "the card's row summary: " + row.summary);
    check(row.age === "2 hours ago", "the card's age: " + row.age);
    await page.screenshot({ path: join(shots, "inbox.png"), fullPage: true });
    // One card is open, the others are rows: a row pressed opens its card.
    const open = await page.$$eval("#inbox .q-card", (l) => l.map((x) => x.getAttribute("data-slug")));
    check(open.length === 1 && (await page.$$("#inbox .q-row")).length === inbox.cards.length - 1,
          "the inbox opens one card and lists the others as rows: " + open.join(","));
    await focusCard("which-bank");
    await page.screenshot({ path: join(shots, "inbox-focused.png"), fullPage: true });
    await page.fill('.q-card[data-slug="which-bank"] textarea', "The joint one at the savings bank.");
    await pressSettled(page, '.q-card[data-slug="which-bank"] .q-send');
    await answered("which-bank", "The joint one at the savings bank.");
    passed("answering the card records the person's answer");
    await until("the card to leave the inbox", async () => !(await page.$('#inbox [data-slug="which-bank"]')), 10000);

    // "Something's off?" with "not relevant" drops the card: it is rewritten
    // dismissed and the receipt is shown. The words typed in the answer box
    // go with it, and so does the choice to tell the team; the team's copy
    // cannot go here (no address of the hosted services), which is told
    // while the card stays sent back.
    const shellWords = JSON.parse(readFileSync(join(messages, "en", "shell.json"), "utf8"));
    await focusCard("odd-card");
    await page.fill('.q-card[data-slug="odd-card"] textarea', "It is the landlord's invoice.");
    await page.click('.q-card[data-slug="odd-card"] .q-off');
    const offComment = '.q-card[data-slug="odd-card"] .q-reasons textarea.q-off-comment';
    check(await page.inputValue(offComment) === "It is the landlord's invoice." &&
          await page.getAttribute(offComment, "placeholder") === shellWords.off_comment_placeholder,
          "the send-back's words start as what was typed in the answer box");
    await page.fill(offComment, "Not mine: it is the landlord's invoice.");
    await page.check('.q-card[data-slug="odd-card"] .q-reasons input.q-off-to-team');
    await page.check('.q-card[data-slug="odd-card"] .q-reasons input[value="not_relevant"]');
    const drawnBefore = Number(await page.getAttribute("#inbox", "data-drawn"));
    await page.click('.q-card[data-slug="odd-card"] .q-reasons button');
    await page.waitForSelector('.q-card[data-slug="odd-card"] .q-receipt');
    // The receipt stays through the redraw the dismissal sets off.
    await until("the inbox drawn again after the dismissal",
                async () => Number(await page.getAttribute("#inbox", "data-drawn").catch(() => 0)) > drawnBefore, 15000);
    const receipt = await page.textContent('.q-card[data-slug="odd-card"] .q-receipt');
    const sentBack = readFileSync(join(questions, "odd-card.md"), "utf8");
    check(receipt.length > 0 && /\nstatus: "?dismissed"?\n/.test(sentBack) && /\noff_reasons?: /.test(sentBack),
          "a card sent back is dismissed and its receipt shown: " + receipt + "\n" + sentBack.slice(0, 400));
    check(/\noff_comment: "Not mine: it is the landlord's invoice\."\n/.test(sentBack) && /\noff_to_team: true\n/.test(sentBack) &&
          receipt.endsWith(shellWords.off_receipt_team.replace("{app}", "Tallyfern")),
          "the person's words and the team's copy are on the card: " + receipt + "\n" + sentBack.slice(0, 600));
    const teamFailed = shellWords.off_team_failed.replace("{app}", "Tallyfern").replace("{error}", "");
    await until("the team's copy told as not gone", async () => (await page.textContent("#notice")).startsWith(teamFailed), 10000);
    check((await page.getAttribute("#notice", "class")).includes("warn"), "a team's copy that did not go is a warning: " + (await page.textContent("#notice")));
    await page.screenshot({ path: join(shots, "inbox-sent-back.png"), fullPage: true });

    // Before the acceptance no round starts: the period's close button gets
    // the consent gate's refusal.
    const closeSaid = async () => {
      await page.evaluate(() => document.body.removeAttribute("data-close"));
      await page.click("#close-period");
      await page.waitForSelector("body[data-close]", { timeout: 40000 });
      return { outcome: await page.getAttribute("body", "data-close"), said: await page.getAttribute("#close-period", "data-said") };
    };
    const refused = await closeSaid();
    check(refused.outcome === "refused" && refused.said.startsWith("Not started"), "before the acceptance the round does not start: " + refused.said);
    // A map made then is made, and its round's refusal is told: the map
    // never says it is starting a round that was refused.
    await page.click('#screens-nav button[data-screen="map"]');
    await page.waitForSelector("#map-home .map-new-name");
    await page.evaluate(() => { document.getElementById("notice").textContent = ""; });
    // Words typed and not added yet stay through a change of screen.
    await page.fill("#map-home .map-new-name", "Refused bakery");
    await page.click('#screens-nav button[data-screen="start"]');
    await page.click('#screens-nav button[data-screen="map"]');
    await page.waitForSelector("#map-home .map-new-name");
    check((await page.inputValue("#map-home .map-new-name")) === "Refused bakery", "a map's name typed stays through a change of screen");
    await page.click("#map-home .map-new");
    await page.waitForSelector('#map-home[data-map="refused-bakery"] .page-line', { timeout: 40000 });
    const made = await page.evaluate(() => ({ notice: document.getElementById("notice").textContent,
      tone: document.getElementById("notice").className, line: document.querySelector("#map-home .page-line").textContent,
      idle: Array.from(document.querySelectorAll("#map-home .idle-line")).map((l) => l.textContent).join(" | "),
      starting: tx("map.idle_starting") }));
    check(made.notice.includes("Not started") && made.tone.includes("warn") && made.line.startsWith("Not started") &&
          !made.line.includes(made.starting) && !made.idle.includes(made.starting),
          "a map made before the acceptance tells its round's refusal, never starting: " + JSON.stringify(made));
    // A web link in the page served to a browser opens in a tab of its own
    // there (an address of this machine's, answered here).
    const site = createServer((req, res) => res.end("terms"));
    await new Promise((r) => site.listen(0, "127.0.0.1", r));
    const terms = `http://127.0.0.1:${site.address().port}/terms`;
    const [tab] = await Promise.all([page.context().waitForEvent("page", { timeout: 10000 }),
                                     page.evaluate((u) => window.Page.openWeb(u), terms)]);
    await tab.waitForLoadState("load").catch(() => {});
    check(tab.url() === terms, "a web link opens in a tab of the browser: " + tab.url());
    await tab.close();
    site.close();
    // Opened afresh (a reload, another window) the page holds no refusal of
    // its own: the map's line still says why nothing starts.
    await page.reload();
    await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
    await page.click('#screens-nav button[data-screen="map"]');
    await page.waitForSelector('#map-home[data-map="refused-bakery"] .page-line', { timeout: 40000 });
    await until("the refusal on the reopened map's line", () =>
      page.evaluate(() => document.querySelector("#map-home .page-line").textContent.startsWith("Not started")), 20000);
    // Every command the person starts reads its reply: a refusal in any of
    // the shapes a daemon gives it fails the call and is shown as it says.
    await stub(page, { map_say: { ok: false, error: "the map is busy" }, start_close: '{"ok":false,"error":"no consent yet"}',
                       qm_story_save: { ok: false }, studio_say: { ok: true, value: 1 } });
    const outcomes = await page.evaluate(async () => {
      const out = {};
      for (const name of ["map_say", "start_close", "qm_story_save", "studio_say"]) {
        document.getElementById("notice").textContent = "";
        out[name] = await window.Page.call(name, {}).then(() => "done", (e) => "refused: " + e);
        out[name] += " | " + document.getElementById("notice").textContent;
      }
      return out;
    });
    check(outcomes.map_say === "refused: the map is busy | the map is busy" &&
          outcomes.start_close === "refused: no consent yet | no consent yet" &&
          outcomes.qm_story_save.startsWith("refused: ") && outcomes.qm_story_save.endsWith(await page.evaluate(() => tx("shell.command_refused"))) &&
          outcomes.studio_say === "done | ", "a refusing reply is the call's failure, shown: " + JSON.stringify(outcomes));
    // A round started is said in the page's words, not the daemon's English.
    await stub(page, { start_close: '{"ok":true,"outcome":"started","message":"Started a new period-close round."}' });
    const started = await closeSaid();
    check(started.outcome === "started" && started.said === await page.evaluate(() => tx("shell.books_started")),
          "the close button words a round started itself: " + started.said);
    await unstub(page);

    // The acceptance card answered in the page grants: the daemon reads it
    // as answered. The refusal has put the card on the queue, if a round the
    // daemon tried on its own had not already (on a busy machine that can
    // come after the inbox above was read), so the inbox is asked again.
    const consentCard = await until("the acceptance card in the inbox", async () =>
      (await page.evaluate(() => window.__FENNICK__.core.invoke("inbox", { books: "", period: "", status: null })))
        .cards.find((x) => x.tap_only), 10000);
    passed("the inbox holds the acceptance card: " + consentCard.row_summary);
    await page.click('#screens-nav button[data-screen="inbox"]');
    await focusCard(consentCard.slug);
    await pressSettled(page, `.q-card[data-slug="${consentCard.slug}"] .q-answer button >> nth=0`);
    await until("the daemon to read the acceptance", async () =>
      (await (await fetch(`http://127.0.0.1:${facts.daemon_port}/consent`)).json()).answered === true, 20000);
    passed("accepting the card in the page answers the daemon's consent");
    // The next round is no longer held back by the consent gate.
    const after = await closeSaid();
    check(!after.said.includes("Not started"), `after the acceptance the round's trigger passes the consent gate (${after.outcome}): ` + after.said);
    await page.screenshot({ path: join(shots, "consent-answered.png"), fullPage: true });

    // Map home and map views of the growth-map fixture.
    cpSync(join(import.meta.dirname, "..", "..", "..", "decisions", "maps", "testdata"), vault, { recursive: true });
    // The map made before the acceptance, out of the fixture's way.
    const archived = await page.evaluate(() => window.__FENNICK__.core.invoke("map_manage",
      { action: "archive", name: null, map: "refused-bakery", scan: null }).then((r) => JSON.stringify(r), (e) => "failed: " + e));
    check(!archived.startsWith("failed"), "the map made before the acceptance is archived: " + archived);
    await page.click('#screens-nav button[data-screen="map"]');
    await page.waitForSelector("#map-home h1");
    const home = await page.evaluate(() => window.__FENNICK__.core.invoke("map_home",
      { map: null, today: new Date().toISOString().slice(0, 10), offsetMin: 0, dismissed: null }));
    check((await page.textContent("#map-home h1")) === home.headline.title && home.map === "shop",
          "map home shows its headline: " + home.headline.title);
    await page.waitForSelector("#map-view .map-drawing svg");
    check(!(await page.$("#map-view script")), "the map's drawing is placed as it is, without script");
    await page.screenshot({ path: join(shots, "map-home.png"), fullPage: true });
    const today = new Date().toISOString().slice(0, 10);
    const viewOf = (view, opts = null) => page.evaluate(([v, o, t]) => window.__FENNICK__.core.invoke("map_view",
      { map: "shop", view: v, today: t, locale: null, opts: o }), [view, opts, today]);
    // The radar's panels: a kind chip pressed asks the view again with it.
    const radar = await viewOf("map");
    await page.waitForSelector('#map-view[data-view="map"] .panel[data-panel="inspector"] h3');
    check((await page.textContent('#map-view .panel[data-panel="inspector"] h3')) === radar.panels.inspector.title,
          "the radar's inspector: " + radar.panels.inspector.title);
    // The fixture's map has parties of more than one kind: a view without a
    // kind chip to press fails here rather than skip the check.
    const kind = radar.panels.controls.kinds.find((k) => k.key);
    check(kind !== undefined, "the radar offers a kind chip: " + JSON.stringify(radar.panels.controls.kinds));
    await page.click(`#map-view .panel[data-panel="controls"] .chip-button[data-key="${kind.key}"]`);
    await page.waitForSelector(`#map-view .panel[data-panel="controls"] .chip-button.on[data-key="${kind.key}"]`);
    passed("a kind chip narrows the radar: " + kind.label);
    await page.click('#map-home .map-views button[data-view="stages"]');
    await page.waitForSelector('#map-view[data-view="stages"] .stage');
    const stages = (await viewOf("stages", await page.evaluate(() => null))).panels;
    const stageNames = await page.$$eval("#map-view .stage .stage-name", (l) => l.map((x) => x.textContent));
    check(stageNames.length === stages.stages.length && (await page.textContent("#map-view .panels")).includes("All sectors"),
          "the stages view lists its stages under the sector chips: " + stageNames.join(", "));
    await page.screenshot({ path: join(shots, "map-stages.png"), fullPage: true });
    await page.click('#map-home .map-views button[data-view="board"]');
    await page.waitForSelector('#map-view[data-view="board"] .board-horizon');
    const horizons = await page.$$eval("#map-view .board-horizon", (l) => l.map((x) => x.textContent));
    check(horizons.join("|") === "This week|About 3 weeks|About 3 months|Further", "the board's horizons: " + horizons.join(", "));
    await page.screenshot({ path: join(shots, "map-board.png"), fullPage: true });
    await page.click('#map-view .board-modes button[data-mode="everyone"]');
    await page.waitForSelector("#map-view .everyone");
    const board = (await viewOf("board")).panels;
    check((await page.$$("#map-view .everyone li")).length === board.everyone.length, "the board's everyone mode has a row per party");
    await page.screenshot({ path: join(shots, "map-board-everyone.png"), fullPage: true });
    // Pausing the map goes to the daemon, and the home says it is paused.
    await page.click("#map-home .map-pause");
    await until("the paused map", async () => (await page.getAttribute("#map-home", "data-paused")) === "true", 20000);
    await page.click("#map-home .map-pause");
    await until("the resumed map", async () => (await page.getAttribute("#map-home", "data-paused")) === "false", 20000);
    passed("the map pauses and resumes from its home");

    // Areas belong to another edition: this one refuses their commands and
    // offers no tab for them; the drawing is checked with a stubbed answer.
    const gate = await page.evaluate(() => window.__FENNICK__.core.invoke("areas_screen", { set: null }).then(() => null, (e) => String(e)));
    check(gate === "areas_screen is an areas command and this is a Tallyfern build", "this build refuses the areas: " + gate);
    check(!(await page.$('#screens-nav button[data-screen="areas"], #screens-nav button[data-screen="week"]')),
          "this build offers no tab for the areas or the week");
    const openAreas = (name) => page.evaluate((n) => window.Page.openScreen(n), name);
    // A waiting card that asks for the business list: its ticks become the
    // card's answer, through the person's answer path.
    writeFileSync(join(questions, "business-list.md"), cardText("business-list", "How would you like AI to help run your business?"));
    const listCard = { slug: "business-list", question: "How would you like AI to help run your business?", list: "business",
                       suggested_actions: [], suggested_answers: [], tap_only: false };
    await stub(page, { areas_screen: { set: "", sets: [{ slug: "rovu", name: "Rovu AB", waiting: 2 }], needs_you: [listCard],
      run_here: [{ slug: "home", name: "Home", waiting: 0, workstreams: [{ name: "bills", title: "The month's bills", purpose: "Bills are up to date" }] },
                 { slug: "shop", name: "The shop", waiting: 3, workstreams: [] }],
      handed_to: [{ app: "pennyrook", app_name: "Pennyrook", areas: ["Money"], waiting: 1, installed: false, waiting_words: "1 waiting" }] } });
    await openAreas("areas");
    await page.waitForSelector('#areas .area[data-area="shop"]');
    check((await page.textContent("#areas h1")) === "Your areas" && (await page.textContent("#areas .areas-sets")).includes("Rovu AB · 2") &&
          (await page.textContent('#areas .panel[data-panel="handed_to"]')).includes("1 waiting"), "the areas screen draws its answer");
    await page.screenshot({ path: join(shots, "areas.png"), fullPage: true });
    const business = await page.evaluate(() => window.__FENNICK__.core.invoke("areas_list", { list: "business" }));
    await page.waitForSelector('#areas .tick-list[data-list="business"]');
    check((await page.$$eval("#areas .tick-thing input:checked", (l) => l.length)) === business.ticked.length,
          "the card's list starts with its ten ticks");
    await page.click("#areas .tick-submit");
    await answered("business-list", "- Keep each of my work streams moving");
    passed("the ticks of a card's list answer that card");
    await stub(page, { week_screen: { title: "Your week", sub: "Three things this week", set_up: true } });
    await openAreas("week");
    await page.waitForSelector("#week");
    await page.screenshot({ path: join(shots, "week.png"), fullPage: true });
    check(problems.length === 0, "the first screens ran without errors " + problems.join("; "));
  } finally {
    await page.evaluate(() => window.__FENNICK__.core.invoke("quit_app", {})).catch(() => {});
    await Promise.race([app.ended, sleep(10000)]);
    await context.close().catch(() => {});
    // It may have ended with the window, and its id gone to another program.
    if (daemonPid) signalOnHome(daemonPid, h, "SIGTERM");
  }
}

let browser;
try {
  const executablePath = findChromium();
  if (!executablePath) fail("no chromium on PATH (scripts/install-deps.sh installs it)");
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");

  // The browser keeps its own files (crash reports, settings) in the test's
  // home, never in the person's.
  // Its temporary folder is a short one of its own, whatever TMPDIR is:
  // Chromium makes its singleton socket there, and a socket's path holds at
  // most 107 bytes.
  const browserHome = join(root, "browser-home");
  mkdirSync(browserHome, { recursive: true });
  const browserEnv = { ...process.env, HOME: browserHome, XDG_CONFIG_HOME: join(browserHome, ".config"),
                       XDG_CACHE_HOME: join(browserHome, ".cache"), XDG_DATA_HOME: join(browserHome, ".local/share"),
                       TMPDIR: browserTmp };
  browser = await chromium.launch({ executablePath, args, headless: true, env: browserEnv });
  const context = await browser.newContext({ viewport: { width: 1080, height: 760 } });
  // Before any script of the page: the order in which the page's scripts
  // define their globals, every security-policy violation, and the event
  // streams the page opens (so that the test can hand it the application's
  // window events that only a real window close or terminal would send).
  await context.addInitScript(() => {
    window.__order = [];
    for (const name of ["Terminal", "FitAddon", "FirstScreen", "FirstRun", "echarts", "PkChart", "CardText", "Page",
                        "MapViews", "Hold", "Review", "RoundPerms"]) {
      let value;
      Object.defineProperty(window, name, {
        configurable: true, enumerable: true,
        get: () => value,
        set: (v) => { if (value === undefined) window.__order.push(name); value = v; },
      });
    }
  });
  await watchPage(context);
  const page = await context.newPage();

  // The page first, with no daemon yet.
  const started = Date.now();
  const app = start(fennick, ["--serve"], "fennick_windows");
  const line = await until("the serving line", () => app.out.match(/^Serving the page at (http:\/\/(127\.\d+\.\d+\.\d+):(\d+)\/\?token=([0-9a-f]{64}))\n/m));
  check(app.out === line[0], "--serve prints exactly one line: " + JSON.stringify(app.out));
  const url = line[1];
  const problems = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]");
  const firstPaint = Date.now() - started;
  console.log(`first paint ${firstPaint} ms after --serve started`);
  for (const selector of ["#prev", "#next", "#status", "#sessions-button", "#account-button", "#first-run-root", "#terminal-pane"]) {
    check(await page.$(selector), "the chrome has " + selector);
  }
  check((await page.textContent("#sessions-button")).trim() === "Sessions", "the Sessions button");
  check((await page.textContent("#account-button")).trim() === "Your account", "the Your account button");
  check((await page.getAttribute("body", "data-daemon")) === "away", "without a daemon the page says it is away");
  check(!(await page.isVisible("#daemon-banner")), "no daemon banner before the watchdog has looked");
  // No daemon program lies beside this program (FENNICK_DAEMON unset): the
  // first screen says it is missing, as the banner will, and never that it
  // is on its way.
  const lede = () => page.textContent("#first-run-root .lede");
  const ledes = {
    missing: "A part of the app that should have come with it is missing, so this installation is damaged. Reinstalling the app fixes it.",
    away: "The part of Tallyfern that reads your folder is not answering yet.",
    running: "Everything you add to your folder is read and kept here.",
  };
  const noProgram = await page.evaluate(() => window.__FENNICK__.core.invoke("stage", {}));
  check(noProgram.daemon_missing === true && !noProgram.daemon_ok, "the stage says the daemon's program is missing: " + JSON.stringify(noProgram));
  await until("the lede of a missing program", async () => (await lede()) === ledes.missing, 10000);
  const heading = (await page.textContent("#first-run-root h1")).trim();
  check(heading === "Tallyfern cannot start", "with its program missing the heading never says it is getting ready: " + heading);
  passed("with its program missing the first screen says so: " + heading + " / " + ledes.missing);
  await page.screenshot({ path: join(shots, "first-screen-no-daemon.png") });

  // The scripts ran, in the page's order (the money screens' start is a
  // part of the page's one registry of screens, as are the first run's own
  // two screens).
  const order = await page.evaluate(() => window.__order);
  check(JSON.stringify(order) === JSON.stringify(["Terminal", "FitAddon", "FirstScreen", "FirstRun", "echarts", "PkChart",
    "CardText", "Page", "MapViews", "Hold", "Review", "RoundPerms"]), "the page's scripts ran in order: " + order.join(" "));
  const parts = await page.evaluate(() => ["first-run/brief", "money/start", "hold/clip", "sessions/round-permissions",
                                             "setup", "start"]
    .filter((name) => typeof screenOf(name) === "function"));
  check(parts.length === 6 && !(await page.evaluate(() => "Money" in window || window.ReviewMd)),
        "every part is in the one registry; the review renderer waits until a draft is drawn: " + parts.join(" "));

  await pageParts(page);
  await pageContract(page);

  // The token opens commands only in their header; a page without it gets 403.
  const stranger = await (await browser.newContext()).newPage();
  const refused = await stranger.goto(url.replace(/token=.*/, "token=" + "0".repeat(64)));
  check(refused.status() === 403, "a wrong token gets 403");
  const origin = new URL(url).origin;
  check(!page.url().includes(line[4]) && (await page.context().cookies()).length === 0,
        "the page took the token out of its address and holds it in no cookie: " + page.url());
  const fetched = await page.evaluate(async ([o, token]) => {
    const ask = (headers) => fetch(o + "/invoke/stage", { method: "POST", body: "{}", headers: { "Content-Type": "application/json", ...headers } });
    return [(await ask({})).status, (await ask({ "X-Fennick-Token": token })).status];
  }, [origin, line[4]]);
  check(fetched[0] === 403 && fetched[1] === 200, "a command is served with the token's header only: " + fetched);
  // A reload finds the token in the tab and comes back to the same page.
  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  check(!page.url().includes("token=") && (await page.evaluate(() => window.__FENNICK__.core.invoke("stage", {}).then(() => "served", String))) === "served",
        "a reload keeps the page working, the token out of its address: " + page.url());

  // Another program's page on another loopback port, in the same browser:
  // the page server listens on an address of its own, so its cookie never
  // travels there.
  check(line[2] !== "127.0.0.1", "the page is served on a loopback address of its own: " + line[2]);
  // Nor does a server on another port of the page's own address: the page
  // loads a picture from it and the browser visits it, and the token is in
  // no header and no address it receives.
  const heard = [];
  const listenOn = (address) => new Promise((resolve) => {
    const server = createServer((req, res) => { heard.push(req.url + " " + JSON.stringify(req.headers)); res.end("<p>elsewhere</p>"); });
    server.listen(0, address, () => resolve(server));
  });
  const common = await listenOn("127.0.0.1"), beside = await listenOn(line[2]);
  const besidePort = beside.address().port;
  await page.evaluate((src) => new Promise((done) => {
    const img = new Image();
    // Loaded or refused (the page's policy refuses it at once), it ends.
    img.onload = img.onerror = done;
    img.src = src;
    document.body.appendChild(img);
  }), `http://${line[2]}:${besidePort}/picture.png`);
  // The page's own policy may refuse that picture; that refusal, and the
  // command sent without its header above, are this test's own.
  await page.evaluate((port) => { window.__violations = window.__violations.filter((v) => !v.includes(":" + port)); }, besidePort);
  for (let i = problems.length - 1; i >= 0; i--) {
    if (problems[i].includes(":" + besidePort) || problems[i].includes("status of 403")) problems.splice(i, 1);
  }
  const elsewhere = await page.context().newPage();
  for (const host of ["127.0.0.1", "localhost"]) await elsewhere.goto(`http://${host}:${common.address().port}/`);
  await elsewhere.goto(`http://${line[2]}:${besidePort}/`);
  await elsewhere.close();
  common.close();
  beside.close();
  check(heard.length >= 3 && heard.every((c) => !c.includes(line[4])), "no other loopback port receives the token: " + JSON.stringify(heard));

  // The daemon comes: the first screen shows its state.
  const daemon = await startDaemon();
  await until("the page to see the daemon", async () => (await page.getAttribute("body", "data-daemon")) === "answering", 30000);
  check((await page.textContent("#daemon-state")).includes(String(daemon.port)), "the first screen names the daemon's port");
  await until("the lede of a daemon that answers", async () => (await lede()) === ledes.running, 10000);
  // A program that is there and a daemon not answering yet: on its way.
  const answering = await page.evaluate(() => window.__FENNICK__.core.invoke("stage", {}));
  check(!("daemon_missing" in answering), "a daemon that answers is not missing: " + JSON.stringify(answering));
  await stub(page, { stage: { ...answering, daemon_ok: false, daemon_port: null } });
  await until("the lede of a daemon not answering yet", async () => (await lede()) === ledes.away, 10000);
  await unstub(page);
  await until("the lede of the daemon back", async () => (await lede()) === ledes.running, 10000);
  passed("the first screen's lede follows the daemon: missing, answering, not answering yet");
  await page.screenshot({ path: join(shots, "first-screen.png") });
  // The stage is read every few seconds: while it says the same, the first
  // screen stays as it was drawn (the very same nodes), not built, laid out
  // and painted anew at each reading.
  for (let tries = 1; ; ++tries) {
    const facts = await page.$("#facts");
    const stage = () => page.evaluate(() => window.__FENNICK__.core.invoke("stage", {}).then((f) => JSON.stringify(f)));
    const before = await stage();
    await answeredAgain(page, "stage", 3);
    const same = before === (await stage());
    if (!same && tries < 5) continue;  // the daemon was still starting
    check(same && (await facts.evaluate((n) => n.isConnected)),
          "over unchanged stages the first screen is not drawn anew" + (same ? "" : ": the stage kept changing"));
    break;
  }

  // The daemon's events become "progress:changed" in the page. The relay
  // finds the new daemon within its 2-second retry, so a clip taken in before
  // that is announced to nobody: another one follows until one is seen.
  // Events arrive in their own order (a slow build sees the status update
  // first): wait for one of the import's own.
  const importEvents = ["voice-memo-recorded", "registry-updated", "timeline-updated"];
  const relayed = () => page.evaluate(() => window.__progress);
  for (let n = 1; ; ++n) {
    await importClip(daemon.port, `first-${n}.wav`);
    await untilOrNull(async () => (await relayed()).some((e) => importEvents.includes(e)), 8000);
    if ((await relayed()).some((e) => importEvents.includes(e)) || n === 4) break;
    console.log("no event of the import seen yet: another clip follows");
  }
  const seen = await relayed();
  check(seen.some((e) => importEvents.includes(e)), "the relayed events reach the page: " + seen.join(", "));
  // The first screen tells them in the person's words, not the daemon's names.
  const told = await page.$$eval("#activity li[data-event]", (items) => items.map((li) => li.textContent));
  check(told.length > 0 && told.every((t) => !/[a-z]+-[a-z]+/.test(t) && !/\d\d:\d\d:\d\d\s*$/.test(t)) &&
        told.some((t) => /A voice memo came in|The notes were updated/.test(t)), "the first screen tells the changes in words: " + told.join(" | "));
  await page.screenshot({ path: join(shots, "first-screen-progress.png") });

  // The daemon restarts on another port; the relay follows it.
  await stopChild(daemon);
  await page.evaluate(() => { window.__progress.length = 0; window.FirstScreen.clearActivity(document.getElementById("first-run-root")); });
  let other = await freePort();
  while (other === daemon.port) other = await freePort();
  const again = await startDaemon(other);
  check(again.port !== daemon.port, `the daemon came back on another port (${daemon.port} -> ${again.port})`);
  for (let n = 1; n <= 4 && !(await relayed()).length; ++n) {
    await importClip(again.port, `second-${n}.wav`);
    await untilOrNull(async () => (await relayed()).length, 8000);
  }
  await until("progress:changed after the restart", async () => (await relayed()).length > 0 && await page.$("#activity li[data-event]"), 10000);
  passed("the relay reconnected to the new port");

  check(problems.length === 0, "the page ran without errors " + problems.join("; "));
  const violations = await page.evaluate(() => window.__violations);
  check(violations.length === 0, "no security-policy violation under the served policy " + violations.join("; "));

  // Without the application's page global the page says so in its letter.
  const bare = await browser.newContext();
  await bare.route("**/shell-shim.js", (route) => route.fulfill({ status: 200, contentType: "text/javascript", body: "" }));
  const lone = await bare.newPage();
  await lone.goto(url);
  await lone.waitForSelector("#letter #missing-global");
  check(await lone.isVisible("#letter .error-field"), "a page without its global writes the error into the letter");
  await bare.close();

  // quit_app ends the program.
  const answer = await page.evaluate(() => window.__FENNICK__.core.invoke("quit_app", {}));
  check(answer === null, "quit_app answers null");
  const end = await Promise.race([app.ended, sleep(10000).then(() => null)]);
  check(end && end.code === 0, "fennick_windows ends after quit_app");
  await stopChild(again);

  // ---- the first screens, from an empty HOME ----------------------------
  // A fresh home: the page's first run makes the folder and starts the
  // daemon itself (FENNICK_DAEMON), the engine check asks the stand-in
  // agent, and Node.js downloads go to a closed loopback port.
  await firstScreens(browser);
  await wrongFolder(browser);
} finally {
  if (browser) await browser.close().catch(() => {});
  for (const c of children) await stopChild(c).catch(() => {});
  if (process.exitCode) for (const c of children) console.error(`--- ${c.label} stderr\n${c.err.slice(-4000)}`);
  endTmuxServer(env.TMUX_TMPDIR);
  // A round ending with its server may still write its last log lines.
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  rmSync(browserTmp, { recursive: true, force: true });
  rmSync(env.TMUX_TMPDIR, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}
