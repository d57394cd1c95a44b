// The page's calls and the keys they read of their replies, checked by
// TypeScript's checker: the commands' declarations (types/replies.d.ts,
// written from the command rows and the records' descriptors) type `invoke`
// and `call` per command, so tsc --checkJs (tsconfig.json) fails on a name no
// command has, an argument its record does not have or of another type, and
// a key read that the reply's record does not have. Every call the scripts
// make by a command's name goes through the typed call, and no function
// that holds a reply holds it as `any`. Before that, the check runs on copies
// with a key renamed on each side, a command misnamed and arguments
// misspelt, a text reference misspelt, a vault state no vault can be in,
// and fails unless tsc finds each one.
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
const where = (node) => {
  const file = node.getSourceFile();
  return `${file.fileName.slice(ui.length + 1)}:${file.getLineAndCharacterOfPosition(node.getStart()).line + 1}`;
};

// The calls of the page's scripts by a command's name, and the functions
// that hold their replies: a call whose signature is not the typed one
// (types/page_globals.d.ts, `Invoke`), or a reply held as `any`, is a
// problem. A holder is the first parameter of a function handed to `then`
// of a promise that a typed call made.
function untypedCalls() {
  const program = ts.createProgram({ rootNames: config.fileNames, options: config.options });
  const checker = program.getTypeChecker();
  const commands = checker.resolveName("Commands", undefined, ts.SymbolFlags.Type, false);
  const names = new Set(checker.getPropertiesOfType(checker.getDeclaredTypeOfSymbol(commands)).map((p) => p.name));
  const typed = (call) => {
    const declaration = checker.getResolvedSignature(call)?.declaration;
    return !!declaration && ts.isInterfaceDeclaration(declaration.parent) && declaration.parent.name.text === "Invoke";
  };
  const madeByTypedCall = (node) => {
    let found = false;
    const visit = (n) => {
      if (ts.isCallExpression(n) && typed(n)) found = true;
      if (!found && !ts.isFunctionLike(n)) ts.forEachChild(n, visit);
    };
    visit(node);
    return found;
  };
  const out = { calls: 0, holders: 0, texts: 0, problems: [] };
  for (const file of program.getSourceFiles()) {
    if (!resolve(file.fileName).startsWith(resolve(ui, "page") + "/")) continue;
    const visit = (n) => {
      if (ts.isCallExpression(n)) {
        const first = n.arguments[0];
        // A text's reference typed `any` is one the checker cannot judge.
        if (ts.isIdentifier(n.expression) && n.expression.text === "tx" && first) {
          out.texts++;
          if (checker.getTypeAtLocation(first).flags & ts.TypeFlags.Any) {
            out.problems.push(`${where(first)}: the text reference ${first.getText()} is typed any`);
          }
        }
        if (typed(n)) out.calls++;
        else if (first && ts.isStringLiteral(first) && names.has(first.text) && /(^|\.)(invoke|call)$/.test(n.expression.getText())) {
          out.problems.push(`${where(n)}: ${n.expression.getText()}("${first.text}") is not the typed call`);
        }
        const callback = n.arguments[0];
        if (ts.isPropertyAccessExpression(n.expression) && n.expression.name.text === "then" && callback &&
            (ts.isFunctionExpression(callback) || ts.isArrowFunction(callback)) && callback.parameters.length &&
            madeByTypedCall(n.expression.expression)) {
          out.holders++;
          const holder = callback.parameters[0];
          if (checker.getTypeAtLocation(holder).flags & ts.TypeFlags.Any) {
            out.problems.push(`${where(holder)}: the reply ${holder.getText()} is held as any`);
          }
        }
      }
      ts.forEachChild(n, visit);
    };
    visit(file);
  }
  return out;
}

// Renamed in a script: the read as written, and as misspelled.
const scriptRenames = [
  ["page/app/map.js", "m.quiet_since", "m.quiet_sinse"],
  ["page/app/books.js", "s.back", "s.backward"],
  ["page/money.js", "bill.warning", "bill.warnings"],
  // Replies read through Promise.all, kept under a name a closure reads,
  // read two keys down, handed to a function, answered through a function
  // that returns the call, and kept beside the daemon's own keys.
  ["page/app/life.js", "copy.show_all_years", "copy.show_every_year"],
  ["page/app/transcribe.js", "rowWords.accepted", "rowWords.accept"],
  ["page/app/timeline.js", "model.copy.nothing_loaded", "model.copy.nothing_shown"],
  ["page/money.js", "h.holdings.home_line", "h.holdings.home_lines"],
  ["page/money.js", "c.last_seen", "c.seen_last"],
  ["page/firstrun.js", "st.stalled", "st.stalls"],
  ["page/app/areas.js", "c.suggested_actions", "c.suggestions"],
  ["page/app/areas.js", "a.run_here", "a.run_there"],
];
// Misspelt in a call, each with the checker's words for it: a key read of
// a reply, a command's name, an argument's key and an argument's type.
const callMistakes = [
  ["page/app/books.js", "str(r.reason)", "str(r.reasn)", "Property 'reasn' does not exist on type 'FavourAskAnswer'"],
  ["page/app/life.js", 'Page.invoke("qm_reading"', 'Page.invoke("qm_readings"', `'"qm_readings"' is not assignable to parameter of type 'keyof Commands'`],
  ["page/app/transcribe.js", '{ secs: secs }', "{ seconds: secs }", "'seconds' does not exist in type '{ secs: number; }'"],
  ["page/money.js", 'page.call("money_start", { handover: false })', 'page.call("money_start", { handover: "no" })', "Type 'string' is not assignable to type 'boolean'"],
  // A member of the page's shared object that no script puts there.
  ["page/app/inbox.js", "Page.daemonReturns === returns", "Page.daemonReturn === returns", "Property 'daemonReturn' does not exist on type 'PageApi'"],
];
// Text references misspelt, each with the checker's words for it: a
// literal key the table lacks, a reference put together at run time outside
// `txKey`, and a group the table has not.
const textMistakes = [
  ["page/firstscreen.js", '"shell.start_state_gone"', '"shell.start_state_gon"', "'\"shell.start_state_gon\"' is not assignable to type 'TextKey'"],
  ["page/app/books.js", 'tx("shell.books_periods")', 'tx("shell.books_" + "periods")', "'string' is not assignable to parameter of type 'TextKey'"],
  ["page/app/inbox.js", 'txKey("shell", "answer_outcome_"', 'txKey("shel", "answer_outcome_"', "'\"shel\"' is not assignable to parameter of type 'keyof TextGroups'"],
  // A screen's label, as the README's how-to tells a newcomer to add one.
  ["page/app/inbox.js", 'Page.addScreen("inbox", "shell.tab_questions"', 'Page.addScreen("inbox", "shell.tab_questins"', "'\"shell.tab_questins\"' is not assignable to parameter of type 'TextKey'"],
];
// Vault states no vault can be in, each with the checker's words for it: a
// state a switch of the folder's words has a case for, one the state words
// are kept under, and one a screen compares the folder's state with.
const stateMistakes = [
  ["page/firstscreen.js", 'case "read_only":', 'case "readonly":', "Type '\"readonly\"' is not comparable to type 'VaultState'"],
  ["page/firstscreen.js", 'gone: "shell.start_state_gone"', 'gon: "shell.start_state_gone"', "'gon' does not exist in type 'Record<VaultState, TextKey>'"],
  ["page/app/shell.js", 'stateOf(facts) !== "ready"', 'stateOf(facts) !== "readied"', "the types 'VaultState' and '\"readied\"' have no overlap"],
];
// Renamed in a record: its name and key.
const recordRenames = [
  ["MapHomeReply", "quiet_since"], ["BooksView", "window_title"], ["StageReply", "more_not_named_text"],
  ["MoneyRowView", "bank_text"], ["LifeHomeCopy", "show_all_years"], ["HistoryWords", "accepted"],
  ["TimelineCopy", "nothing_loaded"], ["MoneyHoldings", "home_line"], ["MoneyRecurring", "commitment"],
  ["VoiceStallReply", "stalled"], ["ReportLineReply", "trailer"], ["AreaCardReply", "suggested_answers"],
  ["DaemonBanner", "reveal_log"], ["AreaCardReply", "tap_only"], ["AreasScreenAnswer", "still_tabs"],
  ["InboxList", "runs"],
];

let failed = false;
const asIs = problems();
for (const p of asIs) console.error(p);
if (asIs.length) failed = true;
const calls = untypedCalls();
for (const p of calls.problems) console.error(p);
if (calls.problems.length) failed = true;

// Each call, text and state mistake in a copy of its own: each must be
// found where it is, in the checker's words.
for (const [file, from, to, said] of [...callMistakes, ...textMistakes, ...stateMistakes]) {
  const text = read(file);
  if (!text.includes(from)) throw new Error(`the self-check's ${from} is not in ${file}`);
  const found = problems(new Map([[resolve(ui, file), text.replace(from, to)]]));
  if (!found.some((p) => p.startsWith(`${file}:`) && p.includes(said))) {
    console.error(`self-check failed: ${to} in ${file} was not found (${found.join("; ") || "no problems"})`);
    failed = true;
  }
}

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
console.log(`reply types: the page checks clean (${calls.calls} typed calls, ${calls.holders} replies held, none as any; ` +
            `${calls.texts} text references, none as any), and tsc finds each of ` +
            `${scriptRenames.length + recordRenames.length} keys renamed, a record misnamed, ${callMistakes.length} calls ` +
            `misspelt, ${textMistakes.length} text references misspelt and ${stateMistakes.length} unknown vault states`);
