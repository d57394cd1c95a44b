// The problem report sheet in a real browser, against the real program and
// daemon: opened from the daemon banner and from the setup screen's report
// line, a blank report refused with nothing sent, a report with an address
// and the preview open reaching the hosted services' stand-in signed and
// with its context line, a refusal shown with the sheet kept open, Escape
// closing it, and the sheet in Arabic, right to left.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node report_test.mjs
import http from "node:http";
import { runPageTest, openApp, start, stopChild, stub, check, passed, until, shot, standinFolder, englishOnScreen, pageTimersPast,
         chooseLanguage, messages, readFileSync, writeFileSync, existsSync, mkdirSync, join } from "./harness.mjs";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";

const KEY = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const ar = JSON.parse(readFileSync(join(messages, "ar", "shell.json"), "utf8"));

// The hosted services' stand-in, answering every report with `status`,
// and what it received.
const folder = mkdtempSync(join(tmpdir(), "qm-report-"));
const hostedBin = standinFolder("hosted-bin", "hosted");
async function startHosted(name, status) {
  const dir = join(folder, name);
  mkdirSync(dir, { recursive: true });
  const child = start(join(hostedBin, "hosted"), [join(dir, "port"), join(dir, "requests.log"), String(status)], "hosted-" + name,
                      { PATH: "/usr/bin:/bin", QM_REPORT_SIGNING_KEY: KEY });
  const port = await until("the " + name + " stand-in's port", () => existsSync(join(dir, "port")) &&
    Number(readFileSync(join(dir, "port"), "utf8").trim()), 10000);
  const received = () => existsSync(join(dir, "requests.log"))
    ? readFileSync(join(dir, "requests.log"), "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];
  return { child, port, received };
}
// The daemon's address of the hosted services is fixed at its start: it
// reaches them through this forwarder, which the test points at the
// stand-in of the moment.
let target = 0;
const forwarder = http.createServer((req, res) => {
  const up = http.request({ host: "127.0.0.1", port: target, path: req.url, method: req.method, headers: req.headers }, (r) => {
    res.writeHead(r.statusCode, r.headers);
    r.pipe(res);
  });
  up.on("error", () => { res.writeHead(502); res.end(); });
  req.pipe(up);
});
await new Promise((r) => forwarder.listen(0, "127.0.0.1", r));

const sheetOpen = (page) => page.evaluate(() => { const d = document.getElementById("report-sheet"); return !!(d && d.open); });
const said = (page) => page.textContent("#report-sheet .report-said");

await runPageTest(async (browser) => {
  if (!hostedBin) throw new Error("the hosted services' stand-in is not built");
  const accepting = await startHosted("accepting", 201);
  const refusing = await startHosted("refusing", 400);
  target = accepting.port;
  const app = await openApp(browser, { env: { QM_HOSTED_SERVICES_URL: "http://127.0.0.1:" + forwarder.address().port,
                                              QM_REPORT_SIGNING_KEY: KEY } });
  const { page, invoke } = app;
  // The words as the application gives them to the page (this system's
  // name in place of another's).
  const en = (await invoke("shell_words", { locale: "en" }))._groups.shell;
  try {
    // The banner's "Report a problem" opens the sheet over the screen on
    // show, its words the application's, the focus in the text box.
    await stub(page, { daemon_banner: { level: "warn", title: "The background helper stopped responding",
      detail: "Restart it if this does not clear on its own.", report: true } });
    await until("the daemon banner", () => page.isVisible("#daemon-banner"), 10000);
    const opener = "#daemon-banner-actions button";
    check((await page.textContent(opener)) === en.banner_report_problem, "the banner offers a report");
    await page.click(opener);
    await until("the sheet", () => sheetOpen(page), 10000);
    const sheet = await page.evaluate(() => {
      const d = document.getElementById("report-sheet"), q = (s) => d.querySelector(s);
      return { title: q(".dialog-title").textContent, context: q(".report-context").textContent, note: q(".report-note").textContent,
               placeholder: q(".report-text").placeholder, email: q(".report-email").placeholder,
               focus: document.activeElement === q(".report-text"), followUp: !!q(".report-follow-up"), speak: !!q(".report-speak"),
               send: q(".report-send").textContent, notNow: q(".report-not-now").textContent,
               screen: document.body.getAttribute("data-screen"), shownOver: !document.getElementById("first-run-root").hidden };
    });
    const opened = await invoke("problem_report_open", { place: "home", period: null, answers: null, locale: "en" });
    check(sheet.title === en.report_sheet_title && sheet.placeholder === en.report_placeholder && sheet.email === en.report_email_placeholder &&
          sheet.send === en.card_send && sheet.notNow === en.report_not_now, "the sheet's words: " + JSON.stringify(sheet));
    check(sheet.context === opened.context && sheet.context === "Reported from Home." && sheet.note === opened.note,
          "the sheet shows the command's context line and note: " + sheet.context);
    check(sheet.focus, "the focus is in the text box");
    check(!sheet.followUp && !sheet.speak, "no follow-up nor hold-to-speak where neither is offered");
    check(sheet.screen === "start" && sheet.shownOver, "the sheet lies over the screen it was opened from");
    await shot(page, "report-sheet");

    // A blank description is refused in the application's words, and
    // nothing is sent.
    await page.fill("#report-sheet .report-text", "  \n  ");
    await page.click("#report-sheet .report-send");
    await until("the refusal", async () => (await said(page)) === "Say what went wrong, in as few words as you like.", 10000);
    check(await sheetOpen(page), "a blank report keeps the sheet open");
    check(accepting.received().length === 0, "a blank report sends nothing");

    // The picture box: the sheet steps aside while the window is taken
    // (this shell has no capture, so the line says so) and comes back.
    await page.evaluate(() => {
      const d = document.getElementById("report-sheet");
      window.__sheetSeen = [];
      new MutationObserver(() => window.__sheetSeen.push(d.open)).observe(d, { attributes: true, attributeFilter: ["open"] });
    });
    await page.check("#report-sheet input[name=report-screenshot]");
    await until("the picture's outcome", () => page.getAttribute("#report-sheet", "data-picture"), 20000);
    const seen = await page.evaluate(() => window.__sheetSeen);
    check(JSON.stringify(seen) === "[false,true]", "the sheet hid while the window was taken, then came back: " + seen);
    check((await page.textContent("#report-sheet .report-picture-line")) === en.report_capture_failed &&
          (await page.textContent("#report-sheet .report-picture figcaption")) === en.report_screenshot_heading,
          "no picture: the line says so under its heading");
    check(await page.evaluate(() => document.activeElement && document.activeElement.name === "report-screenshot"),
          "the focus is back on the picture box");

    // The preview shows what would leave, with the words typed so far, and
    // follows the typing once it pauses.
    await page.fill("#report-sheet .report-text", "The map is blank");
    await page.click("#report-sheet .report-preview summary");
    const previewed = async () => {
      const text = await page.$eval("#report-sheet", (d) => { const p = d.querySelector(".report-preview-text"); return p ? p.textContent : ""; });
      try { return JSON.parse(text); } catch { return null; }
    };
    const first = await until("the preview", previewed, 15000);
    check(first.description === "The map is blank", "the preview holds the typed words: " + first.description);
    check((await page.textContent("#report-sheet .report-preview summary")) === en.report_preview_hide &&
          (await page.$$("#report-sheet .report-preview-items li")).length > 0, "the open preview lists what the report holds");
    await page.type("#report-sheet .report-text", " after the update");
    await until("the preview to follow the typing", async () =>
      (await previewed())?.description === "The map is blank after the update", 10000);
    passed("the preview follows the typing");
    await shot(page, "report-sheet-preview");

    // Sent: the application's message, then the sheet closes and the focus
    // goes back to the banner's button; the stand-in received it signed.
    await page.fill("#report-sheet .report-email", " ada@example.test ");
    const sentAt = Date.now();
    await page.click("#report-sheet .report-send");
    await until("the sent message", async () => (await said(page)) === en.report_sent_thanks, 20000);
    await until("the sheet to close", async () => !(await sheetOpen(page)), 10000);
    check(Date.now() - sentAt >= 800, "the sheet stays a moment to say it was sent");
    check(await page.evaluate((s) => document.activeElement === document.querySelector(s), opener), "the focus is back on the opener");
    const got = accepting.received();
    check(got.length === 1 && got[0].signature_ok === true, "the stand-in received one signed report");
    const body = JSON.parse(got[0].body);
    check(body.description === "Reported from Home.\n\nThe map is blank after the update", "the report carries its context line: " + body.description);
    check(body.reporter_email === "ada@example.test", "and the address, trimmed");
    const ref1 = body.metadata && body.metadata.report_ref;
    check(/^[0-9a-f-]{36}$/.test(String(ref1)), "and the sheet's report reference: " + ref1);

    // Opened again, the sheet starts afresh; a refused report says why and
    // the sheet stays open.
    target = refusing.port;
    await page.click(opener);
    await until("the sheet again", () => sheetOpen(page), 10000);
    const fresh = await page.$eval("#report-sheet", (d) => ({ text: d.querySelector(".report-text").value, email: d.querySelector(".report-email").value,
      picture: d.querySelector("input[name=report-screenshot]").checked, said: d.querySelector(".report-said").hidden,
      preview: d.querySelector(".report-preview").open }));
    check(JSON.stringify(fresh) === JSON.stringify({ text: "", email: "", picture: false, said: true, preview: false }),
          "every opening starts afresh: " + JSON.stringify(fresh));
    await page.fill("#report-sheet .report-text", "broken");
    await page.click("#report-sheet .report-send");
    const refusal = 'It did not send: server returned 400 Bad Request: {"error":"refused"}';
    await until("the refusal's words", async () => (await said(page)) === refusal, 20000);
    await page.waitForSelector('#report-sheet[data-sent="refused"]');
    // Past the longest a sent report's sheet waits before it closes (2.5 s,
    // after a follow-up is offered): any such close would have come.
    await pageTimersPast(page, 2500);
    check(await sheetOpen(page), "a refused report keeps the sheet open");
    check(!(await page.isDisabled("#report-sheet .report-send")), "and it can be sent again");
    const refused = refusing.received();
    const ref2 = refused.length === 1 ? JSON.parse(refused[0].body).metadata?.report_ref : null;
    check(ref2 && ref2 !== ref1, "each opening makes its own report reference");
    await shot(page, "report-sheet-refused");

    // Escape closes it, the focus back on the opener.
    await page.keyboard.press("Escape");
    await until("Escape to close the sheet", async () => !(await sheetOpen(page)), 5000);
    // The sheet's close event, which hands the focus back, comes a task
    // after the sheet reads as closed.
    await until("Escape to hand the focus back",
                () => page.evaluate((s) => document.activeElement === document.querySelector(s), opener), 5000);

    // Once a voice clip has come back as words on this computer, the text
    // box has the page's hold-to-speak button beside it.
    const marker = join(app.env.XDG_DATA_HOME, "Tallyfern", "Cache", "voice-proven");
    mkdirSync(join(marker, ".."), { recursive: true });
    writeFileSync(marker, "proven\n");
    await page.click(opener);
    await until("the sheet with the voice", () => sheetOpen(page), 10000);
    check((await page.textContent("#report-sheet .report-speak")) === en.ptt_hold_to_speak, "a proven voice offers hold-to-speak");
    await page.keyboard.press("Escape");
    rmSync(marker);

    // The setup screen's report line opens it with the line's own context;
    // the follow-up is offered once the engine check has passed.
    target = accepting.port;
    await page.evaluate(() => window.Page.openScreen("setup"));
    await page.waitForSelector("#screen-host .report button");
    await until("the engine check", () => page.evaluate(() => !!(window.FirstRun.facts().engine_check)), 60000);
    const line = await invoke("first_run_report_line", { phase: "setup", locale: "en" });
    await page.click("#screen-host .report button");
    await until("the sheet from the setup screen", () => sheetOpen(page), 10000);
    await shot(page, "report-sheet-setup");
    // The setup screen draws itself again when what it is drawn from
    // changes (its language among it: marked here as another English):
    // Escape hands the focus to its report link as drawn now.
    await page.evaluate(() => {
      window.__link = document.querySelector("#screen-host .report button");
      document.documentElement.lang += "-x-redraw";
    });
    await until("the setup screen to draw itself again", () => page.evaluate(() => !window.__link.isConnected), 10000);
    // What took the focus last is noted as it took it: the screen may draw
    // itself again at any moment after, and the sheet may move the focus
    // within itself (drawn again in the new language) before it closes.
    await page.evaluate(() => {
      window.__focused = null;
      document.addEventListener("focusin", (e) => {
        window.__focused = e.target.matches("#screen-host .report button") && e.target !== window.__link;
      });
    });
    await page.keyboard.press("Escape");
    await until("the setup sheet to close", async () => !(await sheetOpen(page)), 5000);
    await until("the focus to go back to the report link of the redrawn setup screen",
                () => page.evaluate(() => window.__focused === true), 5000);
    await page.click("#screen-host .report button");
    await until("the sheet from the setup screen again", () => sheetOpen(page), 10000);
    // The setup screen's own line may say what the screen was waiting on
    // below the first run's context.
    const shownContext = await page.textContent("#report-sheet .report-context");
    check(shownContext.split("\n")[0] === line.context, "the report line's context is shown: " + shownContext);
    const engineOk = await page.evaluate(() => window.FirstRun.facts().engine_check.ok === true);
    check((await page.$$("#report-sheet .report-follow-up")).length === (engineOk ? 1 : 0),
          "the follow-up is offered as the engine check went (" + engineOk + ")");
    if (engineOk) check((await page.textContent("#report-sheet .report-follow-up-note")) === en.report_follow_up_note, "with its note");
    await page.fill("#report-sheet .report-text", "the check hangs");
    await page.click("#report-sheet .report-send");
    await until("the setup report sent", async () => (await said(page)) === en.report_sent_thanks, 20000);
    check(JSON.parse(accepting.received()[1].body).description === "Reported from Home.\n\nthe check hangs",
          "the setup screen's report is sent from the first run");
    await until("the sheet to close", async () => !(await sheetOpen(page)), 10000);

    // In Arabic: the sheet's words in that language, right to left.
    await chooseLanguage(page, "ar");
    await page.evaluate(() => window.Page.openScreen("start"));
    await until("the banner", () => page.isVisible(opener), 10000);
    await page.click(opener);
    await until("the Arabic sheet", () => sheetOpen(page), 10000);
    const arabic = await page.$eval("#report-sheet", (d) => ({ title: d.querySelector(".dialog-title").textContent,
      placeholder: d.querySelector(".report-text").placeholder, send: d.querySelector(".report-send").textContent,
      toggle: d.querySelector(".report-picture-tick").textContent.trim(), dir: getComputedStyle(d).direction,
      sendLeftOfNotNow: d.querySelector(".report-send").getBoundingClientRect().left < d.querySelector(".report-not-now").getBoundingClientRect().left }));
    check(arabic.title === ar.report_sheet_title && arabic.placeholder === ar.report_placeholder && arabic.send === ar.card_send &&
          arabic.toggle === ar.report_screenshot_toggle, "the sheet speaks Arabic: " + JSON.stringify(arabic));
    check(arabic.dir === "rtl" && arabic.sendLeftOfNotNow, "and lays out right to left");
    const english = await englishOnScreen(page, "ar", new Set(), "#report-sheet");
    check(english.length === 0, "no English on the Arabic sheet " + english.join("; "));
    await shot(page, "report-sheet-ar");
    await page.keyboard.press("Escape");

    const troubles = await app.troubles();
    check(troubles.length === 0, "the sheet ran without page errors " + troubles.join("; "));
  } finally {
    await app.close();
    for (const h of [accepting, refusing]) await stopChild(h.child);
    forwarder.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
