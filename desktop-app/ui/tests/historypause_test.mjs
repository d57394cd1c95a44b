// The person checks out something else in the vault's git repository: the
// processing screen says in their language (German) that history is paused
// while they are on it, and says nothing once they are back.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node historypause_test.mjs
import { execFileSync } from "node:child_process";
import { runPageTest, openApp, editionProgram, check, until, shot, join, readFileSync, messages } from "./harness.mjs";

const german = JSON.parse(readFileSync(join(messages, "de", "shell.json"), "utf8"));
const git = (vault, ...args) =>
  execFileSync("git", ["-C", vault, "-c", "user.name=Ada", "-c", "user.email=ada@example.invalid", ...args],
               { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }).trim();

await runPageTest(async (browser) => {
  const app = await openApp(browser, { program: editionProgram("Tonewell"), locale: "de-DE" });
  const { page } = app;
  try {
    await app.invoke("locale_choose", { language: "de", region: "DE" });
    await page.reload();
    await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
    // Vault sync has made the vault's repository and its first commit.
    const status = async () => (await fetch(`http://127.0.0.1:${app.daemonPort}/status`)).json();
    await until("vault sync's first commit", async () => {
      const s = await status().catch(() => null);
      return s && s.vault_sync && s.vault_sync.repo && s.vault_sync.repo.head ? s : null;
    }, 120000);
    const branch = git(app.vault, "symbolic-ref", "--short", "HEAD");
    await page.click("#screens-nav button[data-screen=processing]", { timeout: 60000 });
    await page.waitForSelector("#sp-daemon-line.ok", { timeout: 60000 });
    check(!(await page.$("#sp-history-paused")), "nothing is said while the person is on vault sync's branch");

    git(app.vault, "switch", "-q", "-c", "side");
    try {
      const want = german.spoken_history_paused.split("{name}").join("side");
      const said = await until("the pause told", async () => {
        const t = await page.textContent("#sp-history-paused").catch(() => null);
        return t === want ? t : null;
      }, 60000);
      check(said === want, "the pause is told in German, naming the branch: " + said);
      const s = await status();
      check(s.history_paused === "side", "and /status names it: " + s.history_paused);
      await shot(page, "processing-history-paused-german");
    } finally {
      git(app.vault, "switch", "-q", branch);
    }
    await until("the pause no longer told", async () => !(await page.$("#sp-history-paused")), 60000);
    check(!("history_paused" in (await status())), "once back, /status leaves it out");
  } finally {
    await app.close();
  }
});
