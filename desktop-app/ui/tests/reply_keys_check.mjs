// The page's scripts read only keys their replies have. The keys of
// each reply record come from the program that prints them from the
// records' descriptors (testing/reply_keys.cpp); the keys a script reads are the
// `name.key` reads on the names that hold a reply: a function's parameters
// or a call's answer (the table below), and from those, what a key holds
// (`var x = reply.key`, `reply.key.forEach(function (x) ...`). A read key
// that its record does not have fails, naming the script's line. Before the
// scripts as they ship, the check runs on copies with a key renamed on each
// side, and fails unless it finds both.
//   node reply_keys_check.mjs <reply_keys program> [page folder]
// QM_REPLY_KEYS_LIST=1 also lists every record key found read.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const program = process.argv[2];
const pageDir = process.argv[3] || join(here, "..", "page");
if (!program) {
  console.error("usage: node reply_keys_check.mjs <reply_keys program> [page folder]");
  process.exit(2);
}

// Where a script holds a reply: the parameters of a function (by place; null
// for a place that holds none), a name a function keeps one under (`vars`),
// or the answer of the first `.then(function (x)` after a command's name.
const HOLDERS = {
  "app/maps.js": [
    { fn: "radarPanels", params: ["RadarPanels"] },
    { fn: "stagesPanels", params: ["StagesPanels"] },
    { fn: "boardPanels", params: ["BoardPanels"] },
    { fn: "pathsPanels", params: ["NetworkPanels"] },
    { fn: "betsPanel", params: ["BetsPanel"] },
    { fn: "progressPanel", params: ["MapHomeReply"] },
    { command: "map_view", reply: "MapViewReply" },
    { fn: "drawMapHome", then: "MapHomeReply" },
  ],
  "app/books.js": [
    { command: "books_scopes", reply: "BooksScopesReply" },
    { fn: "drawScopes", params: ["BooksScopesReply"] },
    { fn: "drawStepper", params: ["StepperReply"] },
    { fn: "paint", params: ["BooksView", "RunLivenessReply", "PeriodRailReply"] },
    { fn: "drawLiveness", params: ["BooksView", "RunLivenessReply"] },
    { fn: "drawCloseOffer", params: ["BooksView"] },
    { fn: "drawAttachments", params: ["BooksView"] },
    { fn: "drawLetter", params: ["BooksView"] },
    { fn: "drawSend", params: ["SendBlock", "BooksView"] },
    { fn: "drawPlan", params: ["DeliveryReply", "BooksView"] },
    { fn: "drawRecord", params: ["DeliveryReply"] },
    { fn: "drawAfter", params: ["BooksView"] },
    { fn: "drawNext", params: ["NextUp"] },
    { fn: "drawEmptyBooks", params: ["EmptyBooks"] },
    { fn: "drawSteer", params: ["BooksView"] },
    { fn: "drawRail", params: ["PeriodRailReply", "BooksView", "RunLivenessReply"] },
    { command: "ledger_rows", reply: "LedgerReply" },
    { fn: "drawDoor", params: ["BooksDoor"] },
    { command: "material_review", reply: "MaterialReviewReply" },
  ],
  // The money screens, and the chart the money home hands its numbers to.
  "money.js": [
    { fn: "drawHome", vars: { h: "MoneyHomeReply" } },
    { fn: "drawHoldings", vars: { h: "MoneyHomeReply" } },
    { fn: "drawBills", vars: { h: "MoneyHomeReply" } },
    { fn: "drawGroups", params: ["MoneyHomeReply"] },
    { fn: "drawTalk", params: [null, "MoneyHomeReply"] },
    { fn: "demoBanner", params: [null, "MoneyDemoBanner"] },
    { fn: "billRow", params: [null, "MoneyBillRowView"] },
    { fn: "researchButton", params: [null, "MoneyResearchAsk"] },
    { command: "money_bill", reply: "MoneyBillReply" },
    { command: "money_ask", reply: "MoneyAskKept" },
    { command: "money_research", reply: "MoneyAskKept" },
  ],
  "pk-chart.js": [
    { fn: "money", params: [null, "MoneyNumberStyle"] },
    { fn: "spendingOption", params: ["MoneyChart"] },
    { fn: "spokenForOption", params: ["MoneyChart", "MoneySpokenFor"] },
  ],
  // The question inbox's replies (inbox/inbox_replies.h).
  "app/inbox.js": [
    { fn: "drawCard", params: ["InboxCard"] },
    { fn: "drawRow", params: ["InboxCard"] },
    { fn: "drawToConfirm", params: ["WrittenAnswer"] },
    { fn: "drawGrant", params: ["GrantView"] },
    { command: "answer_question", reply: "AnswerReply" },
    { command: "send_back_question", reply: "SendBackAnswer" },
    { command: "answer_outcome", reply: "AnswerOutcomeReply" },
  ],
  // The review window's and the app's own replies (review/review_replies.h, app/app_replies.h).
  "review.js": [
    { command: "review_render", reply: "ReviewPage" },
  ],
  // The sessions screen's (sessions/sessions_replies.h, terminal/terminal_replies.h) and the app's pane link.
  "app/sessions.js": [
    { command: "pane_link", reply: "PaneLinkReply" },
    { fn: "drawSessions", params: [null, "SessionsOverviewReply"] },
    { fn: "drawRow", params: ["OverviewRow"] },
    { fn: "drawEngineBlock", params: ["EngineHealth"] },
  ],
  // The areas' tick list (screen_kit/screen_records.h).
  "app/areas.js": [
    { fn: "drawTickList", params: ["Checklist"] },
    { command: "stage", reply: "FirstRunFacts" },
  ],
  "roundperms.js": [
    { command: "round_permissions", reply: "RoundPermissionsReply" },
    { command: "round_permission_remove", reply: "RoundPermissionRemoveAnswer" },
  ],
  // The first screens and the account (a null place: a parameter no reply holds).
  "firstrun.js": [
    { fn: "drawRail", params: ["FirstRunJourney"] },
    { fn: "drawSetup", params: [null, null, "SetupScreenReply"] },
    { command: "locale_step", reply: "LocaleStepReply" },
    { command: "verify_check", reply: "CheckVerdictReply" },
    { command: "engine_step", reply: "EngineStepReply" },
    { command: "clip_transcript", reply: "ClipTranscriptReply" },
    { command: "claude_sign_out", reply: "SignOutReply" },
  ],
  "hold.js": [
    { command: "clip_transcript", reply: "ClipTranscriptReply" },
    { command: "clip_wait_verdict", reply: "ClipWaitReply" },
  ],
  "app/shell.js": [
    { fn: "showConsentCopy", params: ["ConsentBannerReply"] },
    { fn: "showFacts", params: ["FirstRunFacts"] },
    { fn: "noteDaemon", params: ["FirstRunFacts"] },
    { fn: "showCloseNotice", params: ["CloseNotice"] },
    { command: "stage", reply: "FirstRunFacts" },
  ],
  "app/account.js": [
    { fn: "drawAccount", then: "AccountScreenReply" },
    { fn: "signInForm", params: ["AccountWords"] },
  ],
  // The life and spoken screens.
  "app/life.js": [
    { command: "qm_questions", reply: "QuestionsScreenReply" },
    { command: "qm_home", reply: "LifeHomeAnswer" },
    { command: "qm_reading", reply: "ReadingReply" },
    { command: "qm_what_it_reads", reply: "WhatItReadsReply" },
    { command: "qm_knowledge", reply: "KnowledgeAnswer" },
    { command: "qm_story", reply: "StoryListReply" },
    { command: "qm_story_month", reply: "StoryMonthReply" },
    { command: "qm_life_years", reply: "LifeYearsReply" },
    { command: "qm_life_year", reply: "LifeYearReply" },
    { command: "qm_eras", reply: "EraPickerReply" },
    { command: "qm_life_book", reply: "LifeBookReply" },
    { command: "qm_in_play", reply: "InPlayReply" },
    { command: "qm_films", reply: "PageFilms" },
    { command: "qm_trails", reply: "TrailsScreenReply" },
    { command: "qm_media_folders", reply: "MediaFoldersReply" },
    { command: "qm_life_map", reply: "LifeMapReply" },
  ],
  "app/spoken.js": [
    { fn: "drawRows", params: ["HistoryReply"] },
    { fn: "drawRow", params: ["HistoryRow"] },
    { fn: "runMenu", params: ["HistoryMenuItem", "HistoryRow"] },
    { command: "screen_timeline_rows", reply: "TimelineRowsAnswer" },
    { command: "screen_years", reply: "YearStripReply" },
    { command: "screen_year_applies", reply: "YearAppliesReply" },
    // The processing screen and the scheduler's panel.
    { fn: "paint", params: ["ProcessingScreenReply"] },
    { command: "screen_gpu", reply: "GpuScreenAnswer" },
  ],
};

// The script with its comments, the insides of its strings and its regular
// expressions blanked out (same length, so places and lines stay).
function blanked(src) {
  const out = src.split("");
  const blank = (from, to) => { for (let k = from; k < to; k++) if (out[k] !== "\n") out[k] = " "; };
  let i = 0, last = "";
  while (i < src.length) {
    const c = src[i];
    if (src.startsWith("//", i)) { const e = src.indexOf("\n", i); const end = e < 0 ? src.length : e; blank(i, end); i = end; continue; }
    if (src.startsWith("/*", i)) { const end = src.indexOf("*/", i + 2) + 2; blank(i, end); i = end; continue; }
    if (c === '"' || c === "'" || c === "`") {
      let j = i + 1;
      while (j < src.length && src[j] !== c) j += src[j] === "\\" ? 2 : 1;
      blank(i + 1, j);
      i = j + 1;
      last = "x";
      continue;
    }
    if (c === "/" && (last === "" || /[(,=:[!&|?{};+\-]$/.test(last) || /\breturn$/.test(last))) {
      let j = i + 1, inClass = false;
      while (j < src.length && (inClass || src[j] !== "/")) {
        if (src[j] === "\\") j++;
        else if (src[j] === "[") inClass = true;
        else if (src[j] === "]") inClass = false;
        j++;
      }
      blank(i, j + 1);
      i = j + 1;
      last = "x";
      continue;
    }
    if (!/\s/.test(c)) last = /[\w$]/.test(c) ? (/[\w$]$/.test(last) ? last + c : c) : c;
    i++;
  }
  return out.join("");
}

// Every function of the script: its name (or ""), parameters and body.
function functions(code) {
  const out = [];
  const re = /\bfunction\s*([\w$]*)\s*\(([^)]*)\)\s*\{/g;
  for (let m; (m = re.exec(code));) {
    const open = m.index + m[0].length - 1;
    let depth = 0, close = open;
    for (let k = open; k < code.length; k++) {
      if (code[k] === "{") depth++;
      else if (code[k] === "}" && --depth === 0) { close = k; break; }
    }
    out.push({ name: m[1], params: m[2].split(",").map((p) => p.trim()).filter(Boolean), at: m.index, open, close });
  }
  return out;
}

const lineOf = (code, at) => code.slice(0, at).split("\n").length;
const quote = (s) => s.replace(/[$.]/g, "\\$&");

// The keys `code` reads that their records do not have, and how many reads
// each holder led to.
export function check(src, records, holders, file) {
  const code = blanked(src);
  const fns = functions(code);
  const problems = [];
  const reads = [];
  const bindings = [];
  const bind = (name, type, from, to, holder) => {
    if (!records[type]) problems.push(`${file}: no reply record ${type} (for ${name})`);
    else if (!bindings.some((x) => x.name === name && x.type === type && x.from === from && x.to === to))
      bindings.push({ name, type, from, to, holder });
  };
  const fnAt = (at) => fns.find((f) => f.at === at);
  holders.forEach((h, n) => {
    if (h.fn) {
      const f = fns.find((x) => x.name === h.fn);
      if (!f) { problems.push(`${file}: no function ${h.fn}`); return; }
      // A null type: that parameter holds no reply.
      (h.params || []).forEach((type, k) => { if (type && f.params[k]) bind(f.params[k], type, f.open, f.close, n); });
      Object.entries(h.vars || {}).forEach(([name, type]) => bind(name, type, f.open, f.close, n));
      if (h.then) {
        const t = /\.then\(\s*function\s*\(\s*([\w$]+)/.exec(code.slice(f.open, f.close));
        if (!t) problems.push(`${file}: ${h.fn} has no answer`);
        else { const g = fnAt(f.open + t.index + t[0].indexOf("function")); bind(t[1], h.then, g.open, g.close, n); }
      }
    }
    if (h.command) {
      let found = false;
      for (let at = src.indexOf(`"${h.command}"`); at >= 0; at = src.indexOf(`"${h.command}"`, at + 1)) {
        const t = /^[^;]*?\.then\(\s*function\s*\(\s*([\w$]+)/.exec(code.slice(at));
        if (!t) continue;
        const g = fnAt(at + t[0].lastIndexOf("function"));
        if (g) { bind(t[1], h.reply, g.open, g.close, n); found = true; }
      }
      if (!found) problems.push(`${file}: no answer of ${h.command} is read`);
    }
  });
  const counted = holders.map(() => 0);
  for (let b = 0; b < bindings.length; b++) {
    const { name, type, from, to, holder } = bindings[b];
    const fields = records[type];
    // Inner functions that name their own `name` are not this binding's.
    const shadowed = fns.filter((f) => f.open > from && f.close < to && f.params.includes(name));
    const re = new RegExp(`(?<![\\w$.])${quote(name)}\\.([\\w$]+)`, "g");
    re.lastIndex = from;
    for (let m; (m = re.exec(code)) && m.index < to;) {
      if (shadowed.some((f) => m.index > f.open && m.index < f.close)) continue;
      const key = m[1];
      counted[holder]++;
      reads.push(`${type}.${key}`);
      if (!(key in fields)) {
        problems.push(`${file}:${lineOf(code, m.index)}: ${name}.${key} reads "${key}", which ${type} does not have`);
        continue;
      }
      const held = (fields[key] || "").replace(/(\[\]|\{\})$/, "");
      const many = held !== fields[key];
      if (!held) continue;
      const rest = code.slice(m.index);
      const read = `${quote(name)}\\.${quote(key)}`;
      const each = new RegExp(`^${read}\\)?\\s*(?:\\?\\s*${read}\\s*:\\s*\\[\\]\\))?\\.(?:forEach|map|filter|some|every)\\(\\s*function\\s*\\(\\s*([\\w$]+)`).exec(rest);
      if (each && many) {
        const g = fnAt(m.index + each[0].lastIndexOf("function"));
        if (g) bind(each[1], held, g.open, g.close, holder);
      }
      const named = new RegExp(`\\bvar\\s+([\\w$]+)\\s*=\\s*(?:list\\(|obj\\(|Array\\.isArray\\()?$`)
        .exec(code.slice(Math.max(from, m.index - 40), m.index));
      if (named && !many) bind(named[1], held, m.index, to, holder);
      // A list kept under a name of its own, then walked.
      if (named && many) {
        const walk = new RegExp(`(?<![\\w$.])${quote(named[1])}\\.(?:forEach|map|filter|some|every)\\(\\s*function\\s*\\(\\s*([\\w$]+)`, "g");
        walk.lastIndex = m.index;
        for (let w; (w = walk.exec(code)) && w.index < to;) {
          const g = fnAt(w.index + w[0].lastIndexOf("function"));
          if (g) bind(w[1], held, g.open, g.close, holder);
        }
      }
      const listed = /(?:list|Array\.isArray)\($/.test(code.slice(m.index - 16, m.index));
      if (listed && many) {
        const after = new RegExp(`^${read}\\)(?:\\s*\\?\\s*${read}\\s*:\\s*\\[\\]\\))?\\.(?:forEach|map|filter|some|every)\\(\\s*function\\s*\\(\\s*([\\w$]+)`).exec(rest);
        if (after) {
          const g = fnAt(m.index + after[0].lastIndexOf("function"));
          if (g) bind(after[1], held, g.open, g.close, holder);
        }
      }
    }
  }
  holders.forEach((h, n) => {
    if (counted[n] === 0) problems.push(`${file}: ${h.fn || h.command} reads no key: the check found nothing to check`);
  });
  return { problems, reads };
}

const records = JSON.parse(execFileSync(program, { encoding: "utf8" }));
const scripts = Object.fromEntries(Object.keys(HOLDERS).map((f) => [f, readFileSync(join(pageDir, f), "utf8")]));

// The check on copies with a key renamed: in a script, and in a record.
function renamed(file, read, to) {
  const src = scripts[file];
  if (!src.includes(read)) throw new Error(`the self-check's read ${read} is not in ${file}`);
  return check(src.replace(read, to), records, HOLDERS[file], file).problems;
}
const selfChecks = [
  ["a key renamed in the map script", renamed("app/maps.js", "m.quiet_since", "m.quiet_sinse"), "quiet_sinse"],
  ["a key renamed in the books script", renamed("app/books.js", "s.back", "s.backward"), "backward"],
  ["a key renamed in the money script", renamed("money.js", "bill.warning", "bill.warnings"), "warnings"],
];
for (const [type, key, to, file] of [["MapHomeReply", "quiet_since", "quiet_from", "app/maps.js"],
                                     ["BooksView", "window_title", "title", "app/books.js"],
                                     ["StageReply", "more_not_named_text", "more_text", "app/maps.js"],
                                     ["MoneyRowView", "bank_text", "bank_words", "money.js"]]) {
  const copy = JSON.parse(JSON.stringify(records));
  if (!(key in copy[type])) throw new Error(`the self-check's key ${type}.${key} is not in the records`);
  copy[type][to] = copy[type][key];
  delete copy[type][key];
  selfChecks.push([`${type}.${key} renamed in its record`, check(scripts[file], copy, HOLDERS[file], file).problems, key]);
}
let failed = false;
for (const [what, problems, key] of selfChecks) {
  if (!problems.some((p) => p.includes(`"${key}"`))) {
    console.error(`self-check failed: ${what} was not found (${problems.join("; ") || "no problems"})`);
    failed = true;
  }
}

let total = 0;
for (const [file, src] of Object.entries(scripts)) {
  const { problems, reads } = check(src, records, HOLDERS[file], file);
  total += reads.length;
  for (const p of problems) console.error(p);
  if (problems.length) failed = true;
  console.log(`${file}: ${reads.length} key reads of ${new Set(reads.map((r) => r.split(".")[0])).size} records checked`);
  if (process.env.QM_REPLY_KEYS_LIST) console.log([...new Set(reads)].sort().join("\n"));
}
if (failed) process.exit(1);
console.log(`reply keys: ${total} reads, every key in its record`);
