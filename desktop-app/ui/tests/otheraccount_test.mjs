// A second person of the computer opens the first one's ready vault, shared
// by group permissions with its settings folder theirs and 0700: the window
// says at once that the vault belongs to another account, with a way to
// choose another folder and no question asked; the terminal says the same
// and ends with 1; nothing in the vault is written.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node otheraccount_test.mjs
import { spawnSync } from "node:child_process";
import { chownSync, chmodSync, readdirSync, statSync } from "node:fs";
import { runPageTest, openApp, daemonProgram, check, passed, until, shot, join, writeFileSync, mkdirSync, answeredAgain }
  from "./harness.mjs";

const state = (page) => page.getAttribute("body", "data-vault-state");
// Every entry under `folder` with its size and change time, to tell a write.
function tree(folder) {
  const out = [];
  for (const name of readdirSync(folder, { recursive: true }).sort()) {
    const st = statSync(join(folder, String(name)));
    out.push(name + " " + st.size + " " + st.mtimeMs + " " + st.ctimeMs);
  }
  return out.join("\n");
}

await runPageTest(async (browser) => {
  if (process.getuid() !== 0) {
    passed("only root gives a folder to another account here; skipped");
    return;
  }
  let vault;
  const app = await openApp(browser, { makeVault: false, before: (home) => {
    vault = join(home, "Tallyfern");
    for (const d of [".tallyfern", "Registry/me/questions", "Notes"]) mkdirSync(join(vault, d), { recursive: true });
    writeFileSync(join(vault, ".tallyfern", "config.json"), JSON.stringify({ onboarding_complete: true }));
    writeFileSync(join(vault, "Registry", "me", "questions", "setup-business.md"),
                  "---\nslug: setup-business\nkind: setup\nstatus: answered\nasked_at: 2027-01-02T10:00:00Z\n" +
                  "answered_by: user\n---\n\n## Question\n\nWhere?\n\n## Answer\n\nThe first person's words\n");
    chownSync(join(vault, ".tallyfern"), 65534, -1);
    chmodSync(join(vault, ".tallyfern"), 0o700);
  } });
  const { page, invoke } = app;
  try {
    const before = tree(vault);
    await until("the folder's state", async () => (await state(page)) === "other_account", 20000);
    const said = await page.textContent("#folder-problem");
    check(said === "This vault belongs to another account on this computer", "the window says whose it is: " + said);
    check(await page.isVisible("#folder-choose-other"), "with a way to choose another folder");
    check(!(await page.isVisible("#fr-start")) && !(await page.isVisible("#fr-confirm")), "and no question over it");
    await answeredAgain(page, "daemon_banner", 2);
    const facts = await invoke("stage", {});
    check(!facts.daemon_ok && !facts.setup_answer_to_confirm && facts.setup_answered === false,
          "no daemon, and nothing of theirs read as this person's: " + JSON.stringify(facts).slice(0, 200));
    const status = spawnSync(daemonProgram, ["app", "status"], { env: app.env, encoding: "utf8", timeout: 60000 });
    check(status.status === 1 && /This vault belongs to another account on this computer/.test(status.stderr),
          "the terminal says the same and ends with 1: " + status.status + " " + status.stderr);
    check(JSON.parse(status.stdout).vault_state === "other_account", "its report names the state");
    const after = tree(vault);
    check(after === before, "nothing in the vault was written: " +
          JSON.stringify(after.split("\n").filter((line) => !before.split("\n").includes(line))));
    await shot(page, "vault-other-account");
  } finally {
    chownSync(join(vault, ".tallyfern"), 0, -1);
    await app.close();
  }
});
