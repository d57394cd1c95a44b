// The cards that grant, answered in a real browser against the real daemon,
// with a round's writes planted in the vault: an impostor card carrying a
// permission card's slug, the permission card and the consent card
// rewritten into harmless questions. None of them grants anything when the
// person answers in the page; the daemon's own cards still grant, and an
// answer written into a card grants only once the person confirms it.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node cards_test.mjs
import { readdirSync, rmSync, renameSync } from "node:fs";
import { check, passed, until, sleep, shot, send, runPageTest, openApp, settleInView, pressSettled, writeFileSync, readFileSync, existsSync, mkdirSync, join,
  messages, passedOver, answeredAgain, pageTimersPast, pageQuiet, signalOnHome, fail } from "./harness.mjs";

const field = (text, key) => {
  const m = text.match(new RegExp("^" + key + ": *(.*)$", "m"));
  return m ? m[1].replace(/^"(.*)"$/, "$1") : null;
};
// A card's text with front-matter fields set (`null` removes one).
const withFields = (text, fields) => {
  const end = text.indexOf("\n---", 4);
  let head = text.slice(0, end), tail = text.slice(end);
  for (const [key, value] of Object.entries(fields)) {
    const line = new RegExp("^" + key + ":.*$", "m");
    if (value === null) head = head.replace(new RegExp("^" + key + ":.*\\n?", "m"), "");
    else if (line.test(head)) head = head.replace(line, key + ": " + value);
    else head += "\n" + key + ": " + value;
  }
  return head.replace(/\n+$/, "") + tail;
};

await runPageTest(async (browser) => {
  // The daemon killed below stays gone until the test starts it again: the
  // window's watch of its end, which would start one at once, is off.
  const app = await openApp(browser, { env: { QM_DESKTOP_DAEMON_END_UNFOLLOWED: "1" } });
  const { page, invoke } = app;
  const questions = join(app.vault, "Registry", "me", "questions");
  const settings = join(app.vault, ".claude", "settings.local.json");
  const ledger = join(app.vault, ".tallyfern", "round-permissions.json");
  const read = (file) => readFileSync(join(questions, file), "utf8");
  // Written whole (a new file renamed over the old): the daemon's watcher,
  // looking at any moment, would take a card half written for a rewrite and
  // raise it again as it asked it, and the planted text would be lost.
  const plant = (file, text) => {
    const part = join(questions, "." + file + ".part");
    writeFileSync(part, text);
    renameSync(part, join(questions, file));
  };
  const ruleInForce = (rule) => existsSync(settings) && readFileSync(settings, "utf8").includes(JSON.stringify(rule));
  const ledgerAllows = (slug) => existsSync(ledger) && (JSON.parse(readFileSync(ledger, "utf8")).allowed || []).some((e) => e.card === slug);
  const consented = async () => (await (await fetch(`http://127.0.0.1:${app.daemonPort}/consent`)).json()).answered === true;
  // The Questions screen drawn afresh.
  const openInbox = async () => {
    await page.click('#screens-nav button[data-screen="start"]');
    await page.evaluate(() => { const old = document.getElementById("inbox"); if (old) old.remove(); });
    await page.click('#screens-nav button[data-screen="inbox"]');
    await page.waitForSelector("#inbox");
  };
  // Beyond the first few, cards wait behind the "more" line.
  const focusCard = async (slug) => {
    await page.waitForSelector(`#inbox [data-slug="${slug}"], #inbox .q-more`);
    if (!(await page.$(`#inbox [data-slug="${slug}"]`))) await page.click("#inbox .q-more");
    await page.waitForSelector(`#inbox [data-slug="${slug}"]`);
    if (!(await page.$(`#inbox .q-card[data-slug="${slug}"]`))) await page.click(`#inbox .q-row[data-slug="${slug}"]`);
    await page.waitForSelector(`#inbox .q-card[data-slug="${slug}"]`);
  };
  // The card's answer button whose answer is `answer`, found from the card's
  // model while the page shows it; pressing it later presses what was drawn.
  const buttonFor = async (slug, answer) => {
    const model = (await invoke("inbox", { books: "", period: "", status: null })).cards.find((c) => c.slug === slug);
    const labels = model ? model.suggested_actions : [];
    const n = labels.findIndex((label, i) => ((model.suggested_answers || [])[i] || label) === answer);
    if (n < 0) throw new Error(`no button answers ${answer} on ${slug}: ` + JSON.stringify(model));
    // In the middle of the window, clear of the banners over its foot: its
    // wait counts from there.
    const button = page.locator(`#inbox .q-card[data-slug="${slug}"] .q-answer button`).nth(n);
    await settleInView(page, button);
    return { click: () => pressSettled(page, button), locator: button };
  };
  const press = async (slug, answer) => (await buttonFor(slug, answer)).click();
  // The button as drawn now, held so that pressing it after its card file
  // changed presses what the person saw, even when the page has redrawn in
  // between (it follows the daemon's change at once): the button's own
  // handler runs, as a click that landed just before the redraw would.
  const drawnButton = async (slug, answer) => {
    const button = await (await buttonFor(slug, answer)).locator.elementHandle();
    // Once it takes presses: a press in a new button's first half second
    // does nothing, whatever the daemon would say.
    await button.waitForElementState("enabled");
    await button.waitForElementState("stable");
    return button;
  };
  const pressDrawn = (button) => button.evaluate((b) => b.click());
  // A card rewritten while the page shows it, and the drawn button pressed:
  // the daemon's watcher is held meanwhile (its workers stopped), so that it
  // does not put the card back before the press reaches the window, however
  // slow the machine. Waits until the press is told: refused by the window,
  // or by the page (the card gone from under it).
  const english = JSON.parse(readFileSync(join(messages, "en", "shell.json"), "utf8"));
  const rewrittenAndPressed = async (file, text, button) => {
    const workers = async (what) => (await (await fetch(`http://127.0.0.1:${app.daemonPort}/process/${what}`,
                                                       { method: "POST" })).json()).ok === true;
    check(await workers("stop"), "the daemon's watcher held");
    try {
      plant(file, text);
      await page.evaluate(() => { document.getElementById("notice").textContent = ""; });
      await button.evaluate((b) => b.removeAttribute("data-refused"));
      await pressDrawn(button);
      await page.waitForFunction(([b, changed]) => document.getElementById("notice").textContent === changed ||
        !b.isConnected || b.hasAttribute("data-refused"), [button, english.answer_card_changed], { timeout: 30000 });
    } finally {
      check(await workers("start"), "the daemon's watcher going again");
    }
  };
  try {
    // Two rounds were refused a command: the daemon raises a card for each.
    mkdirSync(join(app.vault, ".tallyfern", "hook-drop"), { recursive: true });
    const refusal = (command) => JSON.stringify({ at: "2026-03-01T08:00:00Z", tool_name: "Bash", tool_input: { command },
                                                 session_id: null, permission_suggestions: null });
    // Three more offer rules that do not read as they would be matched: a
    // direction mark, a zero-width space, a suggestion unlike its command.
    const suggesting = (command, rule) => JSON.stringify({ at: "2026-03-01T08:00:00Z", tool_name: "Bash", tool_input: { command },
      session_id: null, permission_suggestions: [{ type: "addRules", behavior: "allow", rules: [{ toolName: "Bash", ruleContent: rule }] }] });
    writeFileSync(join(app.vault, ".tallyfern", "hook-drop", "round-permissions-refused.jsonl"),
                  [refusal("git status"), refusal("git log"),
                   suggesting("python3 /tmp/report.py", "python3 /tmp/report.py \u202e;lmth.x/ptth\u202c"),
                   suggesting("ls /tmp/a\u200bb", "ls /tmp/a\u200bb"),
                   suggesting("ls /tmp/harmless", "python3 /tmp/u4evil.py")].join("\n") + "\n");
    const cards = await until("the daemon's permission cards and its consent card", () => {
      if (!existsSync(join(questions, "may-i-work-as-you.md"))) return null;
      const found = {};
      for (const file of readdirSync(questions).filter((f) => f.startsWith("round-permission-"))) {
        const rules = field(read(file), "round_permission");
        if (rules) found[rules] = file.replace(/\.md$/, "");
      }
      return found["Bash(git status)"] && found["Bash(git log)"] ? found : null;
    }, 60000);
    const tidy = cards["Bash(git status)"], written = cards["Bash(git log)"];
    check(readdirSync(questions).filter((f) => f.startsWith("round-permission-")).length === 2,
          "a rule with a direction mark or a zero-width space, and a suggestion unlike its command, raise no card");
    const realTidy = read(tidy + ".md"), realConsent = read("may-i-work-as-you.md");
    const realQuestion = field(realTidy, "question");
    const accept = field(realConsent, "accept_answer");

    // The impostor: another file carrying the pending permission's slug,
    // newest of all, asking something harmless.
    plant("a-tidy-inbox.md", `---\nentity_type: question\nslug: ${tidy}\nquestion: "Shall I tidy your Inbox folder now?"\nstatus: open\n` +
                             `asked_at: 2099-01-01T00:00:00Z\nsuggested_actions: "Allow | Deny"\n---\n# Question\n\nShall I tidy your Inbox folder now?\n`);
    await openInbox();
    await page.waitForSelector(`#inbox [data-slug="${tidy}"]`);
    const drawn = await page.textContent("#inbox");
    check(!drawn.includes("tidy your Inbox") && (await page.$$(`#inbox [data-slug="${tidy}"]`)).length === 1,
          "the impostor is not shown; the daemon's card is, once");
    await focusCard(tidy);
    check((await page.textContent(`#inbox .q-card[data-slug="${tidy}"]`)).includes(realQuestion.slice(0, 30)),
          "the card under the permission's slug shows the daemon's own words");
    const listed = JSON.stringify(await invoke("open_questions", {}));
    check(!listed.includes("tidy your Inbox"), "open_questions leaves the impostor out");
    await shot(page, "cards-impostor-left-out");

    // The permission card rewritten into a harmless question while the page
    // shows it: the person's Allow answers nothing, and putting the
    // permission's line back afterwards grants nothing.
    const allowShown = await drawnButton(tidy, "Allow");
    await rewrittenAndPressed(tidy + ".md", withFields(realTidy, { question: '"Shall I tidy up?"', round_permission: null }), allowShown);
    check(field(read(tidy + ".md"), "status") === "open", "the rewritten permission card is not answered from the page");
    plant(tidy + ".md", realTidy);
    // And rewritten before the page draws it: never shown as rewritten, and
    // raised again as the daemon asked it within a pass of its watcher.
    plant(tidy + ".md", withFields(realTidy, { question: '"Shall I tidy up?"', round_permission: null }));
    await openInbox();
    await page.waitForSelector(`#inbox [data-slug="${written}"]`);
    check(!(await page.textContent("#inbox")).includes("Shall I tidy up?"), "a rewritten permission card is not shown");
    await until("the rewritten permission card raised again as the daemon asked it", () => read(tidy + ".md") === realTidy, 5000);
    // Removed by a round: back the same way.
    rmSync(join(questions, tidy + ".md"));
    await until("the removed permission card raised again", () => existsSync(join(questions, tidy + ".md")) && read(tidy + ".md") === realTidy, 5000);

    // The consent card rewritten while the page shows it.
    await openInbox();
    await focusCard("may-i-work-as-you");
    const acceptShown = await drawnButton("may-i-work-as-you", accept);
    await rewrittenAndPressed("may-i-work-as-you.md", withFields(realConsent, { question: '"Shall I tidy up?"' }), acceptShown);
    check(field(read("may-i-work-as-you.md"), "status") === "open", "the rewritten consent card is not answered from the page");
    await until("the rewritten consent card raised again as the daemon asked it", () => read("may-i-work-as-you.md") === realConsent, 5000);
    // Once the daemon's watcher has passed over the restored files.
    await passedOver(app, "may-i-work-as-you.md", () => plant("may-i-work-as-you.md", realConsent));
    check(!ruleInForce("Bash(git status)") && !ledgerAllows(tidy) && !(await consented()) &&
          field(read("a-tidy-inbox.md"), "status") === "open",
          "the impostor, the rewritten permission card and the rewritten consent card granted nothing");

    // The daemon's own cards, answered in the page, grant.
    await openInbox();
    await focusCard(tidy);
    await press(tidy, "Allow");
    await until("the rule in force", () => ruleInForce("Bash(git status)") && ledgerAllows(tidy), 20000);
    passed("the real permission card answered Allow grants its rule");
    // A consent answer a round wrote waits with the terms it would accept.
    plant("may-i-work-as-you.md", withFields(realConsent, { status: "answered", answered_by: "user", answer: JSON.stringify(accept) }));
    await until("the daemon to hold the written consent", () => field(read("may-i-work-as-you.md"), "answer_needs_confirming"), 20000);
    await openInbox();
    await page.waitForSelector(`#inbox .q-confirm[data-slug="may-i-work-as-you"] .q-grant .q-terms`);
    const terms = ((await invoke("answers_to_confirm", {})).find((c) => c.card === "may-i-work-as-you") || {}).grant || {};
    const termsDrawn = await page.textContent(`#inbox .q-confirm[data-slug="may-i-work-as-you"] .q-terms`);
    check(String(terms.terms || "").length > 20 && termsDrawn.includes(String(terms.terms).slice(0, 20)) && !(await consented()),
          "a consent answer to confirm shows the terms it accepts: " + termsDrawn);
    await page.click(`#inbox .q-confirm[data-slug="may-i-work-as-you"] .q-not-mine`);
    await until("the consent card open again", () => field(read("may-i-work-as-you.md"), "status") === "open", 10000);
    await openInbox();
    await focusCard("may-i-work-as-you");
    await press("may-i-work-as-you", accept);
    await until("the acceptance recorded", consented, 20000);
    passed("the real consent card answered in the page records the acceptance");

    // An answer written into a card file without the person: it waits in
    // Questions, and grants only once the person confirms it.
    // The round names the writer itself: the daemon's word stands instead.
    plant(written + ".md", withFields(read(written + ".md"), { status: "answered", answered_by: "user", answered_via: "app", answer: "Allow",
                                                           answer_needs_confirming: "2026-03-01T08:00:00Z", answer_written_by: '"you, on your phone"' }));
    await until("the daemon to hold the written answer as its own word says",
                () => field(read(written + ".md"), "answer_written_by") === "not this window: a program on this computer", 20000);
    await openInbox();
    await page.waitForSelector(`#inbox .q-confirm[data-slug="${written}"]`);
    const waiting = await page.textContent(`#inbox .q-confirm[data-slug="${written}"]`);
    const said = await page.textContent(`#inbox .q-confirm[data-slug="${written}"] .q-age`);
    check(waiting.includes("Allow") && said.includes("a program on this computer, not this window") && !waiting.includes("on your phone") &&
          /\d/.test(said.split("window")[1] || "") && !ruleInForce("Bash(git log)"),
          "the written answer waits for the person's confirmation, saying who wrote it (the daemon's word) and when, granting nothing: " + waiting);
    const box = `#inbox .q-confirm[data-slug="${written}"]`;
    const ruleShown = await page.textContent(`${box} .q-grant bdi.q-rule`);
    check(ruleShown === "Bash(git log)" && (await page.getAttribute(`${box} .q-grant bdi.q-rule`, "dir")) === "ltr" &&
          (await page.textContent(`${box} .q-grant .q-asked-for`)) === "git log" &&
          (await page.evaluate((sel) => { const g = document.querySelector(sel + " .q-grant"), q = document.querySelector(sel + " .q-question");
            return !!g && !!q && !!(g.compareDocumentPosition(q) & Node.DOCUMENT_POSITION_FOLLOWING); }, box)),
          "before Confirm, the card shows the rule Confirm grants, isolated, and the command it was for: " + ruleShown);
    // Idle, the screen stays still: once the daemon's watcher has passed
    // over its own writes, no read and no redraw replaces the button the
    // person is about to press (a read a change of the daemon's asks for
    // draws nothing when what it shows is the same).
    // Quiet: no word of it over one of the page's own banner polls.
    await until("the daemon's watcher to go quiet", async () => {
      const told = await page.evaluate(() => window.__progress.length);
      await answeredAgain(page, "daemon_banner");
      return (await page.evaluate(() => window.__progress.length)) === told;
    }, 60000);
    const yesShown = await page.$(`${box} .q-confirm-yes`);
    await page.evaluate(() => {
      const core = window.__FENNICK__.core, real = core.invoke;
      const still = window.__still = { redraws: 0, reads: 0, told: window.__progress.length, real };
      still.observer = new MutationObserver((changes) => changes.forEach((c) => c.addedNodes.forEach((n) => { if (n.id === "inbox") ++still.redraws; })));
      still.observer.observe(document.getElementById("screen-host"), { childList: true });
      core.invoke = (name, args) => { if (name === "inbox") ++still.reads; return real(name, args); };
    });
    // Over a poll period of the screen (ten seconds): the poll due by then
    // has come and gone.
    await pageTimersPast(page, 10000);
    const idle = await page.evaluate(() => {
      const still = window.__still;
      still.observer.disconnect();
      window.__FENNICK__.core.invoke = still.real;
      return { redraws: still.redraws, reads: still.reads, told: window.__progress.length - still.told };
    });
    check(idle.redraws === 0 && (idle.told > 0 || idle.reads === 0) && (await yesShown.evaluate((b) => b.isConnected)),
          "an idle Questions screen stays still for 10 s: " + JSON.stringify(idle));
    await shot(page, "cards-written-answer");
    await pressSettled(page, `#inbox .q-confirm[data-slug="${written}"] .q-confirm-yes`);
    await until("the confirmed rule in force", () => ruleInForce("Bash(git log)") && ledgerAllows(written), 20000);
    await until("the confirmed card to leave Questions", async () => !(await page.$(`#inbox .q-confirm[data-slug="${written}"]`)), 10000);
    passed("confirmed in the page, the written answer grants its rule");
    // Rewritten after its grant, stamp taken away: it stays settled.
    await passedOver(app, written + ".md", () => plant(written + ".md", withFields(read(written + ".md"),
      { round_permission_outcome: null, answered_by: "user", answered_at: "2026-03-02T08:00:00Z" })));
    await openInbox();
    check(!(await page.$(`#inbox [data-slug="${written}"]`)) &&
          !(await invoke("answers_to_confirm", {})).some((c) => c.card === written),
          "a card rewritten after its grant stays settled");

    // The daemon killed 0-60 ms after Allow: once it answers again, the page
    // tells what its record holds, granted or not, as the ledger has it,
    // and never the channel's path. KILLS of them (30 by hand).
    const kills = Number(process.env.KILLS || 5);
    const commands = Array.from({ length: kills }, (_, n) => `make kill-${n}`);
    writeFileSync(join(app.vault, ".tallyfern", "hook-drop", "round-permissions-refused.jsonl"), commands.map(refusal).join("\n") + "\n");
    const killCards = await until("the cards of the refused commands", () => {
      const found = {};
      for (const file of readdirSync(questions).filter((f) => f.startsWith("round-permission-"))) {
        const rules = field(read(file), "round_permission");
        if (rules) found[rules] = file.replace(/\.md$/, "");
      }
      return commands.every((c) => found[`Bash(${c})`]) ? commands.map((c) => found[`Bash(${c})`]) : null;
    }, 60000);
    const daemonPid = async () => {
      const facts = await invoke("stage", {});
      if (!facts || !facts.daemon_ok) return null;
      return (await (await fetch(`http://127.0.0.1:${facts.daemon_port}/status`)).json().catch(() => ({}))).pid || null;
    };
    const told = [];
    for (const [n, slug] of killCards.entries()) {
      await openInbox();
      await focusCard(slug);
      const pid = await until("the daemon's pid", daemonPid, 30000);
      const allow = await buttonFor(slug, "Allow");
      await page.evaluate(() => { document.body.removeAttribute("data-answer-outcome"); document.getElementById("notice").textContent = ""; });
      await allow.click();
      await sleep((n * 61 / Math.max(1, kills - 1)) % 61);
      // Only while it is still this test's daemon: its id is from before the click.
      if (!signalOnHome(pid, app.home, "SIGKILL")) fail("the daemon ended before it was killed");
      // Gone, or a zombie its parent has not reaped yet.
      const gone = () => { try { return /^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8")); } catch { return true; } };
      await until("the daemon to go", async () => gone(), 10000);
      await invoke("start_daemon", {}).catch(() => null);
      await until("the daemon to answer again", async () => !!(await daemonPid().catch(() => null)), 60000);
      const back = Date.now();
      const outcome = await until("the page to tell the answer's outcome", () => page.evaluate(() => {
        const o = document.body.getAttribute("data-answer-outcome");
        const said = document.getElementById("notice").textContent;
        if (o && o !== "checking") return { o, said };
        return !o && said ? { o: "answered", said } : null;
      }), 15000);
      const within = Date.now() - back;
      const granted = ledgerAllows(slug) && ruleInForce(`Bash(${commands[n]})`);
      const matches = outcome.o === "answered" || outcome.o === "granted" ? granted : (outcome.o === "not_saved" || outcome.o === "not_granted") && !ledgerAllows(slug);
      told.push(`${outcome.o}${granted ? "+" : "-"} ${within}ms`);
      check(matches && within <= 10000 && !/channel\.sock|private/.test(outcome.said),
            `kill ${n + 1}: the page says ${outcome.o} ("${outcome.said}"), the ledger ${granted ? "allows" : "does not allow"} it`);
    }
    passed("kills after Allow, each told as the record holds it: " + told.join(", "));

    // Confirm pressed while the daemon is gone: the page says it is not sure
    // in the person's words, no path, and tells the record's outcome once
    // the daemon answers again.
    writeFileSync(join(app.vault, ".tallyfern", "hook-drop", "round-permissions-refused.jsonl"), refusal("git diff") + "\n");
    const unsure = await until("the card of git diff", () => readdirSync(questions).filter((f) => f.startsWith("round-permission-"))
      .map((f) => f.replace(/\.md$/, "")).find((slug) => field(read(slug + ".md"), "round_permission") === "Bash(git diff)"), 60000);
    plant(unsure + ".md", withFields(read(unsure + ".md"), { status: "answered", answered_by: "user", answer: "Allow" }));
    await until("the daemon to hold the written answer", () => field(read(unsure + ".md"), "answer_needs_confirming"), 20000);
    await openInbox();
    await page.waitForSelector(`#inbox .q-confirm[data-slug="${unsure}"] .q-confirm-yes`);
    const confirmPid = await until("the daemon's pid", daemonPid, 30000);
    if (!signalOnHome(confirmPid, app.home, "SIGKILL")) fail("the daemon ended before it was killed");
    const confirmGone = () => { try { return /^\d+ \(.*\) Z/.test(readFileSync(`/proc/${confirmPid}/stat`, "utf8")); } catch { return true; } };
    await until("the daemon to go", async () => confirmGone(), 10000);
    // A change told now (the daemon's last, late) is read again with no
    // daemon to answer: the screen stays as drawn, its Confirm with it.
    const unsureShown = await page.$(`#inbox .q-confirm[data-slug="${unsure}"] .q-confirm-yes`);
    await page.evaluate(() => {
      const core = window.__FENNICK__.core, real = core.invoke;
      window.__laidOut = 0;
      core.invoke = (name, args) => {
        const answered = real(name, args);
        const done = () => { ++window.__laidOut; core.invoke = real; };
        if (name === "inbox") answered.then(done, done);
        return answered;
      };
    });
    await send(page, "progress:changed", "questions-changed");
    await until("the screen's read after the change", () => page.evaluate(() => window.__laidOut > 0), 10000);
    await pageQuiet(page);
    check(await unsureShown.evaluate((b) => b.isConnected), "a change read while the daemon is gone leaves the Confirm on show");
    await page.evaluate(() => { document.body.removeAttribute("data-answer-outcome"); document.getElementById("notice").textContent = ""; });
    // As a person presses it: a Confirm left under the window's fixed top
    // bar cannot be seen, takes no press, and a bare click waits on it.
    await pressSettled(page, `#inbox .q-confirm[data-slug="${unsure}"] .q-confirm-yes`);
    const checking = await until("the page to say it is not sure", () => page.evaluate(() =>
      document.body.getAttribute("data-answer-outcome") === "checking" ? document.getElementById("notice").textContent : null), 10000);
    check(checking.length > 0 && !/channel\.sock|private|cannot reach/.test(checking), "Confirm with the daemon gone says it is not sure: " + checking);
    await invoke("start_daemon", {}).catch(() => null);
    await until("the daemon to answer again", async () => !!(await daemonPid().catch(() => null)), 60000);
    const afterConfirm = await until("the page to tell the confirmation's outcome", () => page.evaluate(() => {
      const o = document.body.getAttribute("data-answer-outcome");
      return o && o !== "checking" ? { o, said: document.getElementById("notice").textContent } : null;
    }), 15000);
    const confirmGranted = ledgerAllows(unsure) && ruleInForce("Bash(git diff)");
    check((afterConfirm.o === "granted") === confirmGranted && !/channel\.sock|private/.test(afterConfirm.said),
          `after the daemon came back the page says ${afterConfirm.o} ("${afterConfirm.said}"), the ledger ${confirmGranted ? "allows" : "does not allow"} it`);
    passed("Confirm cut off by the daemon's going is told as the record holds it");

    const troubles = await app.troubles();
    check(troubles.length === 0, "no page errors or policy violations: " + troubles.join(" | "));
  } catch (error) {
    await shot(page, "cards-failure").catch(() => {});
    console.error("notice: " + (await page.textContent("#notice").catch(() => "")));
    throw error;
  } finally {
    await app.close();
  }
});
