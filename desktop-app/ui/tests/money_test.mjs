// The household-money screens in a real browser, on the Pennyrook edition's
// program over a vault holding the fixture money folder (money-fixture/):
// what you own, the bills and their notes, research asks and asks about the
// money written under asks/, the money home and the made-up household's
// banner, in English and in Swedish; and the product edition, which has no
// money screens and refuses the money commands with the gate's text.
//
// The money home's own model is not in this build yet: the page draws it
// from an answer shaped as the money home's reply is (`money_home` is
// stubbed with the texts the holdings and bill-row models give for the
// fixture, as their C++ tests assert them); every other money command the
// page calls runs for real.
import { cpSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { dirname } from "node:path";
import { fennick, check, until, stub, calls, shot, openApp, runPageTest, editionProgram, readFileSync, writeFileSync,
         existsSync, join } from "./harness.mjs";

const fixture = join(dirname(fileURLToPath(import.meta.url)), "money-fixture");
const NB = "\u00a0";

function ask(kind, account, holding, isin, label) {
  const subject = account !== null;
  return { kind, label, holding: subject ? holding : null, isin: subject ? isin : null, account: subject ? account : null,
           key: kind + "|" + (subject ? account + "|" + holding : "") };
}
function bill(name, from, amount, due, status, file = null, warning = null) {
  return { name, from, amount, due, status, file, warning };
}

// The money home's reply for the fixture, today 2025-03-10, in one language.
function homeReply(t) {
  const inside = "what is inside this fund, one level down", cost = "what this holding cost you in money over the last year";
  const holdings = t.en ? {
    home_line: "€17,900.50 in what you own, read 31 Mar", read: "read 31 Mar 2025", total: "€17,900.50",
    accounts: [
      { account: "ISK", value: "€12,000.50", change: "+€1,500.50 since 28 Feb (+€1,000 you put in, +€500.50 in value)",
        funds: [{ name: "Global Index", value: "€11,250.50", verb: [ask("inside", "ISK", "Global Index", "IE00B4L5Y983", inside),
                                                                     ask("cost", "ISK", "Global Index", "IE00B4L5Y983", cost)] }] },
      { account: "Pension", value: "€3,900", change: "−€100 since 28 Feb",
        funds: [{ name: "Tech Fund", value: "€3,900", verb: [ask("inside", "Pension", "Tech Fund", "LU0000000001", inside),
                                                            ask("cost", "Pension", "Tech Fund", "LU0000000001", cost)] }] },
      { account: "Savings", value: "€2,000", change: null, funds: [] },
    ],
    across: [ask("overlap", null, null, null, "which funds hold the same companies, and how much of each fund that is"),
             ask("top_companies", null, null, null, "which companies you own most of, across everything, counting through the funds"),
             ask("where", null, null, null, "where your money is, by country and region, counting through the funds")],
    debts: [{ loan: "Mortgage", balance: "€180,000", detail: "3,1 % · Euribor 3M + 1,2 % · next reset 15 Jun 2025 · read 31 Mar",
              verb: { ...ask("reset", "Mortgage", "Mortgage", "", "when the rate of this loan is set again, and what it may become") } },
            { loan: "Car loan", balance: "€8,500", detail: "4,9 % · read 31 Mar", verb: null }],
    costs: { title: "What your funds cost in 2024", statement: "€22.50, from the costs reports",
             estimate: "€48 is an estimate: the fund's yearly fee on your average value",
             lines: [{ holding: "Global Index", fees: "€22.50", estimate: false }, { holding: "Tech Fund", fees: "€48", estimate: true }] },
    pensions: [{ name: "State pension", line: "€1,450 a month from 1 Jun 2051 · pension statement, read 15 Mar" }],
    research: [{ asked: "What does Global Index cost me a year?",
                 body: "Global Index took €22.50 in fees in 2024: 0.2 % of your average value.\n",
                 source: "The fund's costs report, 31 Jan 2025", disclaimer: "This is arithmetic about what you hold, not a recommendation." }],
    asked_word: "Asked. Pennyrook looks it up next.",
  } : {
    home_line: `17${NB}900,50${NB}€ i det du äger, läst 31 mars`, read: "läst 31 mars 2025", total: `17${NB}900,50${NB}€`,
    accounts: [
      { account: "ISK", value: `12${NB}000,50${NB}€`,
        change: `+1${NB}500,50${NB}€ sedan 28 feb. (+1${NB}000${NB}€ insatt, +500,50${NB}€ i värde)`,
        funds: [{ name: "Global Index", value: `11${NB}250,50${NB}€`,
                  verb: [ask("inside", "ISK", "Global Index", "IE00B4L5Y983", "vad den här fonden innehåller, en nivå ner")] }] },
      { account: "Pension", value: `3${NB}900${NB}€`, change: `−100${NB}€ sedan 28 feb.`, funds: [] },
      { account: "Savings", value: `2${NB}000${NB}€`, change: null, funds: [] },
    ],
    across: [], costs: null, research: [],
    debts: [{ loan: "Mortgage", balance: `180${NB}000${NB}€`, detail: "3,1 % · Euribor 3M + 1,2 % · nästa ränteändring 15 juni 2025 · läst 31 mars", verb: null }],
    pensions: [{ name: "State pension", line: `1${NB}450${NB}€ i månaden från 1 juni 2051 · pension statement, läst 15 mars` }],
    asked_word: "Frågat. Pennyrook slår upp det härnäst.",
  };
  const electricity = bill("Electricity", "Nordic Power", t.en ? "€84.20" : `84,20${NB}€`, t.en ? "due 20 Mar" : "förfaller 20 mars",
                           t.en ? "new" : "ny", "electricity-2025-03", "The amount is twice last month's; check the meter reading before paying.");
  const broadband = bill("Broadband", "FiberNet", t.en ? "€39" : `39${NB}€`, t.en ? "overdue since 5 Mar" : "förfallen sedan 5 mars",
                         t.en ? "later · after payday" : "senare · after payday");
  const gym = bill("Gym", "FitCo", t.en ? "€29" : `29${NB}€`, t.en ? "due 28 Mar" : "förfaller 28 mars",
                   t.en ? "not paying · too expensive" : "betalas inte · not paying, too expensive");
  const water = bill("Water", "City Water", t.en ? `1,234.50${NB}SEK` : `1${NB}234,50${NB}SEK`, t.en ? "paid 2 Mar" : "betald 2 mars",
                     t.en ? "paid" : "betald");
  return {
    show: "2025-03", shown_words: t.en ? "March 2025" : "mars 2025", is_joint: false, reachable: true, running: false,
    activity: t.en ? "Nothing running just now — nothing is waiting on you." : "Inget körs just nu.",
    first_day: false, starting: false, catch_up: null, catch_up_put_off: false, button: t.en ? "Take another look" : "Titta igen",
    said: null, read: [], named_line: null, report: null, also: [], shelf: [], coverage: [], accepted: false,
    recurring: [{ commitment: "Streaming", item: null, amount: t.en ? "€12.99 a month" : `12,99${NB}€ i månaden`,
                  last_seen: t.en ? "Last seen 2 Mar" : "Senast sedd 2 mars", decision: t.en ? "Kept" : "Behålls", verified: false }],
    ledger_unreadable: false, asks_done: ["2025-03-01-bank"], total: null, has_rows: true, unnamed_card: null, unnamed: [],
    together_tpl: "", details_title_tpl: "", every_line: "", details_title: t.en ? "Details for March 2025" : "Detaljer för mars 2025",
    rows_period: "2025-03", axes: [{ slug: "category", name: "The usual groups" }], axis: "category", live_group: null, live_row: null,
    groups: [{ label: "Groceries", unnamed: false, rows_word: t.en ? "2 rows" : "2 rader", total: t.en ? "−84.70" : "−84,70",
               in_report: null, plus: ["Split this group"],
               rows: [{ id: "r1", day: t.en ? "2 Mar" : "2 mars", name: "Corner shop", bank_text: "CORNER SHOP 1", account: "Main",
                        certainty: "named", unresolved: false, amount: t.en ? "−42.20" : "−42,20", you_said: null, evidence: null,
                        named_at: null, named_at_key: "named_at_named", verbs: [], lines: null, status: null },
                      { id: "r2", day: t.en ? "5 Mar" : "5 mars", name: "", bank_text: "MKT 2231", account: "Main",
                        certainty: "guess", unresolved: true, amount: t.en ? "−42.50" : "−42,50", you_said: null, evidence: null,
                        named_at: null, named_at_key: "named_at_guessed", verbs: [], lines: null, status: t.en ? "a guess" : "en gissning" }] }],
    ids: [{ id: "r1", unnamed: false }, { id: "r2", unnamed: false }], items: [],
    chart_context: { currency: "EUR", groups: ["Groceries", "Rent"], monthWords: {},
                     months: { "2025-02": { groups: { Groceries: -310.5, Rent: -1200 }, kinds: { committed: 1200, everyday: 310.5, one_off: 0 } },
                               "2025-03": { groups: { Groceries: -84.7, Rent: -1200 }, kinds: { committed: 1200, everyday: 84.7, one_off: 0 } } } },
    spoken_for: null,
    number_style: t.en ? { decimal: ".", group: ",", symbolAfter: false, symbolSpaced: false }
                       : { decimal: ",", group: NB, symbolAfter: true, symbolSpaced: true },
    views: [], demo: t.demo || null,
    due_soon: [broadband, electricity],
    bill_sections: [{ slug: "needs_you", title: t.en ? "Needs you" : "Behöver dig", bills: [broadband, electricity] },
                    { slug: "not_paying", title: t.en ? "Not paying" : "Betalas inte", bills: [gym] },
                    { slug: "paid", title: t.en ? "Paid" : "Betalda", bills: [water] }],
    holdings, bills_folder: { bills: "", bill_texts: {}, holdings_dates: [], holdings: "", debts: "", costs: {}, research: {} },
  };
}

const text = (page, sel) => page.$eval(sel, (n) => n.textContent);
const texts = (page, sel) => page.$$eval(sel, (ns) => ns.map((n) => n.textContent));
function asksOf(vault) {
  const dir = join(vault, "Notes/money/asks");
  return existsSync(dir) ? readdirSync(dir).sort().map((name) => ({ name, text: readFileSync(join(dir, name), "utf8") })) : [];
}
async function openMoneyScreen(page, name, ready) {
  await page.click(`#screens-nav button[data-screen="${name}"]`);
  return until("the " + name + " screen", () => page.$(ready), 20000);
}

async function householdEdition(browser) {
  const app = await openApp(browser, { program: editionProgram("Pennyrook") });
  const { page, vault } = app;
  try {
    cpSync(fixture, join(vault, "Notes/money"), { recursive: true });
    await until("the money screens in the row", () => page.$("body[data-money=ready]"), 20000);
    const nav = await texts(page, "#screens-nav button");
    check(nav.includes("Money") && nav.includes("What you own") && nav.includes("Bills"), "the money screens join the row: " + nav.join(", "));
    await stub(page, { money_home: homeReply({ en: true }), money_demo_open: { ok: true } });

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
    // No round may work as the person before they accepted it: the daemon
    // says so, the page shows its words and the ask can be sent again.
    const refusal = await until("the round's answer", async () =>
      (await page.$("#notice:not([hidden])")) && (await text(page, "#notice")));
    check(refusal.startsWith("Not started: ") && !(await page.$eval('[data-ask="inside|ISK|Global Index"]', (b) => b.disabled)),
          "the daemon's own reason is shown and the ask can be sent again: " + refusal);
    // A round that takes the ask: its button gives way to the answer word.
    await stub(page, { money_research: null });
    await page.click('[data-ask="cost|ISK|Global Index"]');
    await until("the answer word", () => page.$("[data-fund='Global Index'] .money-asked"));
    check(await text(page, "[data-fund='Global Index'] .money-asked") === "Asked. Pennyrook looks it up next.", "an ask taken shows the answer word");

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
    check(JSON.stringify(await texts(page, "[data-group=Groceries] .money-row .money-amount")) === '["−42.20","−42.50"]' &&
          await text(page, "[data-row=r2] .money-row-name") === "MKT 2231" &&
          await text(page, "[data-commitment=Streaming] .money-amount") === "€12.99 a month" &&
          JSON.stringify(await texts(page, ".money-due .money-bill-name")) === '["Broadband","Electricity"]',
          "ledger rows, regular payments and bills due soon");
    const axis = await page.$$eval("#money-chart svg text", (ns) => ns.map((n) => n.textContent));
    check(axis.some((t) => t === "€1,500"), "the chart writes its amounts in the person's number style: " + axis.join(" "));
    await shot(page, "money-home-en");

    // An ask about the money, in the person's words.
    await page.fill("#money-home .money-say", "Why was the bank fee so high in March?");
    await page.click("#money-home .money-talk .primary");
    const said = await until("the ask's note", () => asksOf(vault).find((a) => a.text.includes("Why was the bank fee so high in March?")), 20000);
    check(/^verb: "?said"?$/m.test(said.text) && /^period: 2025-03$/m.test(said.text), "the ask about the money under asks/: " + said.name);

    // The made-up household opens in its own window, and its banner leads back.
    await page.click("[data-demo-open]");
    await until("the made-up household asked for", async () => (await calls(page)).some((c) => c[0] === "money_demo_open"));
    await stub(page, { money_home: homeReply({ en: true, demo: { title: "You are looking at the Lindqvists, a made-up household", fixture_note: null } }) });
    await openMoneyScreen(page, "holdings", "#money-holdings .money-demo");
    check(await text(page, ".money-demo-title") === "You are looking at the Lindqvists, a made-up household", "the made-up household's banner");
    await shot(page, "money-demo-banner");
    await page.click(".money-demo .primary");
    await until("the refusal of a window that is not the made-up household", async () =>
      (await text(page, "#notice")) === "money_demo_leave: this window is not the made-up household");
    check(true, "leaving is the made-up household's own: this window stays the person's");

    // Swedish: the vault's language wins; the commands answer in it.
    const configPath = join(vault, ".tallyfern/config.json");
    const config = JSON.parse(readFileSync(configPath, "utf8"));
    writeFileSync(configPath, JSON.stringify({ ...config, locale: "sv" }, null, 2));
    await stub(page, { money_home: homeReply({ en: false }) });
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
    const svAxis = await page.$$eval("#money-chart svg text", (ns) => ns.map((n) => n.textContent));
    check(svAxis.some((t) => t === `1${NB}500${NB}€`), "the chart in the Swedish number style: " + svAxis.join(" "));
    await shot(page, "money-home-sv");

    const troubles = await app.troubles();
    check(troubles.length === 0, "no page error and no security-policy violation: " + troubles.join("; "));
  } finally {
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
