// The sessions family in a real browser: the terminal pane attached to a
// round the real daemon started in real tmux with the stand-in agent, the
// sessions overview, the engine change and the round permissions, each
// screen kept as a screenshot. The tmux server lives in the test's own
// folder and is stopped at the end.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node sessions_test.mjs
import { check, passed, until, pageQuiet, shot, runPageTest, openApp, fail, stub, unstub, calls, mkdirSync, writeFileSync, readFileSync, existsSync, join,
         agentRounds, acceptRounds, codexHome, send } from "./harness.mjs";
import { rmSync } from "node:fs";

const oneShot = { stdout: "4", stderr: "", exit: 0, delay_ms: 0 };

await runPageTest(async (browser) => {
  const rounds = agentRounds();
  const tmux = rounds.tmux;
  const app = await openApp(browser, {
    before: (home, env) => {
      rounds.before(home, env);
      writeFileSync(join(home, ".standin", "codex.json"), JSON.stringify({ state: "idle", after_prompt: "idle", one_shot: oneShot }));
    },
    after: (app) => {
      rounds.after(app);
      // Codex is set up and signed in too, and its stand-in sits at its
      // prompt, for the engine change.
      mkdirSync(codexHome(app), { recursive: true });
      writeFileSync(join(codexHome(app), "auth.json"), JSON.stringify({ tokens: { access_token: "test-token" } }));
    },
  });
  const { page, invoke } = app;
  const daemon = (path, body) => fetch(`http://127.0.0.1:${app.daemonPort}${path}`, body === undefined ? {} :
    { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).then((r) => r.json());
  const paneText = () => page.evaluate(() => {
    const buffer = window.Page.pane.show().buffer.active;
    const lines = [];
    for (let n = 0; n < buffer.length; ++n) lines.push(buffer.getLine(n).translateToString(true));
    return lines.join("\n");
  });
  const live = (name) => tmux("has-session", "-t", "=" + name).status === 0;
  try {
    // The person allows the agents to work as them, on the acceptance card.
    await acceptRounds(app);

    // A weekly round through the daemon's trigger, as the scheduler starts one.
    const started = await daemon("/dreamer/trigger", { cadence: "weekly" });
    check(started.outcome === "started", "the daemon starts a weekly round: " + JSON.stringify(started));
    const round = await until("the round's session", async () => {
      const listed = await daemon("/dreamer/sessions");
      return listed.ok && listed.sessions && listed.sessions[0];
    });

    // The overview lists the round with its cadence and age.
    await page.click("#sessions-button");
    await page.waitForSelector(`#sessions .s-row[data-name="${round}"]`);
    const row = await page.$eval(`#sessions .s-row[data-name="${round}"]`, (r) => ({
      title: r.querySelector(".s-title").textContent, detail: r.querySelector(".s-detail").textContent }));
    check(row.detail === "weekly · just started", "the round's row says its cadence and age: " + JSON.stringify(row));
    await until("the account card", () => page.$("#agent-account .s-account-line"));
    check((await page.textContent("#agent-account .s-account-line")) === "Signed in to Claude as ada@example.test.",
          "the account card says who the agent is signed in as");
    await shot(page, "sessions-overview");

    // The pane attached to the round shows the agent's screen, whole.
    await page.click(`#sessions .s-row[data-name="${round}"] .s-watch`);
    await until("the agent's screen in the pane", async () => (await paneText()).includes("Welcome to Claude Code"), 20000);
    await until("the prompt box", async () => /╭─+╮/.test(await paneText()) && (await paneText()).includes("│ ❯"), 10000);
    check((await page.textContent("#pane-session")) === round, "the pane names the session it shows");
    await shot(page, "sessions-pane");

    // Keys typed in the pane reach the agent in the order typed, and it
    // draws them, even where the page's calls overtake one another on the
    // way: here each write waits less than the one before it to set out.
    const typed = "hello there, 0123456789 abcdefghijklm";
    await page.evaluate(() => {
      const core = window.__FENNICK__.core, real = core.invoke;
      let writes = 0;
      core.__unhurried = real;
      core.invoke = (name, args) => name !== "session_write" ? real(name, args)
        : new Promise((go) => setTimeout(go, 60 - 20 * (writes++ % 4))).then(() => real(name, args));
    });
    await page.click("#terminal");
    await page.keyboard.type(typed);
    await until("the typed keys on the agent's screen", async () => tmux("capture-pane", "-p", "-t", "=" + round + ":").stdout.includes("❯ " + typed), 10000);
    await until("the typed keys in the pane", async () => (await paneText()).includes("❯ " + typed), 10000);
    await page.evaluate(() => { const core = window.__FENNICK__.core; core.invoke = core.__unhurried; });
    passed("keys typed in the pane arrive and come back drawn");
    await page.keyboard.press("Enter");

    // Output of many three-byte characters crosses the pane's chunk borders:
    // a session of the test's own prints 300 rows of box drawing and "❯"
    // once the pane is attached, and every character arrives whole.
    const boxRow = "│ ❯ " + "─".repeat(60) + " ❯ ╮";
    const script = join(app.root, "rows.sh");
    writeFileSync(script, `read line\ni=0\nwhile [ $i -lt 300 ]; do printf '%s %03d\\n' '${boxRow}' $i; i=$((i+1)); done\nprintf 'rows done\\n'\nexec cat\n`);
    check(tmux("new-session", "-d", "-s", "tf-dreamer-rows", "-x", "120", "-y", "30", "sh " + script).status === 0, "a session of box-drawing rows");
    await page.evaluate(() => {
      window.__chunks = [];
      for (const source of window.__sources) source.addEventListener("session:data", (e) => window.__chunks.push(JSON.parse(e.data)));
    });
    await page.evaluate(() => window.Page.attachSession("tf-dreamer-rows"));
    await until("the rows' session in the pane", async () => (await page.textContent("#pane-session")) === "tf-dreamer-rows", 10000);
    await pageQuiet(page);
    await page.keyboard.press("Enter");
    await until("the rows in the pane", async () => (await paneText()).includes("rows done"), 20000);
    const chunks = await page.evaluate(() => window.__chunks);
    const bytes = chunks.reduce((n, c) => n + Buffer.byteLength(c, "utf8"), 0);
    const text = await paneText();
    // tmux sends less than the rows printed when the pane's client lags (it
    // draws the screen as it ends up), so two full chunks' worth is what the
    // check asks, which still puts borders inside the rows.
    // A character cut where one chunk ends and the next begins would show as
    // U+FFFD at the border. (tmux itself may break off a character inside
    // its own output when it redraws a fast-scrolling screen: that one stands
    // before an escape, and is tmux's.)
    const cut = chunks.findIndex((c) => c.endsWith("\uFFFD") || (c.startsWith("\uFFFD") && !c.startsWith("\uFFFD\u001b")));
    check(chunks.length > 1 && bytes > 2 * 8192 && cut < 0 && text.includes(boxRow + " 299"),
          `${chunks.length} chunks, ${bytes} bytes of output, and no character cut at a border` +
          (cut >= 0 ? ` (chunk ${cut} begins or ends with U+FFFD: ${JSON.stringify(chunks[cut].slice(0, 40))} … ${JSON.stringify(chunks[cut].slice(-40))})` : "") +
          (text.includes(boxRow + " 299") ? "" : " (the last row is not in the pane)"));
    await shot(page, "sessions-pane-rows");
    await page.click(`#sessions .s-row[data-name="${round}"] .s-watch`);
    await until("the round in the pane again", async () => (await page.textContent("#pane-session")) === round &&
      (await paneText()).includes("Welcome to Claude Code"), 20000);
    tmux("kill-session", "-t", "=tf-dreamer-rows");

    // A smaller window reflows the pane, and tmux takes the new size.
    const sizeBefore = await page.evaluate(() => [window.Page.pane.show().cols, window.Page.pane.show().rows]);
    await page.setViewportSize({ width: 860, height: 700 });
    const reflowed = await until("the pane's new size in tmux", async () => {
      const now = await page.evaluate(() => [window.Page.pane.show().cols, window.Page.pane.show().rows]);
      const inTmux = tmux("list-clients", "-t", "=" + round, "-F", "#{client_width} #{client_height}").stdout.trim();
      return now[0] < sizeBefore[0] && inTmux === now.join(" ") ? now : null;
    }, 15000);
    passed(`the pane reflows from ${sizeBefore.join("×")} to ${reflowed.join("×")}, and tmux follows`);
    await shot(page, "sessions-pane-resized");
    await page.setViewportSize({ width: 1180, height: 860 });

    // Detaching lets the client go and keeps the session; attaching again
    // shows it; ending it kills the session.
    await page.click("#pane-detach");
    await until("the detach note", async () => (await paneText()).includes("detached — the session goes on"), 20000);
    await pageQuiet(page);
    check(live(round), "detaching keeps the tmux session");
    check(await page.isHidden("#pane-end"), "a detached pane offers no ending");
    await page.click(`#sessions .s-row[data-name="${round}"] .s-watch`);
    await until("the agent's screen again", async () => (await paneText()).includes("Welcome to Claude Code"), 20000);
    await page.click("#pane-end");
    await until("the session to end", async () => !live(round), 20000);
    await until("the row to go", async () => !(await page.$(`#sessions .s-row[data-name="${round}"]`)), 15000);
    passed("ending the session kills it and takes it off the list");

    // The engine: the change sheet offers ChatGPT; changing writes the
    // vault's configuration and the next round runs the other agent.
    const config = join(app.vault, ".tallyfern", "config.json");
    if (!existsSync(config)) fail("no vault configuration at " + config);
    await page.click("#engine-row .s-change");
    await page.waitForSelector('#sheet-dialog[open] .engine-option[data-backend="codex"]');
    check(await page.isDisabled("#sheet-dialog .engine-confirm"), "nothing picked, nothing to confirm");
    await page.click('#sheet-dialog .engine-option[data-backend="codex"]');
    await page.waitForSelector('#sheet-dialog .engine-option.picked[data-backend="codex"]');
    check((await page.textContent("#sheet-dialog .engine-reassure")) ===
          "Your Anthropic sign-in stays exactly as it is. Switching back is the same two clicks, and needs no new sign-in.",
          "the sheet reassures about leaving Anthropic");
    await shot(page, "sessions-engine-sheet");
    await page.click("#sheet-dialog .engine-confirm");
    await until("the harness in the configuration", () => JSON.parse(readFileSync(config, "utf8")).agent_harness === "codex", 30000);
    await page.waitForSelector("#engine-row .s-outcome", { timeout: 150000 });
    check((await page.getAttribute("#engine-row", "data-current")) === "codex", "the engine row shows the new engine");
    await shot(page, "sessions-engine-changed");
    const next = await daemon("/dreamer/trigger", { cadence: "weekly" });
    check(next.outcome === "started", "the next round starts: " + JSON.stringify(next));
    const codexRound = await until("the next round's session", async () => {
      const listed = await daemon("/dreamer/sessions");
      return listed.ok && listed.sessions && listed.sessions[0];
    });
    await until("the other stand-in agent in the round", () => tmux("capture-pane", "-p", "-t", "=" + codexRound + ":").stdout.includes("OpenAI Codex (stand-in)"), 20000);
    passed("the next round runs the other stand-in agent");
    await daemon("/dreamer/sessions/kill", { name: codexRound });

    // Round permissions: two granted rules listed, one removed.
    const ledger = join(app.vault, ".tallyfern", "round-permissions.json");
    const entry = (card, rules, what) => ({ card, rules, what, tool: "Bash", asked_at: "2026-03-02T09:00:00Z", round: "weekly",
      at: "2026-03-02T10:15:00Z", by: "user", via: "card" });
    writeFileSync(ledger, JSON.stringify({ asked: [], never: [], not_now: {},
      allowed: [entry("round-permission-make", ["Bash(make)", "Bash(make test)"], "run make in the books folder"),
                entry("round-permission-git", ["Bash(git log)"], "read the history")] }, null, 2) + "\n");
    await page.click("#sessions-button");
    await page.waitForSelector('#round-perms .perm-rule[data-card="round-permission-git"]');
    const listed = await page.$$eval("#round-perms .perm-rule", (rs) => rs.map((r) => r.textContent));
    check(listed.length === 2 && listed[0].includes("Bash(make test)") && listed[0].includes("The AI tried: run make in the books folder"),
          "the granted rules are listed: " + JSON.stringify(listed));
    await shot(page, "sessions-round-permissions");
    await page.click('#round-perms .perm-rule[data-card="round-permission-make"] .perm-remove');
    await until("the removed rule to go", async () => !(await page.$('#round-perms .perm-rule[data-card="round-permission-make"]')), 15000);
    const left = JSON.parse(readFileSync(ledger, "utf8")).allowed.map((e) => e.card);
    check(JSON.stringify(left) === '["round-permission-git"]' && !(await page.$("#round-perms .perm-failed")),
          "removing one rule leaves the other: " + JSON.stringify(left));
    // A removal the daemon refuses keeps the rule and says so under the list.
    await stub(page, { round_permission_remove: { ok: false, error: "locked" } });
    await page.click('#round-perms .perm-rule[data-card="round-permission-git"] .perm-remove');
    await page.waitForSelector("#round-perms .perm-failed");
    check((await page.textContent("#round-perms .perm-failed")) === "Couldn't remove the rule." &&
          !!(await page.$('#round-perms .perm-rule[data-card="round-permission-git"]')), "a refused removal is said and the rule stays");
    await unstub(page);

    // A session of the person's own starts from the screen and ends from its row.
    await page.click("#sessions .s-start .primary");
    const own = await until("the person's own session", async () => {
      const listed = await daemon("/dreamer/sessions");
      return listed.ok && listed.sessions && listed.sessions[0];
    }, 60000);
    await page.waitForSelector(`#sessions .s-row[data-name="${own}"]`);
    const ownRow = await page.textContent(`#sessions .s-row[data-name="${own}"] .s-title`);
    check(ownRow === "A session you started", "the person's own session is listed: " + ownRow);
    await page.click(`#sessions .s-row[data-name="${own}"] .s-end`);
    await until("the own session to end", async () => !live(own) && !(await page.$(`#sessions .s-row[data-name="${own}"]`)), 20000);
    passed("ending it from its row kills it");

    // Signed out, the engine cannot run: the screen says why and runs the
    // sign-in as a step session in the pane, which ending kills.
    const auth = join(codexHome(app), "auth.json");
    rmSync(auth);
    await page.click("#sessions-button");
    await page.waitForSelector('#sessions .s-engine-blocked[data-status="not_signed_in"]');
    const blocked = await page.textContent("#sessions .s-engine-blocked h3");
    check(blocked === "Codex is not signed in, so nothing can run.", "the screen says why nothing can run: " + blocked);
    // "Start a session" while nothing can run says why at once and starts nothing.
    const before = tmux("list-sessions", "-F", "#{session_name}").stdout.toString();
    await page.click("#sessions .s-start .primary");
    await until("the reason at once", async () => (await page.isVisible("#notice")) && (await page.textContent("#notice")) === blocked, 1000);
    // Every call the press made is answered: a session it started is there.
    await pageQuiet(page);
    check(tmux("list-sessions", "-F", "#{session_name}").stdout.toString() === before,
          "Start a session while nothing can run says why (" + blocked + ") and starts nothing");
    // The step's session is named for this vault on the shared tmux server.
    const stepName = /^tallyfern-signin-v[0-9a-f]{8}$/;
    await page.click("#sessions .s-engine-blocked .primary");
    await until("the sign-in step in the pane", async () => stepName.test(await page.textContent("#pane-session")) &&
      (await paneText()).includes("OpenAI Codex (stand-in)"), 60000);
    const signin = await page.textContent("#pane-session");
    check(live(signin), "the sign-in runs as a step session of this vault: " + signin);
    await shot(page, "sessions-sign-in-step");
    await page.click("#pane-end");
    await until("the step session to end", async () => !live(signin), 20000);
    await until("the pane to go away", () => page.isHidden("#terminal-pane"), 10000);
    passed("ending the step session ends it and puts the pane away");

    // Signing the agent in from its account card: the sign-in runs as a
    // step in the pane, and once the agent is signed in the step ends.
    await until("the account card signed out", async () => (await page.getAttribute("#agent-account", "data-signed-in")) === "false", 15000);
    await page.click("#agent-account .s-switch");
    await until("the account's sign-in step in the pane", async () => (await page.textContent("#pane-session")) === signin, 60000);
    await page.waitForSelector("#agent-account .s-account-note");
    check(live(signin), "the account's sign-in runs as a step: " + (await page.textContent("#agent-account .s-account-note")));
    await shot(page, "sessions-account-sign-in");
    writeFileSync(auth, JSON.stringify({ tokens: { access_token: "another-token" } }));
    await until("the step to end once signed in", async () => !live(signin) && (await page.textContent("#pane-session")) === "", 20000);
    passed("signed in, the sign-in step ends and the pane lets it go");

    // A folder for which the daemon starts no round: the screen says which
    // and what to do, above the rows.
    const english = JSON.parse(readFileSync(new URL("../../../data/messages/en/sessions.json", import.meta.url), "utf8"));
    const folder = "/home/ada/Tallyfern/Notes/lost+found";
    const real = await invoke("sessions_overview", {});
    await stub(page, { sessions_overview: Object.assign({}, real, { blocked: {
      fix: english.rounds_blocked_fix.replace("{folder}", folder), folder: folder, title: english.rounds_blocked_title } }) });
    await page.click("#sessions-button");
    await page.waitForSelector("#sessions #rounds-blocked");
    const shownBlock = await page.$eval("#rounds-blocked", (b) => ({ title: b.querySelector("h3").textContent,
      folder: b.querySelector(".s-line").textContent, fix: b.querySelector(".hint").textContent }));
    check(shownBlock.title === english.rounds_blocked_title && shownBlock.folder === folder && shownBlock.fix.includes(folder),
          "the screen names the folder that stops the rounds and what to do: " + JSON.stringify(shownBlock));
    await shot(page, "sessions-rounds-blocked");
    await unstub(page);

    // What the watch moved out while the person's own session ran: each
    // move and where to put it back, on this screen too.
    const movedLine = english.own_moves_line.replace("{path}", "Notes/proj/.git/commondir")
      .replace("{moved_to}", "/home/ada/Tallyfern/.tallyfern/quarantine/t/Notes/proj/.git/commondir");
    await stub(page, { sessions_overview: Object.assign({}, real, { moved: {
      hint: english.own_moves_hint, lines: [movedLine], title: english.own_moves_title } }) });
    await page.click("#sessions-button");
    await page.waitForSelector("#sessions #own-moves");
    const shownMoves = await page.$eval("#own-moves", (b) => ({ title: b.querySelector("h3").textContent,
      lines: Array.from(b.querySelectorAll("li"), (li) => li.textContent), hint: b.querySelector(".hint").textContent }));
    check(shownMoves.title === english.own_moves_title && shownMoves.lines.length === 1 && shownMoves.lines[0] === movedLine &&
          shownMoves.hint === english.own_moves_hint,
          "the screen tells what was moved out during the person's own session: " + JSON.stringify(shownMoves));
    await shot(page, "sessions-own-moves");
    // Open with nothing moved, the screen shows a move the daemon tells of
    // at once, without being opened again.
    await stub(page, { sessions_overview: real });
    await page.click("#sessions-button");
    await until("the screen without the moves", async () => (await page.$("#sessions #own-moves")) === null);
    await stub(page, { sessions_overview: Object.assign({}, real, { moved: {
      hint: english.own_moves_hint, lines: [movedLine], title: english.own_moves_title } }) });
    await send(page, "progress:changed", "own-session-moves-changed");
    await page.waitForSelector("#sessions #own-moves", { timeout: 10000 });
    passed("a move told while the Sessions screen is open shows on it at once");
    // Each move is put back from this screen, in every program (this one
    // has no Processing screen): the button asks for it by where it lies now,
    // a put-back that waits is told in the person's words as the call says
    // it, and one done is told and leaves the list.
    const shellWords = JSON.parse(readFileSync(new URL("../../../data/messages/en/shell.json", import.meta.url), "utf8"));
    const movedTo = "/home/ada/Tallyfern/.tallyfern/quarantine/t/Notes/proj/.git/commondir";
    const waits = shellWords.spoken_put_back_waits.replace("{path}", "Notes/proj/.git");
    await stub(page, { sessions_put_back: { reject: waits }, sessions_overview: Object.assign({}, real, { moved: {
      entries: [{ can_put_back: true, line: movedLine, moved_to: movedTo, path: "Notes/proj/.git/commondir" },
                { can_put_back: false, line: "elsewhere", moved_to: "/q/x", path: "/home/ada/.gitconfig" }],
      hint: english.own_moves_hint, lines: [movedLine, "elsewhere"], title: english.own_moves_title } }) });
    await page.click("#sessions-button");
    await page.waitForSelector("#own-moves .s-put-back");
    const offered = await page.$eval("#own-moves", (b) => ({ lines: Array.from(b.querySelectorAll(".s-moved-line"), (l) => l.textContent),
      buttons: Array.from(b.querySelectorAll(".s-put-back"), (x) => x.textContent) }));
    check(JSON.stringify(offered) === JSON.stringify({ lines: [movedLine, "elsewhere"], buttons: [shellWords.spoken_put_back] }),
          "each move is listed, and what lay in the vault has its put-back: " + JSON.stringify(offered));
    await page.click("#own-moves .s-put-back");
    await until("the put-back's wait told", async () => (await page.isVisible("#notice")) && (await page.textContent("#notice")) === waits, 10000);
    const asked = (await calls(page)).filter((c) => c[0] === "sessions_put_back");
    check(asked.length === 1 && asked[0][1].path === movedTo, "the button asks for the move by where it lies: " + JSON.stringify(asked));
    await stub(page, { sessions_put_back: null, sessions_overview: real });
    await page.click("#own-moves .s-put-back");
    const done = shellWords.spoken_put_back_done.replace("{path}", "Notes/proj/.git/commondir");
    await until("the put-back told done", async () => (await page.textContent("#notice")) === done, 10000);
    await until("the screen without the move put back", async () => (await page.$("#sessions #own-moves")) === null, 10000);
    passed("a move is put back from the Sessions screen, and a put-back that waits says so");
    // The person's own session ended past its memory ceiling: told at once,
    // by its name and the ceiling.
    const endedLine = english.memory_ended_line.replace("{session}", "tf-yours-v1-2").replace("{ceiling}", "1.0 GiB");
    await stub(page, { sessions_overview: Object.assign({}, real, { memory_ended: {
      hint: english.memory_ended_hint, lines: [endedLine], title: english.memory_ended_title } }) });
    await send(page, "progress:changed", "own-session-memory-ended");
    await page.waitForSelector("#sessions #memory-ended", { timeout: 10000 });
    const shownEnd = await page.$eval("#memory-ended", (b) => ({ title: b.querySelector("h3").textContent,
      lines: Array.from(b.querySelectorAll("li"), (li) => li.textContent) }));
    check(shownEnd.title === english.memory_ended_title && shownEnd.lines[0] === endedLine,
          "the screen tells that the person's own session was ended past its memory ceiling: " + JSON.stringify(shownEnd));
    await unstub(page);

    // A session gone with the computer's restart is listed as ended, by
    // when, with nothing to open or end; one whose keeper is stopped is
    // paused, as its status line says.
    const endedRow = { activity: null, badge_key: "badge_ended", detail: english.row_ended_restart, ended_at: "2026-03-04T05:06:00Z",
                       name: "tf-yours-v1-1", spawned_at: 1, state: "ended", title: english.row_title_you_started, why: null };
    const pausedRow = { activity: null, badge_key: "badge_keeper_stopped", detail: "just started", name: "tf-yours-v1-9",
                        spawned_at: null, state: "keeper_stopped", title: english.row_title_you_started, why: english.keeper_stopped_status };
    // Told by the daemon while the screen is open, it shows at once.
    await stub(page, { sessions_overview: real });
    await page.click("#sessions-button");
    await page.waitForSelector("#sessions");
    await stub(page, { sessions_overview: Object.assign({}, real, { rows: [endedRow, pausedRow], what: "running" }) });
    await send(page, "progress:changed", "session-keeper-changed");
    await page.waitForSelector('#sessions .s-row[data-name="tf-yours-v1-9"]', { timeout: 10000 });
    const rowsShown = await page.$$eval("#sessions .s-row", (rows) => rows.map((r) => ({ name: r.getAttribute("data-name"),
      detail: r.querySelector(".s-detail").textContent, chip: r.querySelector(".s-state").textContent,
      why: r.querySelector(".s-why") ? r.querySelector(".s-why").textContent : null, buttons: r.querySelectorAll("button").length })));
    const [endedShown, pausedShown] = rowsShown;
    check(endedShown.chip === english.badge_ended && endedShown.detail.startsWith(english.row_ended_restart + " · ") &&
          endedShown.detail.includes("2026") && endedShown.buttons === 0,
          "a session ended with the computer's restart is listed as ended, by when, with nothing to open: " + JSON.stringify(endedShown));
    check(pausedShown.chip === english.badge_keeper_stopped && pausedShown.why === english.keeper_stopped_status && pausedShown.buttons > 0,
          "a session whose keeper is stopped is listed as paused, in the status line's words: " + JSON.stringify(pausedShown));
    await shot(page, "sessions-ended-and-paused");
    await unstub(page);

    const troubles = await app.troubles();
    check(troubles.length === 0, "no page errors or policy violations: " + troubles.join(" | "));
  } catch (error) {
    console.error("pane: " + JSON.stringify(await paneText().catch(() => "")) + "\nnotice: " + await page.textContent("#notice").catch(() => ""));
    await shot(page, "sessions-failure").catch(() => {});
    throw error;
  } finally {
    // The tmux server first: its socket lives in the test's folder, which
    // closing the application removes.
    rounds.stop();
    await app.close();
  }
});
