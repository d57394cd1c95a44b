// The vault folder's life as a new person meets it, in a real browser
// against the program and its daemon: a folder of the person's is left as it
// was, an empty folder named with --vault gets its first run, a vault moved
// away while open is not made again, and a full or read-only disk is said
// plainly with a way on.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node vaultlife_test.mjs
import { runPageTest, openApp, check, passed, until, shot, join, existsSync, readFileSync, writeFileSync, mkdirSync, answeredAgain }
  from "./harness.mjs";
import { readdirSync, renameSync, symlinkSync, statfsSync, rmSync } from "node:fs";
import { execFileSync } from "node:child_process";

const state = (page) => page.getAttribute("body", "data-vault-state");
const listing = (folder) => readdirSync(folder).sort().join(",");
// A small disk mounted over the home folder, where this user may mount one.
function mountSmall(folder, options) {
  try { execFileSync("mount", ["-t", "tmpfs", "-o", options, "tmpfs", folder], { stdio: "ignore" }); return true; } catch { return false; }
}
const remount = (folder, options) => execFileSync("mount", ["-o", "remount," + options, folder], { stdio: "ignore" });
const unmount = (folder) => { try { execFileSync("umount", ["-l", folder], { stdio: "ignore" }); } catch { /* not mounted */ } };
// Fills the disk under `folder` until `left` bytes or fewer are free, with
// files of its own there (`ballast-*`, removed by `unfill`).
function fillTo(folder, left) {
  for (let n = 0; n < 8; n++) {
    const { bavail, bsize } = statfsSync(folder);
    const free = bavail * bsize;
    if (free <= left) return;
    try { execFileSync("fallocate", ["-l", String(free - left), join(folder, "ballast-" + n)], { stdio: "ignore" }); } catch { /* what fits */ }
  }
}
const unfill = (folder) => readdirSync(folder).filter((n) => n.startsWith("ballast-")).forEach((n) => rmSync(join(folder, n)));

await runPageTest(async (browser) => {
  // A folder holding only the person's file: left byte for byte, no
  // daemon, and the notice with a way to choose another folder; once in
  // German.
  for (const locale of ["en-US", "de-DE"]) {
    let folder;
    const app = await openApp(browser, { makeVault: false, locale, before: (home) => {
      folder = join(home, "Tallyfern");
      mkdirSync(folder);
      writeFileSync(join(folder, "mine.txt"), "my own notes\n");
    } });
    const { page, invoke } = app;
    try {
      await until("the folder's state", async () => (await state(page)) === "not_ours", 20000);
      // Ten seconds on the page's own clock: two of its banner polls, each
      // the window's word of its watch over the daemon.
      await answeredAgain(page, "daemon_banner", 2);
      check(listing(folder) === "mine.txt" && readFileSync(join(folder, "mine.txt"), "utf8") === "my own notes\n",
            "after 10 s the person's folder holds only their file, as it was: " + listing(folder));
      const facts = await invoke("stage", {});
      check(!facts.daemon_ok && facts.daemon_port === null, "no daemon was started for it");
      const said = await page.textContent("#folder-problem");
      const notice = locale === "en-US" ? "already exists and is not a Tallyfern folder. I have not touched it."
                                        : "gibt es schon, und es ist kein Tallyfern-Ordner. Ich habe ihn nicht angefasst.";
      check(said.includes(folder) && said.includes(notice), "the notice is shown (" + locale + "): " + said);
      check(await page.isVisible("#folder-choose-other"), "with a way to choose another folder");
      check(!(await page.isVisible("#fr-start")), "and no first run over it");
      await shot(page, "vault-not-ours-" + locale);
    } finally { await app.close(); }
  }

  // An empty folder named with --vault: the first run runs there, with the
  // answer typed before.
  {
    const app = await openApp(browser, { makeVault: false, args: (home) => ["--vault", join(home, "Empty vault")],
                                          before: (home) => mkdirSync(join(home, "Empty vault")) });
    const { page, invoke } = app;
    const folder = join(app.home, "Empty vault");
    try {
      await page.waitForSelector("#fr-start", { timeout: 30000 });
      check((await state(page)) === "unfinished", "the named empty folder is the app's, not finished: " + (await state(page)));
      check((await page.textContent("#folder-state")) !== "ready", "and it is not called ready");
      await shot(page, "vault-empty-named-brief");
      await page.fill("#fr-answer", "Our deals live in Pipedrive.");
      await page.click("#fr-start");
      await until("the setup screen", async () => (await page.getAttribute("body", "data-screen")) === "setup", 60000);
      const config = JSON.parse(readFileSync(join(folder, ".tallyfern", "config.json"), "utf8"));
      check(config.active_identity_id === "me" && config.onboarding_complete === true,
            "the first run wrote the vault's settings there: " + JSON.stringify(config).slice(0, 120));
      check(existsSync(join(folder, "Registry", "me", "questions")), "and its folders");
      const facts = await invoke("stage", {});
      check(facts.vault_state === "ready" && facts.setup_answer === "Our deals live in Pipedrive.",
            "the folder is ready and the typed answer went with it: " + facts.setup_answer);
      await shot(page, "vault-empty-named-setup");
    } finally { await app.close(); }
  }

  // A folder whose name is not UTF-8 text (a Latin-1 "café", as an old disk
  // gives), named through a link: its settings could not name it, so it is
  // refused at once, nothing is made in it, no daemon starts, and no other
  // vault is made in its place.
  {
    const latin1 = (home) => Buffer.concat([Buffer.from(join(home, "caf")), Buffer.from([0xe9])]);
    const app = await openApp(browser, { makeVault: false, args: (home) => ["--vault", join(home, "Old disk")],
                                          before: (home) => {
                                            mkdirSync(latin1(home));
                                            symlinkSync(latin1(home), join(home, "Old disk"));
                                          } });
    const { page, invoke } = app;
    try {
      await until("the folder's state", async () => (await state(page)) === "name_not_utf8", 20000);
      await answeredAgain(page, "daemon_banner", 2);
      check(readdirSync(latin1(app.home)).length === 0, "nothing was made in the folder: " + readdirSync(latin1(app.home)));
      check(!existsSync(join(app.home, "Tallyfern")), "and no vault was made in the home folder");
      check(!(await invoke("stage", {})).daemon_ok, "no daemon was started for it");
      const said = await page.textContent("#folder-problem");
      check(said.includes("its name is not UTF-8 text"), "the notice says why: " + said);
      check(await page.isVisible("#folder-choose-other"), "with a way to choose another folder");
      await shot(page, "vault-name-not-utf8");
    } finally { await app.close(); }
  }

  // A vault moved away while the window is open: nothing is made again at
  // the old place, and the window says where it went.
  {
    const app = await openApp(browser, {});
    const { page, invoke } = app;
    try {
      // Moved once the daemon has settled in (its history made, its start
      // done), as a person would move it.
      await until("the daemon's start", async () => {
        const status = await (await fetch(`http://127.0.0.1:${app.daemonPort}/status`)).json().catch(() => ({}));
        return existsSync(join(app.vault, ".git", "HEAD")) && !status.startup_stage;
      }, 60000);
      const moved = app.vault + "-moved";
      renameSync(app.vault, moved);
      await until("the gone state", async () => (await state(page)) === "gone", 20000);
      await answeredAgain(page, "daemon_banner", 3);
      // The window makes nothing there, and stops the daemon it holds; no
      // vault is begun there (its settings, its notes).
      const left = existsSync(app.vault) ? listing(app.vault) : "nothing";
      check(!existsSync(join(app.vault, ".tallyfern", "config.json")) && !existsSync(join(app.vault, "Notes")),
            "15 s after the move no vault was begun at the old place (left there: " + left + ")");
      check(!(await invoke("stage", {})).daemon_ok, "the daemon of the vault that went is stopped");
      const said = await page.textContent("#folder-problem");
      check(said.includes(moved), "the window says where it went: " + said);
      check(await page.isVisible("#folder-find") && await page.isVisible("#folder-choose-other"), "and offers to find it or choose another");
      check(!(await page.textContent("#status")).startsWith("Reading your folder"), "the status line no longer says it reads the folder");
      await shot(page, "vault-moved");
    } finally { await app.close(); }
  }

  // A full disk at the first start, and a read-only one; only where this
  // user may mount a small disk.
  {
    let disk = null;
    const app = await openApp(browser, { makeVault: false, before: (home) => { disk = mountSmall(home, "size=4m") ? home : null; } });
    const { page, invoke } = app;
    try {
      if (!disk) {
        passed("skipped the full disk: no small disk can be mounted here");
      } else {
        await until("the full disk", async () => (await state(page)) === "out_of_space", 20000);
        const said = await page.textContent("#folder-problem");
        check(/needs 6[0-9] MB free/.test(said), "the full disk is said with the room needed: " + said);
        await page.waitForSelector("#fr-start");
        await page.fill("#fr-answer", "In my inbox.");
        await page.click("#fr-start");
        await until("the brief's words", async () => /not enough room/.test(await page.textContent("#fr-folder-problem")), 20000);
        await shot(page, "vault-disk-full");
        remount(disk, "size=200m");
        await until("the first run going on", async () => (await page.getAttribute("body", "data-screen")) === "setup", 60000);
        const facts = await invoke("stage", {});
        check(facts.vault_state === "ready" && facts.setup_answer === "In my inbox.", "once there is room the first run completed there");
        await shot(page, "vault-disk-room-again");
      }
    } finally { if (disk) unmount(disk); await app.close(); }
  }
  {
    let disk = null;
    const app = await openApp(browser, { makeVault: false, before: (home) => {
      if (!mountSmall(home, "size=200m")) return;
      disk = home;
      remount(home, "ro");
    } });
    const { page } = app;
    try {
      if (!disk) {
        passed("skipped the read-only disk: no small disk can be mounted here");
      } else {
        await until("the read-only state", async () => (await state(page)) === "read_only", 20000);
        const said = await page.textContent("#folder-problem");
        check(/read-only/.test(said) && !/engine/i.test(await page.textContent("body")), "read-only is said plainly, no engine blamed: " + said);
        check(await page.isVisible("#folder-choose-other"), "with a way on");
        await shot(page, "vault-read-only");
      }
    } finally { if (disk) unmount(disk); await app.close(); }
  }
  // A vault the first run made, on a small disk of its own: the disk fills
  // while the setup screen shows (5 MB, 1 MB, then nothing free). The
  // setup screen says so over itself, the first run is never offered again,
  // and no member of the settings is lost or changed; with room again the
  // setup screen takes up its checks.
  {
    let disk = null;
    const app = await openApp(browser, { args: (home) => ["--vault", join(home, "disk", "Tallyfern")], before: (home) => {
      mkdirSync(join(home, "disk"));
      disk = mountSmall(join(home, "disk"), "size=90m") ? join(home, "disk") : null;
    } }).catch((error) => { if (disk) unmount(disk); throw error; });
    const { page, invoke } = app;
    try {
      if (!disk) {
        passed("skipped the disk filling during setup: no small disk can be mounted here");
      } else {
        await page.waitForSelector("#fr-start", { timeout: 30000 });
        await page.fill("#fr-answer", "Our deals live in Pipedrive.");
        await page.click("#fr-start");
        await until("the setup screen", async () => (await page.getAttribute("body", "data-screen")) === "setup", 60000);
        await invoke("locale_choose", { language: "tr", region: "TR" });
        await until("the page in Turkish", async () => /^tr/.test(await page.getAttribute("html", "lang")), 30000);
        const file = join(app.vault, ".tallyfern", "config.json");
        const before = JSON.parse(readFileSync(file, "utf8"));
        check(Object.keys(before).length > 5 && /^tr/.test(before.locale), "the vault's settings stand: " + Object.keys(before).length + " members");
        for (const left of [5e6, 1e6, 0]) {
          fillTo(disk, left);
          await until("the full disk at " + left, async () => (await state(page)) === "out_of_space", 20000);
          // Several of the page's looks at the folder, each a chance to
          // offer the first run again.
          await answeredAgain(page, "stage", 4);
          check((await page.getAttribute("body", "data-screen")) === "setup" && !(await page.isVisible("#fr-start")),
                "with " + left + " bytes free the setup screen stays and the first run is not offered again");
          const said = await page.textContent("#setup-folder-problem");
          check(/ dolu/.test(said) && said.includes(app.vault), "the full disk is said over the setup screen, in Turkish: " + said);
          const after = JSON.parse(readFileSync(file, "utf8"));
          const changed = Object.keys(before).filter((k) => JSON.stringify(after[k]) !== JSON.stringify(before[k]));
          check(changed.length === 0, "no member of the settings was lost or changed (" + changed.join(", ") + ")");
          if (left === 1e6) await shot(page, "vault-filled-during-setup");
          unfill(disk);
        }
        await until("the setup checks again", async () => (await state(page)) === "ready" && await page.isVisible("#setup-checks"), 30000);
        passed("with room again the setup screen takes up its checks");
      }
    } finally { if (disk) unmount(disk); await app.close(); }
  }
  // An empty folder on a read-only disk named with --vault: Setup says it is
  // read-only, with a way to choose another folder, and runs no check that
  // could only fail for it.
  {
    let disk = null;
    const app = await openApp(browser, { makeVault: false, args: (home) => ["--vault", join(home, "ro", "Empty")], before: (home) => {
      mkdirSync(join(home, "ro"));
      if (!mountSmall(join(home, "ro"), "size=20m")) return;
      disk = join(home, "ro");
      mkdirSync(join(disk, "Empty"));
      remount(disk, "ro");
    } });
    const { page } = app;
    try {
      if (!disk) {
        passed("skipped the read-only named folder: no small disk can be mounted here");
      } else {
        await until("the read-only state", async () => (await state(page)) === "read_only", 20000);
        await page.click('#screens-nav button[data-screen="setup"]');
        await page.waitForSelector("#setup-folder-problem", { timeout: 20000 });
        const said = await page.textContent("#setup-folder-problem");
        check(/read-only/.test(said), "Setup says the folder is read-only: " + said);
        check(await page.isVisible("#setup-folder-choose-other"), "with a way to choose another folder");
        check(!/check failed/i.test(await page.textContent("#screen-host")), "and no check blamed for it");
        await shot(page, "vault-read-only-named-setup");
      }
    } finally { if (disk) unmount(disk); await app.close(); }
  }
});
