// The first answer given, then the settings folder lost (~/.config/Tallyfern
// deleted, or put back from a copy older than the answer, or the vault
// copied into a fresh home: no receipt of the answer on this computer): the card
// still reads answered by the person. `app status`, before any window opens,
// says it waits for the person to confirm it here; the window shows the
// standing answer and asks "Is this your answer?". "Yes, that's mine" keeps
// the card byte for byte and the first run answered; lost again, "Change it"
// then a new answer stands. Nothing asks the question again over an empty
// box, and nothing replaces the answer without the person's word.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node standinganswer_test.mjs
import { spawnSync } from "node:child_process";
import { rmSync, cpSync, lstatSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { runPageTest, openApp, relaunch, daemonProgram, stopDaemonOn, check, until, shot, join, existsSync, readFileSync }
  from "./harness.mjs";

function appCommand(app, ...args) {
  const r = spawnSync(daemonProgram, ["app", ...args], { env: app.env, encoding: "utf8", timeout: 60000 });
  return { code: r.status, out: r.stdout || "", err: r.stderr || "" };
}
const statusOf = (app) => JSON.parse(appCommand(app, "status").out);
const cardOf = (app) => join(app.home, "Tallyfern", "Registry", "me", "questions", "setup-business.md");
const cardText = (app) => (existsSync(cardOf(app)) ? readFileSync(cardOf(app), "utf8") : "");
// "Yes, that's mine" on the standing answer in a window started on `env`:
// the card byte for byte, the first run answered, and `app status` telling
// the same before the window and after the press.
async function confirmedInWindow(browser, app, answered, first) {
  const before = statusOf(app).first_run;
  check(before.state === "answered" && before.needs_confirming === true,
        "`app status` before any window says the answer waits for the person here: " + JSON.stringify(before));
  const again = await relaunch(browser, app.env);
  try {
    await again.page.waitForSelector("#fr-confirm:not([hidden])", { timeout: 60000 });
    check((await again.page.textContent("#fr-confirm-answer")) === first, "the standing answer is shown");
    await again.page.click("#fr-confirm-yes");
    await again.page.waitForSelector("body[data-screen=setup] #setup-answer .a-quoted", { timeout: 60000 });
    check(cardText(app) === answered, "\"Yes, that's mine\" keeps the card byte for byte:\n" + cardText(app));
    const after = statusOf(app).first_run;
    check(after.state === "answered" && !("needs_confirming" in after), "the first run is answered: " + JSON.stringify(after));
  } finally {
    await quitWithDaemon(again);
  }
}
const english = JSON.parse(readFileSync(new URL("../../../data/messages/en/firstrun.json", import.meta.url), "utf8"));

// A folder copied as a backup tool copies it: files and folders, not the
// sockets a running program left.
const copyTree = (from, to) => cpSync(from, to, { recursive: true, filter: (path) => !lstatSync(path).isSocket() });
// The window's settings folder of this computer, receipts and all, gone.
function loseSettings(app) {
  rmSync(join(app.env.XDG_CONFIG_HOME, "Tallyfern"), { recursive: true, force: true });
}
async function quitWithDaemon(window) {
  const port = window.port;
  await window.quit();
  if (port) await stopDaemonOn(port).catch(() => {});
}

await runPageTest(async (browser) => {
  const app = await openApp(browser, { makeVault: false });
  let again = null;
  try {
    const { page } = app;
    await page.waitForSelector("#brief-host:not([hidden]) #fr-start", { timeout: 30000 });
    await until("the question's open card", () => /\nstatus: open\n/.test(cardText(app)), 30000);
    const first = "Our deals live in a spreadsheet called Pipeline 2027 and in my mail";
    await page.fill("#fr-answer", first);
    await page.click("#fr-start");
    await page.waitForSelector("body[data-screen=setup] #setup-answer .a-quoted", { timeout: 60000 });
    const answered = cardText(app);
    check(/\nstatus: answered\n/.test(answered) && answered.includes(first), "the first answer is in the card:\n" + answered);
    const facts = await app.invoke("stage", {});
    await app.invoke("quit_app", {}).catch(() => {});
    await until("the window's program to end", () => app.app.ended.then(() => true), 30000);
    if (facts.daemon_port) await stopDaemonOn(facts.daemon_port).catch(() => {});

    // ---- lost, then "Yes, that's mine"
    loseSettings(app);
    const before = statusOf(app).first_run;
    check(before.state === "answered" && before.needs_confirming === true,
          "`app status` before any window says the answer waits for the person here: " + JSON.stringify(before));
    check(/answered, waiting for you to confirm it on this computer/.test(appCommand(app, "status").err),
          "`app status` says so in words");
    again = await relaunch(browser, app.env);
    await again.page.waitForSelector("#fr-confirm:not([hidden])", { timeout: 60000 });
    check((await again.page.textContent("#fr-confirm h3")) === english.answer_confirm_ask, "the window asks whether it is theirs");
    check((await again.page.textContent("#fr-confirm-answer")) === first, "the standing answer is shown");
    check(await again.page.isHidden("#fr-answer"), "no empty box asks the question again");
    check(cardText(app) === answered, "nothing of the answer was written over while it asks");
    const shown = statusOf(app).first_run;
    check(shown.state === "answered" && shown.needs_confirming === true, "`app status` agrees with the window: " + JSON.stringify(shown));
    await shot(again.page, "standing-answer-asked");
    await again.page.click("#fr-confirm-yes");
    await again.page.waitForSelector("body[data-screen=setup] #setup-answer .a-quoted", { timeout: 60000 });
    check(cardText(app) === answered, "\"Yes, that's mine\" keeps the card byte for byte:\n" + cardText(app));
    const confirmed = statusOf(app).first_run;
    check(confirmed.state === "answered" && !("needs_confirming" in confirmed), "the first run is answered: " + JSON.stringify(confirmed));
    await quitWithDaemon(again);
    again = null;
    // A copy of the settings as they are now, put back later.
    const settings = join(app.env.XDG_CONFIG_HOME, "Tallyfern");
    const older = join(app.root, "settings-before");
    copyTree(settings, older);

    // ---- lost again, then "Change it" and a new answer
    loseSettings(app);
    again = await relaunch(browser, app.env);
    await again.page.waitForSelector("#fr-confirm:not([hidden])", { timeout: 60000 });
    await again.page.click("#fr-confirm-change");
    await again.page.waitForSelector("#fr-answer:not([hidden])", { timeout: 10000 });
    check((await again.page.inputValue("#fr-answer")) === first, "the answer to change is in the box");
    const second = "Second answer after the settings were lost";
    await again.page.fill("#fr-answer", second);
    await again.page.click("#fr-start");
    await again.page.waitForSelector("body[data-screen=setup] #setup-answer .a-quoted", { timeout: 60000 });
    const changed = cardText(app);
    check(changed.includes(second) && !changed.includes(first), "the new answer stands:\n" + changed);
    const after = statusOf(app).first_run;
    check(after.state === "answered" && !("needs_confirming" in after), "`app status` agrees: " + JSON.stringify(after));
    await quitWithDaemon(again);
    again = null;

    // ---- put back from a copy older than the answer: it holds the receipt
    // of the first answer, not of the one that stands
    rmSync(settings, { recursive: true, force: true });
    copyTree(older, settings);
    await confirmedInWindow(browser, app, changed, second);
  } finally {
    if (again) await quitWithDaemon(again);
    await app.close();
  }

  // ---- the vault copied into a fresh home (a new computer), the old one gone
  const from = await openApp(browser, { makeVault: false });
  // Kept apart from the first home, which goes with its window.
  const kept = mkdtempSync(join(tmpdir(), "qm-vault-copy-"));
  try {
    let vaultCopy = null;
    try {
      await from.page.waitForSelector("#brief-host:not([hidden]) #fr-start", { timeout: 30000 });
      await until("the question's open card", () => /\nstatus: open\n/.test(cardText(from)), 30000);
      const words = "Our deals live in the Pipeline 2027 sheet";
      await from.page.fill("#fr-answer", words);
      await from.page.click("#fr-start");
      await from.page.waitForSelector("body[data-screen=setup] #setup-answer .a-quoted", { timeout: 60000 });
      vaultCopy = { text: cardText(from), words, vault: join(kept, "Tallyfern") };
      copyTree(join(from.home, "Tallyfern"), vaultCopy.vault);
    } finally {
      await from.close();
    }
    const fresh = await openApp(browser, { makeVault: false, before: (home) => copyTree(vaultCopy.vault, join(home, "Tallyfern")) });
    try {
      await fresh.page.waitForSelector("#fr-confirm:not([hidden])", { timeout: 60000 });
      check(cardText(fresh) === vaultCopy.text, "the copied card is as it was");
      const facts = await fresh.invoke("stage", {});
      await fresh.invoke("quit_app", {}).catch(() => {});
      await until("the window's program to end", () => fresh.app.ended.then(() => true), 30000);
      if (facts.daemon_port) await stopDaemonOn(facts.daemon_port).catch(() => {});
      await confirmedInWindow(browser, fresh, vaultCopy.text, vaultCopy.words);
    } finally {
      await fresh.close();
    }
  } finally {
    rmSync(kept, { recursive: true, force: true });
  }
});
