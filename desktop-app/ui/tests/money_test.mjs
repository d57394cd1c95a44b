// The household-money screens in a real browser, on the Pennyrook edition's
// program over a vault holding the fixture money folder (money-fixture/):
// what you own, the bills and their notes, research asks and asks about the
// money written under asks/, the money home and the made-up household's
// banner, in English and in Swedish; and the product edition, which has no
// money screens and refuses the money commands with the gate's text.
//
// Every money command the page calls runs for real, the money home among
// them, with one stand-in: `money_demo_open` (the made-up household's own
// window is a second window of the desktop shell, which a page in a browser
// has not). The asks reach real money rounds: the daemon runs them in real
// tmux with the stand-in agent, on a tmux server in the test's own folder
// that is stopped at the end. The screens ask for no date, so the money
// home counts from the machine's day: the texts checked hold on any day
// after March 2025.
import { cpSync, mkdirSync, readdirSync, rmSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { dirname } from "node:path";
import { fennick, check, passed, fail, until, stub, calls, shot, openApp, runPageTest, editionProgram, agentRounds, acceptRounds, roundAgentHome,
         readFileSync, writeFileSync, existsSync, join } from "./harness.mjs";

const fixture = join(dirname(fileURLToPath(import.meta.url)), "money-fixture");
const NB = "\u00a0";

const text = (page, sel) => page.$eval(sel, (n) => n.textContent);
const texts = (page, sel) => page.$$eval(sel, (ns) => ns.map((n) => n.textContent));
function asksOf(vault) {
  const dir = join(vault, "Notes/money/asks");
  // A note being written lies beside its place as a hidden temporary file
  // until it is renamed there: only the notes themselves count.
  if (!existsSync(dir)) return [];
  return readdirSync(dir).filter((name) => !name.startsWith(".") && name.endsWith(".md")).sort()
    .map((name) => ({ name, text: readFileSync(join(dir, name), "utf8") }));
}
// The money home's ledger rows, group totals, regular payment and bills due soon, as shown.
async function moneyHomeTexts(page) {
  return {
    rows: await texts(page, "[data-group=Groceries] .money-row .money-amount"),
    groups: await texts(page, "#money-home [data-group] .money-group-line .money-amount"),
    unnamed: await text(page, "[data-row=r2] .money-row-name"),
    regular: await text(page, "[data-commitment=Streaming] .money-amount"),
    seen: await text(page, "[data-commitment=Streaming] .money-day"),
    due: await page.$$eval(".money-due .money-bill", (ns) => ns.map((n) =>
      n.querySelector(".money-bill-name").textContent + " " + n.querySelector(".money-amount").textContent)),
  };
}
async function openMoneyScreen(page, name, ready) {
  await page.click(`#screens-nav button[data-screen="${name}"]`);
  return until("the " + name + " screen", () => page.$(ready), 20000);
}

// The money rounds the daemon lists, oldest name first.
async function moneyRounds(app) {
  const listed = await (await fetch(`http://127.0.0.1:${app.daemonPort}/dreamer/sessions`)).json();
  if (listed.ok !== true) fail("the daemon does not list its round sessions: " + JSON.stringify(listed));
  return listed.sessions.filter((name) => name.startsWith("tf-dreamer-money-round-")).sort();
}
// What the person's side said to the stand-in agent, from its conversation
// logs where Claude Code keeps them: in each live round's own agent home.
async function agentPrompts(app) {
  const folders = (await moneyRounds(app)).map((round) => join(roundAgentHome(app, round), "projects"));
  return folders.filter((projects) => existsSync(projects)).flatMap((projects) =>
    readdirSync(projects, { recursive: true }).filter((name) => String(name).endsWith(".jsonl"))
      .flatMap((name) => readFileSync(join(projects, String(name)), "utf8").split("\n").filter(Boolean))
      .map((line) => JSON.parse(line)).filter((entry) => entry.type === "user")
      .flatMap((entry) => entry.message.content.map((part) => part.text)));
}

async function householdEdition(browser) {
  const rounds = agentRounds();
  const tmux = rounds.tmux;
  const app = await openApp(browser, { program: editionProgram("Pennyrook"), before: rounds.before, after: rounds.after });
  const { page, vault } = app;
  try {
    cpSync(fixture, join(vault, "Notes/money"), { recursive: true });
    await until("the money screens in the row", () => page.$("body[data-money=ready]"), 20000);
    const nav = await texts(page, "#screens-nav button");
    check(nav.includes("Money") && nav.includes("What you own") && nav.includes("Bills"), "the money screens join the row: " + nav.join(", "));
    await stub(page, { money_demo_open: { ok: true } });

    // What you own, in English, from the holdings model's answer.
    await openMoneyScreen(page, "holdings", "#money-holdings [data-account=ISK]");
    check(await text(page, "#money-holdings h1") === "What you own" && await text(page, "#money-holdings .lede") === "read 31 Mar 2025",
          "the holdings screen's title and reading date");
    check(await text(page, "[data-account=ISK] .money-account-line .money-amount") === "€12,000.50" &&
          await text(page, "[data-account=ISK] .money-change") === "+€1,500.50 since 28 Feb (+€1,000 you put in, +€500.50 in value)" &&
          await text(page, "[data-account=Pension] .money-change") === "−€100 since 28 Feb" &&
          await text(page, "#money-holdings .money-total .money-amount") === "€17,900.50",
          "accounts, changes since the reading before and the total in euros");
    check(await text(page, "[data-loan=Mortgage] .money-amount") === "€180,000" &&
          await text(page, "[data-pension='State pension'] .money-change") === "€1,450 a month from 1 Jun 2051 · pension statement, read 15 Mar" &&
          (await texts(page, ".money-costs .money-caption")).join(" | ") ===
            "€22.50, from the costs reports | €48 is an estimate: the fund's yearly fee on your average value",
          "debts, pensions and fund costs");
    check((await text(page, ".money-answer")).includes("Global Index took €22.50 in fees in 2024") &&
          (await text(page, ".money-answer")).includes("The fund's costs report, 31 Jan 2025"), "a research answer with its source");
    await shot(page, "money-holdings-en");

    // A research ask is written under asks/ and handed on.
    const before = asksOf(vault).length;
    await page.click('[data-ask="inside|ISK|Global Index"]');
    const written = await until("the research ask's note", () => {
      const now = asksOf(vault);
      return now.length > before ? now.find((a) => a.text.includes("research: inside")) : null;
    }, 20000);
    check(/^status: open$/m.test(written.text) && /^holding: "Global Index"$/m.test(written.text) &&
          /^isin: IE00B4L5Y983$/m.test(written.text) && written.text.includes("they asked what is inside this fund, one level down about *Global Index* (ISIN IE00B4L5Y983) in ISK"),
          "the research ask's note under asks/: " + written.name);
    // No round may work as the person before they accepted it: the ask is
    // kept for the next round and says so, and the daemon's own reason says
    // what would let it start; the ask is not sent a second time.
    const refusal = await until("the round's answer", async () =>
      (await page.$("#notice:not([hidden])")) && (await text(page, "#notice")));
    const keptWord = await until("the kept ask's word", () => page.$("[data-fund='Global Index'] .money-asked"), 10000)
      .then(() => text(page, "[data-fund='Global Index'] .money-asked"));
    check(refusal.startsWith("Not started: ") && keptWord.startsWith("Kept with your asks.") &&
          !(await page.$('[data-ask="inside|ISK|Global Index"]')),
          "the kept ask says so (" + keptWord + ") beside the daemon's own reason: " + refusal);
    // The person allows the rounds to work as them, on the acceptance card.
    await acceptRounds(app);
    // With no money round alive, a research ask starts one; its button gives
    // way to the answer word.
    check((await moneyRounds(app)).length === 0, "no money round is alive before the ask");
    await page.click('[data-ask="cost|ISK|Global Index"]');
    await until("the answer word", async () =>
      (await texts(page, "[data-fund='Global Index'] .money-asked")).includes("Asked. Pennyrook looks it up next."), 30000);
    passed("an ask taken shows the answer word");
    const researchRound = await until("the money round the research ask started", async () => (await moneyRounds(app))[0], 20000);
    check(asksOf(vault).some((a) => /^research: cost$/m.test(a.text) && /^status: open$/m.test(a.text)),
          "the research ask that started " + researchRound + " is under asks/");
    // The round is ended, so that the next ask finds none alive.
    const killed = await (await fetch(`http://127.0.0.1:${app.daemonPort}/dreamer/sessions/kill`, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ name: researchRound }) })).json();
    check(killed.ok === true && (await moneyRounds(app)).length === 0, "the research ask's round is ended: " + JSON.stringify(killed));

    // Bills: the sections, and one bill's note read from bills/.
    await openMoneyScreen(page, "bills", "#money-bills [data-section=needs_you]");
    check(JSON.stringify(await texts(page, "#money-bills h2")) === '["Needs you","Not paying","Paid"]', "the bill sections in their order");
    check(await text(page, "[data-section=paid] [data-bill=Water] .money-amount") === `1,234.50${NB}SEK` &&
          await text(page, "[data-section=needs_you] [data-bill=Broadband] .money-bill-due") === "overdue since 5 Mar" &&
          await text(page, "[data-bill=Gym] .money-bill-status") === "not paying · too expensive" &&
          await text(page, "[data-bill=Electricity] .money-warning") === "The amount is twice last month's; check the meter reading before paying.",
          "bill rows: amounts, due texts, statuses and the note's warning");
    await page.click('[data-open-bill="electricity-2025-03"]');
    await until("the bill's note", () => page.$("[data-bill=Electricity] .money-bill-note:not([hidden]) .money-note-body p"), 20000);
    check(await text(page, "[data-bill=Electricity] .money-bill-note .money-caption") === "what Pennyrook knows about this bill, as it wrote it down" &&
          await text(page, "[data-bill=Electricity] .money-bill-payee") === "Electricity" &&
          (await text(page, "[data-bill=Electricity] .money-note-body")).includes("check the meter reading"),
          "the bill's note, as the round wrote it");
    await shot(page, "money-bills-en");

    // The money home: period, chart, ledger rows, regular payments, bills due soon, holdings.
    await openMoneyScreen(page, "money", "#money-home #money-chart svg");
    check(await text(page, "#money-home h1") === "March 2025" &&
          await text(page, "#money-home .money-owned") === "€17,900.50 in what you own, read 31 Mar", "the money home's period and holdings line");
    const seen = await moneyHomeTexts(page);
    check(JSON.stringify(seen) === JSON.stringify({
      rows: ["−42.20", "−42.50"], groups: ["−84.70", "−1,200.00"], unnamed: "MKT 2231", regular: "€12.99 a month · €155.88 a year",
      seen: "Last seen 2 Mar", due: ["Broadband €39", "Electricity €84.20"] }), "ledger rows, regular payments and bills due soon: " + JSON.stringify(seen));
    const axis = await page.$$eval("#money-chart svg text", (ns) => ns.map((n) => n.textContent));
    check(axis.some((t) => t === "€1,500"), "the chart writes its amounts in the person's number style: " + axis.join(" "));
    await shot(page, "money-home-en");

    // An ask about the money, in the person's words: written under asks/
    // and, with no money round alive, a round is started for it.
    const say = async (words) => {
      await page.fill("#money-home .money-say", words);
      await page.click("#money-home .money-talk .primary");
      await until("the ask taken", async () => (await text(page, "#money-home .money-talk .money-caption")) !== "" &&
        (await page.$eval("#money-home .money-say", (t) => t.value)) === "", 30000);
      return until("the ask's note", () => asksOf(vault).find((a) => a.text.includes(words)), 20000);
    };
    // Words typed and not yet asked are kept with the window's drafts (on
    // disk, for a window started again) and are back after a change of
    // screen; asked, they leave the drafts.
    const half = "How much went on electric";
    await page.fill("#money-home .money-say", half);
    await until("the half-typed ask kept with the drafts", async () => (await app.invoke("page_drafts", {})).money === half);
    await openMoneyScreen(page, "bills", "#money-bills [data-section=needs_you]");
    await openMoneyScreen(page, "money", "#money-home #money-chart svg");
    check(await page.$eval("#money-home .money-say", (t) => t.value) === half, "the half-typed ask is back after a change of screen");
    const said = await say("Why was the bank fee so high in March?");
    await until("the asked words gone from the drafts", async () => !(await app.invoke("page_drafts", {})).money);
    check(/^verb: "?said"?$/m.test(said.text) && /^period: 2025-03$/m.test(said.text), "the ask about the money under asks/: " + said.name);
    const askRound = await until("the money round the ask started", async () => (await moneyRounds(app))[0], 20000);
    check(askRound !== researchRound, "the ask started a money round of its own: " + askRound);
    // A second ask while that round is alive goes into it, and no other
    // round starts.
    await until("the round at its prompt", () => tmux("capture-pane", "-p", "-t", "=" + askRound + ":").stdout.includes("❯"), 20000);
    const again = await say("And what went on the car?");
    check(/^status: open$/m.test(again.text) && again.name !== said.name, "the second ask has its own note under asks/: " + again.name);
    const typed = await until("the second ask typed into the round", async () => (await agentPrompts(app)).find((p) =>
      p.startsWith("[Note from a round] From the home screen, in the person's own words: And what went on the car?")), 20000);
    check(JSON.stringify(await moneyRounds(app)) === JSON.stringify([askRound]), "the second ask went into " + askRound + ": " + typed);

    // An ask whose answer is lost (the window killed before it came), asked
    // again, finds the note it wrote; the same words asked once more after
    // an answer came are an ask of their own.
    await page.evaluate(() => {
      const core = window.__FENNICK__.core, before = core.invoke;
      let lose = true;
      core.invoke = (name, args) => {
        const answer = before(name, args);
        if (name !== "money_ask" || !lose) return answer;
        lose = false;
        return Promise.resolve(answer).then(() => Promise.reject("the answer was lost"));
      };
    });
    const retried = "Is the gym still worth it?";
    await page.fill("#money-home .money-say", retried);
    await page.click("#money-home .money-talk .primary");
    await until("the lost answer", async () => (await text(page, "#notice")) === "the answer was lost", 20000);
    await page.click("#money-home .money-talk .primary");
    await until("the retried ask taken", async () => (await page.$eval("#money-home .money-say", (t) => t.value)) === "", 20000);
    check(asksOf(vault).filter((a) => a.text.includes(retried)).length === 1, "a retried ask finds the note it wrote");
    await say(retried);
    check(asksOf(vault).filter((a) => a.text.includes(retried)).length === 2, "the same words asked again are an ask of their own");

    // The made-up household opens in its own window, and its banner leads back.
    await page.click("[data-demo-open]");
    await until("the made-up household asked for", async () => (await calls(page)).some((c) => c[0] === "money_demo_open"));
    // A vault that holds the made-up household's marker is shown as it.
    const marker = join(vault, ".pennyrook/demo-household");
    mkdirSync(marker, { recursive: true });
    await openMoneyScreen(page, "holdings", "#money-holdings .money-demo");
    check(await text(page, ".money-demo-title") === "You are looking at the Hollis family, a made-up household", "the made-up household's banner");
    await shot(page, "money-demo-banner");
    await page.click(".money-demo .primary");
    await until("the refusal of a window that is not the made-up household", async () =>
      (await text(page, "#notice")) === "money_demo_leave: this window is not the made-up household");
    passed("leaving is the made-up household's own: this window stays the person's");
    rmSync(marker, { recursive: true });

    // Swedish: the vault's language wins; the commands answer in it.
    const configPath = join(vault, ".tallyfern/config.json");
    const config = JSON.parse(readFileSync(configPath, "utf8"));
    writeFileSync(configPath, JSON.stringify({ ...config, locale: "sv" }, null, 2));
    // The shell takes the stored language up on its own beat and draws the
    // screen on show again in it: the screens below are opened after that,
    // so that no redraw of its closes the bill's note opened on them.
    await until("the page in Swedish", () => page.evaluate(() => document.documentElement.lang.startsWith("sv")), 30000);
    await openMoneyScreen(page, "holdings", "#money-holdings [data-account=ISK]");
    check(await text(page, "#money-holdings h1") === "Det du äger" && await text(page, "#money-holdings .lede") === "läst 31 mars 2025" &&
          await text(page, "[data-account=ISK] .money-change") === `+1${NB}500,50${NB}€ sedan 28 feb. (+1${NB}000${NB}€ insatt, +500,50${NB}€ i värde)` &&
          await text(page, "#money-holdings .money-total .money-amount") === `17${NB}900,50${NB}€`,
          "what you own in Swedish, euros after the number with no-break spaces");
    await shot(page, "money-holdings-sv");
    await openMoneyScreen(page, "bills", "#money-bills [data-section=needs_you]");
    await page.click('[data-open-bill="electricity-2025-03"]');
    await until("the bill's note in Swedish", () => page.$("[data-bill=Electricity] .money-bill-note:not([hidden])"), 20000);
    check(await text(page, "#money-bills h1") === "Räkningar" &&
          await text(page, "[data-bill=Electricity] .money-bill-note .money-caption") === "vad Pennyrook vet om den här räkningen, som det antecknade det" &&
          await text(page, "[data-bill=Water] .money-amount") === `1${NB}234,50${NB}SEK`, "the bills in Swedish");
    await shot(page, "money-bills-sv");
    await openMoneyScreen(page, "money", "#money-home #money-chart svg");
    const svSeen = await moneyHomeTexts(page);
    check(await text(page, "#money-home h1") === "mars 2025" &&
          await text(page, "#money-home .money-owned") === `17${NB}900,50${NB}€ i det du äger, läst 31 mars` &&
          JSON.stringify(svSeen) === JSON.stringify({
            rows: ["−42,20", "−42,50"], groups: ["−84,70", `−1${NB}200,00`], unnamed: "MKT 2231",
            regular: `12,99${NB}€ i månaden · 155,88${NB}€ om året`, seen: "Senast sedd 2 mars", due: [`Broadband 39${NB}€`, `Electricity 84,20${NB}€`] }),
          "the money home in Swedish: " + JSON.stringify(svSeen));
    const svAxis = await page.$$eval("#money-chart svg text", (ns) => ns.map((n) => n.textContent));
    check(svAxis.some((t) => t === `1${NB}500${NB}€`), "the chart in the Swedish number style: " + svAxis.join(" "));
    await shot(page, "money-home-sv");

    const troubles = await app.troubles();
    check(troubles.length === 0, "no page error and no security-policy violation: " + troubles.join("; "));
  } catch (error) {
    // What the rounds showed, for the failure's reader.
    console.error("prompts: " + JSON.stringify(await agentPrompts(app).catch((e) => [String(e)])));
    for (const name of tmux("list-sessions", "-F", "#{session_name}").stdout.split("\n").filter(Boolean))
      console.error("pane of " + name + ":\n" + tmux("capture-pane", "-p", "-t", "=" + name + ":").stdout);
    throw error;
  } finally {
    // The tmux server first: its socket lives in the test's folder, which
    // closing the application removes.
    rounds.stop();
    await app.close();
  }
}

async function productEdition(browser) {
  const app = await openApp(browser, { program: fennick, makeVault: false });
  try {
    const { page } = app;
    await until("the money commands refused", () => page.$("body[data-money=refused]"), 20000);
    const refused = await page.evaluate(() => window.__FENNICK__.core.invoke("money_research", { kind: "cost" })
      .then(() => "answered", (e) => String(e)));
    check(refused === "money_research is a Pennyrook command and this is a Tallyfern build", "the product edition refuses: " + refused);
    const nav = await texts(page, "#screens-nav button");
    check(!nav.includes("What you own") && !nav.includes("Bills"), "no money screen in the product's row: " + nav.join(", "));
    const troubles = await app.troubles();
    check(troubles.length === 0, "no page error in the product edition: " + troubles.join("; "));
  } finally {
    await app.close();
  }
}

await runPageTest(async (browser) => {
  await householdEdition(browser);
  await productEdition(browser);
});
