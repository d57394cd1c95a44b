// The page's scripts read only keys their replies have, checked by
// TypeScript's checker: the reply records' declarations (types/replies.d.ts,
// written from their descriptors) and the JSDoc of each function that holds
// a reply name the record, and tsc --checkJs (tsconfig.json) fails on a key
// read that the record does not have. Before that, the check runs on copies
// with a key renamed on each side, and fails unless tsc finds each one.
//   node reply_types_check.mjs
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const config = ts.getParsedCommandLineOfConfigFile(join(ui, "tsconfig.json"), {}, {
  ...ts.sys,
  onUnRecoverableConfigFileDiagnostic: (d) => { throw new Error(ts.flattenDiagnosticMessageText(d.messageText, "\n")); },
});

// The checker's messages over the page, with some files read as `overlay`
// has them (path -> text). Files no overlay changes are parsed once.
const parsed = new Map();
function problems(overlay = new Map()) {
  const host = ts.createCompilerHost(config.options);
  const getSourceFile = host.getSourceFile;
  host.getSourceFile = (file, language, onError) => {
    const path = resolve(file);
    if (overlay.has(path)) return ts.createSourceFile(file, overlay.get(path), language, true);
    if (!parsed.has(path)) parsed.set(path, getSourceFile(file, language, onError));
    return parsed.get(path);
  };
  const program = ts.createProgram({ rootNames: config.fileNames, options: config.options, host });
  return ts.getPreEmitDiagnostics(program).map((d) => {
    const text = ts.flattenDiagnosticMessageText(d.messageText, " ");
    if (!d.file) return text;
    const { line } = d.file.getLineAndCharacterOfPosition(d.start);
    return `${d.file.fileName.slice(ui.length + 1)}:${line + 1}: ${text}`;
  });
}
const read = (file) => ts.sys.readFile(join(ui, file));

// Renamed in a script: the read as written, and as misspelled.
const scriptRenames = [
  ["page/app/maps.js", "m.quiet_since", "m.quiet_sinse"],
  ["page/app/books.js", "s.back", "s.backward"],
  ["page/money.js", "bill.warning", "bill.warnings"],
  // Replies read through Promise.all, kept under a name a closure reads,
  // read two keys down, handed to a function, answered through a function
  // that returns the call, and kept beside the daemon's own keys.
  ["page/app/life.js", "copy.show_all_years", "copy.show_every_year"],
  ["page/app/spoken.js", "rowWords.accepted", "rowWords.accept"],
  ["page/app/spoken.js", "model.copy.nothing_loaded", "model.copy.nothing_shown"],
  ["page/money.js", "h.holdings.home_line", "h.holdings.home_lines"],
  ["page/money.js", "c.last_seen", "c.seen_last"],
  ["page/firstrun.js", "st.stalled", "st.stalls"],
  ["page/app/areas.js", "c.suggested_actions", "c.suggestions"],
  ["page/app/areas.js", "a.run_here", "a.run_there"],
];
// Renamed in a record: its name and key.
const recordRenames = [
  ["MapHomeReply", "quiet_since"], ["BooksView", "window_title"], ["StageReply", "more_not_named_text"],
  ["MoneyRowView", "bank_text"], ["LifeHomeCopy", "show_all_years"], ["HistoryWords", "accepted"],
  ["TimelineCopy", "nothing_loaded"], ["MoneyHoldings", "home_line"], ["MoneyRecurring", "commitment"],
  ["VoiceStallReply", "stalled"], ["ReportLineReply", "trailer"], ["AreaCardReply", "suggested_answers"],
  ["DaemonBanner", "reveal_log"],
];

let failed = false;
const asIs = problems();
for (const p of asIs) console.error(p);
if (asIs.length) failed = true;

// Every script rename in one set of copies: each must be found.
const scripts = new Map();
for (const [file, from, to] of scriptRenames) {
  const path = resolve(ui, file);
  const text = scripts.get(path) ?? read(file);
  if (!text.includes(from)) throw new Error(`the self-check's read ${from} is not in ${file}`);
  scripts.set(path, text.replace(from, to));
}
// A record named in JSDoc that no reply has.
const misnamed = resolve(ui, "page/app/books.js");
if (!scripts.get(misnamed).includes("{BooksScopesReply}")) throw new Error("the self-check's record name is not in books.js");
scripts.set(misnamed, scripts.get(misnamed).replace("{BooksScopesReply}", "{BooksScopeReply}"));
const inScripts = problems(scripts);
if (!inScripts.some((p) => p.includes("Cannot find name 'BooksScopeReply'"))) {
  console.error("self-check failed: a record named in JSDoc that no reply has was not found");
  failed = true;
}
for (const [file, , to] of scriptRenames) {
  const key = to.split(".").pop();
  if (!inScripts.some((p) => p.startsWith(`${file}:`) && p.includes(`Property '${key}' does not exist`))) {
    console.error(`self-check failed: ${to} in ${file} was not found (${inScripts.join("; ") || "no problems"})`);
    failed = true;
  }
}

// Every record rename in one copy of the declarations: each read of the
// key as it was must be found.
let declarations = read("types/replies.d.ts");
for (const [type, key] of recordRenames) {
  const at = declarations.indexOf(`\ninterface ${type} {\n`);
  const end = declarations.indexOf("\n}\n", at);
  const field = declarations.indexOf(`\n  ${key}?:`, at);
  if (at < 0 || field < 0 || field > end) throw new Error(`the self-check's key ${type}.${key} is not in the records`);
  declarations = declarations.slice(0, field + 3) + key + "_renamed" + declarations.slice(field + 3 + key.length);
}
const inRecords = problems(new Map([[resolve(ui, "types/replies.d.ts"), declarations]]));
for (const [type, key] of recordRenames) {
  if (!inRecords.some((p) => p.includes(`Property '${key}' does not exist on type '${type}'`))) {
    console.error(`self-check failed: ${type}.${key} renamed in its record was not found`);
    failed = true;
  }
}

if (failed) process.exit(1);
console.log(`reply types: the page checks clean, and tsc finds each of ${scriptRenames.length + recordRenames.length} keys renamed and a record misnamed`);
