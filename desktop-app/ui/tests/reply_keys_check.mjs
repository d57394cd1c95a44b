// The page's scripts read only keys their replies have. The keys of
// each reply record come from the program that prints them from the
// records' descriptors (testing/reply_keys.cpp); the keys a script reads are the
// `name.key` reads on the names that hold a reply: a function's parameters
// or a call's answer (the table below: also an item of `Promise.all`'s
// answer, and the answer of a function that returns the call), a name such
// a reply is kept under (`model = m || {}`, read by any closure of the
// function that declares it), and from those, what a key holds (`var x =
// reply.key`, `reply.key.forEach(function (x) ...`, `reply.key.inner`, a
// function of the script called with `reply.key`). A read key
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
// for a place that holds none; `after`: the first function after a text, for
// one with no name), a name a function keeps one under (`vars`), or the
// answer of the first `.then(function (x)` after a command's name.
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
    { fn: "drawOutcome", params: ["EngineChangeVerdict"] },
  ],
  // The areas' tick list (screen_kit/screen_records.h) and the areas home
  // (areas/areas_replies.h: the daemon's screen with the desktop's fields).
  "app/areas.js": [
    { fn: "drawTickList", params: ["Checklist"] },
    { command: "stage", reply: "FirstRunFacts" },
    { fn: "paintAreas", vars: { a: "AreasScreenAnswer" } },
    { fn: "paintAreasPage", params: [null, "Checklist"], vars: { a: "AreasScreenAnswer" } },
    { fn: "drawAreaCard", params: ["AreaCardReply"] },
    { command: "answer_question", reply: "AnswerReply" },
  ],
  "roundperms.js": [
    { command: "round_permissions", reply: "RoundPermissionsReply" },
    { command: "round_permission_remove", reply: "RoundPermissionRemoveAnswer" },
  ],
  // The first screens and the account (a null place: a parameter no reply holds).
  "firstrun.js": [
    { fn: "drawRail", params: ["FirstRunJourney"] },
    { fn: "drawSetupRows", params: [null, null, "SetupScreenReply"] },
    { command: "locale_step", reply: "LocaleStepReply" },
    { command: "verify_check", reply: "CheckVerdictReply" },
    { command: "engine_step", reply: "EngineStepReply" },
    { command: "clip_transcript", reply: "ClipTranscriptReply" },
    { command: "claude_sign_out", reply: "SignOutReply" },
    { command: "clip_wait_verdict", reply: "ClipWaitReply" },
    { command: "voice_model_stalled", reply: "VoiceStallReply" },
    { command: "voice_model_status", reply: "VoiceModelView" },
    { command: "first_run_report_line", reply: "ReportLineReply" },
    { fn: "drawReport", params: [null, null, "ReportLineReply"] },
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
    { after: "daemon-banner", params: [null, "DaemonBanner"] },
    { command: "stage", reply: "FirstRunFacts" },
  ],
  "app/account.js": [
    { fn: "drawAccount", then: "AccountScreenReply" },
    { fn: "signInForm", params: ["AccountWords"] },
  ],
  // The problem report sheet.
  "app/report.js": [
    { fn: "drawSheet", params: [null, "ReportSheetReply"] },
    { fn: "showPicture", params: ["ReportScreenshotReply"] },
    { fn: "drawPreview", params: [null, "ReportPreviewReply"] },
    { command: "problem_report_submit", reply: "ReportSentReply" },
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
    { command: "qm_home_copy", reply: "LifeHomeCopy" },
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
    { command: "screen_processing", reply: "ProcessingScreenReply" },
    { command: "screen_daemon_post", reply: "ProcessingPostAnswer" },
    { command: "voice_model_status", reply: "VoiceModelView" },
    // The transcribe screen's frame and row words, and the timeline.
    { command: "tw_shell", reply: "TonewellShellReply" },
    { command: "tw_row_words", reply: "HistoryWords" },
    { command: "screen_timeline", reply: "TimelineScreenReply" },
  ],
};

// The keys of the daemon's own objects, kept beside a record's fields as
// they came, that the scripts read (a record whose keys list "*" keeps
// them): any other key such a record does not have still fails.
const HANDED_ON = {
  "app/areas.js": {
    AreasScreenAnswer: ["getting_ready", "run_here", "sets", "setting_up", "still_tabs", "sub", "title"],
    AreaCardReply: ["note", "question", "slug", "tap_only"],
  },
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
const WALK = "(?:forEach|map|filter|some|every)\\(\\s*function\\s*\\(\\s*([\\w$]+)";

// The place just past the bracket that closes the one opened at `open`.
function closing(code, open) {
  const pair = { "(": ")", "[": "]", "{": "}" };
  let depth = 0;
  for (let k = open; k < code.length; k++) {
    if (code[k] in pair) depth++;
    else if (")]}".includes(code[k]) && --depth === 0) return k + 1;
  }
  return code.length;
}
// The bracket `at` stands in (the innermost one left open before it) and
// which item of that bracket's list it is; none at the top.
function enclosing(code, at) {
  let depth = 0, commas = 0;
  for (let k = at - 1; k >= 0; k--) {
    const c = code[k];
    if (")]}".includes(c)) depth++;
    else if ("([{".includes(c)) {
      if (depth === 0) return { open: k, bracket: c, item: commas };
      depth--;
    } else if (c === "," && depth === 0) commas++;
  }
  return null;
}

// What the reading of one script keeps: its blanked code, its functions,
// the names found to hold replies, and what was found.
function scriptOf(src, records, file) {
  const code = blanked(src);
  const fns = functions(code);
  // A function assigned to a name (`X.f = function`, `var f = function`) is
  // called by that name.
  for (const f of fns) {
    if (f.name) continue;
    const assigned = /([\w$.]+)\s*=\s*$/.exec(code.slice(Math.max(0, f.at - 80), f.at));
    if (assigned) f.called = assigned[1];
  }
  const problems = [];
  const reads = [];
  const bindings = [];
  const bind = (name, type, from, to, holder) => {
    const base = type.replace(/\[\]$/, "");
    if (!records[base]) problems.push(`${file}: no reply record ${base} (for ${name})`);
    else if (!bindings.some((x) => x.name === name && x.type === type && x.from === from && x.to === to))
      bindings.push({ name, type, from, to, holder });
  };
  const fnAt = (at) => fns.find((f) => f.at === at);
  const inside = (at) => fns.filter((f) => f.open < at && at < f.close).sort((a, b) => (a.close - a.open) - (b.close - b.open));
  // The answer of the `.then(function (x)` at the start of `text` (at `at`).
  const thenAt = (at, re) => {
    const t = re.exec(code.slice(at));
    if (!t) return null;
    const g = fnAt(at + t.index + t[0].lastIndexOf("function"));
    return g ? { name: t[1], fn: g } : null;
  };
  const THEN = /^\s*\.then\(\s*function\s*\(\s*([\w$]+)/;
  // Where a name assigned at `at` lives: from a `var` of it in the function
  // that declares it (the innermost around `at`), else the whole script.
  const scopeOf = (name, at) => {
    const decl = new RegExp(`\\bvar\\s+(?:[^;]*?[\\s,])?${quote(name)}\\s*(?:=|,|;)`, "g");
    const around = inside(at);
    for (const f of around) {
      decl.lastIndex = f.open;
      for (let d; (d = decl.exec(code)) && d.index < f.close;) {
        // Declared where it is given: from there on; else in the whole
        // function, whose inner functions read it at any time.
        if (inside(d.index)[0] === f) return { from: f === around[0] ? at : f.open, to: f.close };
      }
    }
    return { from: 0, to: code.length };
  };
  // A name given the value held at `read` (`x = <read> || {}`, `var x =
  // <read>`): bound in the scope that name lives in.
  const aliases = (read, type, from, to, holder) => {
    const re = new RegExp(`(?<![\\w$.])([\\w$]+)\\s*=\\s*${read}\\s*(?:\\|\\|\\s*\\{\\s*\\}\\s*)?[;,)\\n]`, "g");
    re.lastIndex = from;
    for (let m; (m = re.exec(code)) && m.index < to;) {
      if (new RegExp(`^${read}$`).test(m[1])) continue;
      const scope = scopeOf(m[1], m.index);
      bind(m[1], type, scope.from, scope.to, holder);
    }
  };
  // A function of the script called with the value at `at` (the whole
  // argument, up to `end`) as its argument: that parameter holds it.
  const handedTo = (at, end, type, holder) => {
    if (!/^\s*[,)]/.test(code.slice(end))) return;
    const e = enclosing(code, at);
    if (!e || e.bracket !== "(" || !/^\s*$/.test(code.slice(e.open + 1, at).split(",").pop())) return;
    const callee = /([\w$.]+)\s*$/.exec(code.slice(Math.max(0, e.open - 80), e.open));
    if (!callee) return;
    const f = fns.find((x) => (x.name && x.name === callee[1]) || (x.called && x.called === callee[1]));
    if (f && f.params[e.item]) bind(f.params[e.item], type, f.open, f.close, holder);
  };
  return { code, fns, problems, reads, bindings, bind, fnAt, inside, thenAt, THEN, aliases, handedTo, records, file };
}

// The names the holders give replies: parameters, kept names, and the
// answers of the commands (also through Promise.all and through a
// function that returns the call).
function bindHolders(s, holders) {
  const { code, fns, problems, bind, fnAt, inside, thenAt, THEN, aliases, file } = s;
  const src = s.src;
  holders.forEach((h, n) => {
    // A function with no name of its own: the first one after a text of
    // the script (the drawer handed to `bannerDrawer("daemon-banner", ...)`).
    if (h.after) {
      const at = src.indexOf(`"${h.after}"`);
      const f = at >= 0 && fns.find((x) => x.at > at);
      if (!f) { problems.push(`${file}: no function after "${h.after}"`); return; }
      (h.params || []).forEach((type, k) => { if (type && f.params[k]) bind(f.params[k], type, f.open, f.close, n); });
    }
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
        const call = enclosing(code, at);
        const all = call && enclosing(code, call.open);
        // One of the calls of a `Promise.all([...])`: the answer's item of
        // the same place, kept under a name.
        if (all && all.bracket === "[" && /Promise\.all\(\s*$/.test(code.slice(Math.max(0, all.open - 20), all.open))) {
          const t = thenAt(closing(code, all.open - 1 - /\s*$/.exec(code.slice(0, all.open))[0].length), /^\s*\)?\s*\.then\(\s*function\s*\(\s*([\w$]+)/);
          if (t) { aliases(`${quote(t.name)}\\[${all.item}\\]`, h.reply, t.fn.open, t.fn.close, n); found = true; }
          continue;
        }
        const t = /^[^;]*?\.then\(\s*function\s*\(\s*([\w$]+)/.exec(code.slice(at));
        if (t) {
          const g = fnAt(at + t[0].lastIndexOf("function"));
          if (g) { bind(t[1], h.reply, g.open, g.close, n); found = true; }
          continue;
        }
        // A function that answers the call (`return page.invoke("x", ...);`):
        // the answers of its callers.
        if (!/\breturn\s+[\w$.]+\($/.test(code.slice(Math.max(0, at - 60), at))) continue;
        const f = inside(at)[0];
        const name = f && (f.name || f.called);
        if (!name) continue;
        const caller = new RegExp(`(?<![\\w$.])${quote(name)}\\(`, "g");
        for (let c; (c = caller.exec(code));) {
          if (c.index === f.at || code.slice(Math.max(0, c.index - 9), c.index).endsWith("function ")) continue;
          const answer = thenAt(closing(code, c.index + c[0].length - 1), THEN);
          if (answer) { bind(answer.name, h.reply, answer.fn.open, answer.fn.close, n); found = true; }
        }
      }
      if (!found) problems.push(`${file}: no answer of ${h.command} is read`);
    }
  });
}

// Every key read on a name that holds a reply, against its record; what
// a key holds is followed in turn.
function followBindings(s, holders, handedOn) {
  const { code, fns, problems, reads, bindings, bind, fnAt, aliases, handedTo, records, file } = s;
  const counted = holders.map(() => 0);
  for (let b = 0; b < bindings.length; b++) {
    const { name, type, from, to, holder } = bindings[b];
    // Inner functions that name their own `name` are not this binding's.
    const shadowed = fns.filter((f) => f.open > from && f.close < to && f.params.includes(name));
    const own = (at) => !shadowed.some((f) => at > f.open && at < f.close);
    const read = `${quote(name)}`;
    // A list: each item it is walked with holds one of its records.
    if (type.endsWith("[]")) {
      const item = type.slice(0, -2);
      const walk = new RegExp(`(?<![\\w$.])(?:(?:list|Array\\.isArray)\\()?${read}(?:\\)|\\s*\\|\\|\\s*\\[\\]\\s*\\))?\\s*\\.${WALK}`, "g");
      walk.lastIndex = from;
      for (let w; (w = walk.exec(code)) && w.index < to;) {
        const g = own(w.index) && fnAt(w.index + w[0].lastIndexOf("function"));
        if (g) bind(w[1], item, g.open, g.close, holder);
      }
      continue;
    }
    aliases(read, type, from, to, holder);
    const re = new RegExp(`(?<![\\w$.])${read}((?:\\.[\\w$]+)+)`, "g");
    re.lastIndex = from;
    for (let m; (m = re.exec(code)) && m.index < to;) {
      if (!own(m.index)) continue;
      // Each key of a chain (`h.holdings.home_line`) read on the record the
      // key before it holds, while that is a record.
      let held = type, at = m.index + name.length, shown = name, many = false, end = at;
      for (const key of m[1].slice(1).split(".")) {
        const fields = records[held];
        counted[holder]++;
        reads.push(`${held}.${key}`);
        if (!(key in fields) && !(handedOn[held] || []).includes(key)) {
          const kept = "*" in fields ? ` (nor the daemon's keys it keeps: HANDED_ON lists those the scripts read)` : "";
          problems.push(`${file}:${lineOf(code, at)}: ${shown}.${key} reads "${key}", which ${held} does not have${kept}`);
          held = "";
          break;
        }
        end = at + 1 + key.length;
        shown += "." + key;
        const inner = (fields[key] || "").replace(/(\[\]|\{\})$/, "");
        many = inner !== (fields[key] || "");
        held = inner;
        at = end;
        if (!held || many || /^\s*\(/.test(code.slice(end))) break;
      }
      re.lastIndex = end;
      if (!held) continue;
      const value = quote(code.slice(m.index, end));
      const rest = code.slice(m.index);
      // Walked as it is, or with none for a missing list
      // (`(x.key || []).forEach`, `(Array.isArray(x.key) ? x.key : [])`).
      const each = new RegExp(`^${value}(?:\\)|\\s*\\?\\s*${value}\\s*:\\s*\\[\\]\\)|\\s*\\|\\|\\s*\\[\\]\\s*\\))?\\s*\\.${WALK}`).exec(rest);
      if (each && many) {
        const g = fnAt(m.index + each[0].lastIndexOf("function"));
        if (g) bind(each[1], held, g.open, g.close, holder);
      }
      const named = /\bvar\s+([\w$]+)\s*=\s*(?:list\(|obj\(|Array\.isArray\()?$/.exec(code.slice(Math.max(from, m.index - 40), m.index));
      if (named) bind(named[1], many ? held + "[]" : held, m.index, to, holder);
      const listed = /(?:list|Array\.isArray)\($/.test(code.slice(m.index - 16, m.index));
      if (listed && many) {
        const after = new RegExp(`^${value}\\)(?:\\s*\\?\\s*${value}\\s*:\\s*\\[\\]\\))?\\.${WALK}`).exec(rest);
        if (after) {
          const g = fnAt(m.index + after[0].lastIndexOf("function"));
          if (g) bind(after[1], held, g.open, g.close, holder);
        }
      }
      handedTo(m.index, end, many ? held + "[]" : held, holder);
    }
  }
  holders.forEach((h, n) => {
    if (counted[n] === 0) problems.push(`${file}: ${h.fn || h.command || h.after} reads no key: the check found nothing to check`);
  });
}

// The keys `code` reads that their records do not have, and how many reads
// each holder led to. `handedOn` names the keys of the daemon's own objects
// a record keeps beside its fields (as they came) that the scripts read.
export function check(src, records, holders, file, handedOn = {}) {
  const s = scriptOf(src, records, file);
  s.src = src;
  bindHolders(s, holders);
  followBindings(s, holders, handedOn);
  return { problems: s.problems, reads: s.reads };
}

const records = JSON.parse(execFileSync(program, { encoding: "utf8" }));
const scripts = Object.fromEntries(Object.keys(HOLDERS).map((f) => [f, readFileSync(join(pageDir, f), "utf8")]));

// The check on copies with a key renamed: in a script, and in a record.
function renamed(file, read, to) {
  const src = scripts[file];
  if (!src.includes(read)) throw new Error(`the self-check's read ${read} is not in ${file}`);
  return check(src.replace(read, to), records, HOLDERS[file], file, HANDED_ON[file]).problems;
}
const selfChecks = [
  ["a key renamed in the map script", renamed("app/maps.js", "m.quiet_since", "m.quiet_sinse"), "quiet_sinse"],
  ["a key renamed in the books script", renamed("app/books.js", "s.back", "s.backward"), "backward"],
  ["a key renamed in the money script", renamed("money.js", "bill.warning", "bill.warnings"), "warnings"],
  // Replies read through Promise.all, kept under a name a closure reads,
  // read two keys down, handed to a function, answered through a function
  // that returns the call, and kept beside the daemon's own keys.
  ["a key of one of Promise.all's answers", renamed("app/life.js", "copy.show_all_years", "copy.show_every_year"), "show_every_year"],
  ["a key of an answer kept outside Promise.all", renamed("app/spoken.js", "rowWords.accepted", "rowWords.accept"), "accept"],
  ["a key read in a closure", renamed("app/spoken.js", "model.copy.nothing_loaded", "model.copy.nothing_shown"), "nothing_shown"],
  ["a key two levels down", renamed("money.js", "h.holdings.home_line", "h.holdings.home_lines"), "home_lines"],
  ["a key of a list handed to a function", renamed("money.js", "c.last_seen", "c.seen_last"), "seen_last"],
  ["a key of an answer a function returns", renamed("firstrun.js", "st.stalled", "st.stalls"), "stalls"],
  ["a key of the areas' cards", renamed("app/areas.js", "c.suggested_actions", "c.suggestions"), "suggestions"],
  ["a key the areas' daemon does not send", renamed("app/areas.js", "a.run_here", "a.run_there"), "run_there"],
];
for (const [type, key, to, file] of [["MapHomeReply", "quiet_since", "quiet_from", "app/maps.js"],
                                     ["BooksView", "window_title", "title", "app/books.js"],
                                     ["StageReply", "more_not_named_text", "more_text", "app/maps.js"],
                                     ["MoneyRowView", "bank_text", "bank_words", "money.js"],
                                     ["LifeHomeCopy", "show_all_years", "show_every_year", "app/life.js"],
                                     ["HistoryWords", "accepted", "accept", "app/spoken.js"],
                                     ["TimelineCopy", "nothing_loaded", "nothing_shown", "app/spoken.js"],
                                     ["MoneyHoldings", "home_line", "line", "money.js"],
                                     ["MoneyRecurring", "commitment", "name", "money.js"],
                                     ["VoiceStallReply", "stalled", "stalls", "firstrun.js"],
                                     ["ReportLineReply", "trailer", "tail", "firstrun.js"],
                                     ["AreaCardReply", "suggested_answers", "answers", "app/areas.js"],
                                     ["DaemonBanner", "reveal_log", "show_log", "app/shell.js"]]) {
  const copy = JSON.parse(JSON.stringify(records));
  if (!(key in copy[type])) throw new Error(`the self-check's key ${type}.${key} is not in the records`);
  copy[type][to] = copy[type][key];
  delete copy[type][key];
  selfChecks.push([`${type}.${key} renamed in its record`, check(scripts[file], copy, HOLDERS[file], file, HANDED_ON[file]).problems, key]);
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
  const { problems, reads } = check(src, records, HOLDERS[file], file, HANDED_ON[file]);
  total += reads.length;
  for (const p of problems) console.error(p);
  if (problems.length) failed = true;
  console.log(`${file}: ${reads.length} key reads of ${new Set(reads.map((r) => r.split(".")[0])).size} records checked`);
  if (process.env.QM_REPLY_KEYS_LIST) console.log([...new Set(reads)].sort().join("\n"));
}
if (failed) process.exit(1);
console.log(`reply keys: ${total} reads, every key in its record`);
