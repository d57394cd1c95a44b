// The page holds no words of its own: every text it shows comes from the
// message table through `tx`. This check reads the page's sources and fails
// on a literal in English that page code puts into the document: a string
// with a capitalised word or a sentence's end, a string of three plain
// words, or any words in a place that shows them (the text of `el`, the
// label of `button`, `textContent =`, an aria-label, ...). Before the page
// as it ships, it checks itself on a copy with one planted literal.
//   node text_check.mjs [page folder]
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = process.argv[2] || join(here, "..", "page");

// What may stay as written: names, and what no person reads.
const ALLOWED = new Set([
  // Product and edition names.
  "Tallyfern", "Quillmoor", "Tonewell", "Fennick.AI", "Hearthly", "Pennyrook", "Lurewell",
  // Said when the application's page object is missing, so no table can be asked.
  "This page runs inside the Tallyfern application only: the application's page object is missing.",
  // Keys, header and error names, fonts.
  "Enter", "Escape", "Content-Type", "X-Fennick-Token", "X-Fennick-Language", "NotSupportedError", "NotAllowedError", "NotFoundError", '"IBM Plex Mono", ui-monospace, monospace',
  "ReviewMd.mount needs a container",
  // The window's fixed failure texts of a card not open, recognised by their
  // opening and never shown.
  "no open card with slug ", "no card with slug ",
  // The archive's question command's fixed English chips, placeholders and
  // button, recognised and drawn in the person's words.
  "from your accountant", "needs your PC", "a judgement call", "a few details", "something to find",
  "a bill to approve", "Answer \u2014 or hold to speak", "Or tell me to look somewhere else\u2026", "Or say why\u2026",
  "Or give me a rule instead\u2026", "Or answer in your own words\u2026", "Send",
  // The running sessions' fixed English rows and empty line, recognised and
  // drawn in the person's words.
  "A session you started", "It hasn't said which period yet", "just started", "started at an unknown time",
  "about an hour ago", "Nothing is running right now.",
]);

// The arguments of the page's helpers that are shown to the person.
const SHOWN_ARGS = {
  el: [2], make: [2], button: [0], btn: [0], once: [0], heading: [0, 1], head: [0, 1],
  notice: [0], createTextNode: [0], fact: [1, 2], panelBox: [1], line: [1], state: [1], drawIdle: [0],
};
const SHOWN_PROPS = new Set(["textContent", "innerText", "innerHTML", "placeholder", "title", "label", "alt"]);
const SHOWN_ATTRS = new Set(["aria-label", "title", "placeholder", "alt", "aria-description"]);

function wordy(text) {
  const t = text.replace(/\{[a-z_0-9]+\}/g, " ");
  if (!/[A-Za-z]{2}/.test(t)) return false;
  if (/^[#.[]/.test(t) || /\[data-/.test(t)) return false;                 // selectors
  if (/^[a-z][a-z0-9_]*(\.[a-z0-9_]+)+$/.test(t)) return false;            // "shell.tab_map"
  if (/^[a-z]+:\/\//.test(t) || /^[a-z]+\/[a-z0-9.+-]+$/.test(t)) return false; // addresses, types
  if (/^[a-z0-9_:-]+\.?$/.test(t)) return false;                          // keys, names, events
  return true;
}
function english(text) {
  const t = text.replace(/\{[a-z_0-9]+\}/g, " ");
  if (/\b[A-Z][a-z]+/.test(t) && /[a-z]{2}/.test(t)) return true;
  if (/[a-z]{2}[.!?…]\s*$/.test(t)) return true;
  return /^\s*[a-z]+(\s+[a-z']+){2,}\s*$/.test(t);
}

// The tokens of a script: strings (with their line), names and punctuation;
// comments dropped, template literals read as strings.
function tokens(src) {
  const out = [];
  let i = 0, line = 1;
  const regexAfter = new Set(["(", ",", "=", ":", "[", "!", "&&", "||", "?", "{", "}", ";", "+", "-", "===", "!==", "==",
                              "!=", "=>", "return", "typeof"]);
  while (i < src.length) {
    const c = src[i];
    if (c === "\n") { line++; i++; continue; }
    if (/\s/.test(c)) { i++; continue; }
    if (src.startsWith("//", i)) { while (i < src.length && src[i] !== "\n") i++; continue; }
    if (src.startsWith("/*", i)) {
      const end = src.indexOf("*/", i + 2);
      for (const ch of src.slice(i, end + 2)) if (ch === "\n") line++;
      i = end + 2;
      continue;
    }
    if (c === '"' || c === "'" || c === "`") {
      let j = i + 1, text = "";
      const at = line;
      while (j < src.length && src[j] !== c) {
        if (src[j] === "\\") { text += src[j + 1]; j += 2; continue; }
        if (src[j] === "\n") line++;
        text += src[j++];
      }
      out.push({ kind: "string", text, line: at });
      i = j + 1;
      continue;
    }
    if (c === "/") {
      const prev = out[out.length - 1];
      if (!prev || (prev.kind !== "string" && regexAfter.has(prev.text))) {
        let j = i + 1, inClass = false;
        while (j < src.length && (inClass || src[j] !== "/") && src[j] !== "\n") {
          if (src[j] === "\\") j++;
          else if (src[j] === "[") inClass = true;
          else if (src[j] === "]") inClass = false;
          j++;
        }
        i = j + 1;
        while (/[a-z]/.test(src[i] || "")) i++;
        out.push({ kind: "regex", text: "/re/", line });
        continue;
      }
    }
    const name = /^[A-Za-z_$][\w$]*/.exec(src.slice(i, i + 80));
    if (name) { out.push({ kind: "name", text: name[0], line }); i += name[0].length; continue; }
    const num = /^\d[\w.]*/.exec(src.slice(i, i + 40));
    if (num) { out.push({ kind: "number", text: num[0], line }); i += num[0].length; continue; }
    const op = /^(===|!==|==|!=|<=|>=|&&|\|\||=>|[-+*%<>=!&|?:;,.(){}[\]~^])/.exec(src.slice(i, i + 3));
    out.push({ kind: "punct", text: op ? op[0] : c, line });
    i += op ? op[0].length : 1;
  }
  return out;
}

// The findings of one script: [line, text, why].
export function scanScript(src) {
  const found = [];
  const toks = tokens(src);
  const calls = [];   // per open bracket: {callee, arg} (callee null for a plain bracket)
  for (let k = 0; k < toks.length; k++) {
    const t = toks[k];
    if (t.kind === "punct" && (t.text === "(" || t.text === "[" || t.text === "{")) {
      const before = toks[k - 1];
      const callee = t.text === "(" && before && before.kind === "name" ? before.text : null;
      calls.push({ callee, arg: 0 });
      continue;
    }
    if (t.kind === "punct" && (t.text === ")" || t.text === "]" || t.text === "}")) { calls.pop(); continue; }
    if (t.kind === "punct" && t.text === ",") { if (calls.length) calls[calls.length - 1].arg++; continue; }
    if (t.kind !== "string" || ALLOWED.has(t.text)) continue;
    const inner = calls[calls.length - 1];
    // What goes through the helper, and the names of commands and events.
    if (calls.some((c) => c.callee === "tx" || c.callee === "txHas")) continue;
    // A value compared with, or a key made of pieces, is no text.
    const prev = toks[k - 1], next = toks[k + 1];
    const compared = ["===", "!==", "==", "!=", "case"].includes(prev && prev.text) ||
      ["===", "!==", "==", "!="].includes(next && next.text);
    if (compared || /^[a-z0-9]*_[a-z0-9_]*$/.test(t.text) || /^\{[a-z_]+\}$/.test(t.text)) continue;
    let shown = !!(inner && inner.callee && Object.hasOwn(SHOWN_ARGS, inner.callee) && SHOWN_ARGS[inner.callee].includes(inner.arg));
    if (inner && inner.callee === "setAttribute" && inner.arg === 1) {
      const name = toks.slice(0, k).reverse().find((x) => x.kind === "string");
      if (name && SHOWN_ATTRS.has(name.text)) shown = true;
    }
    // `x.textContent = ... "words" ...` up to the end of the statement.
    for (let b = k - 1; b >= 0 && b > k - 40; b--) {
      const x = toks[b];
      if (x.kind === "punct" && (x.text === ";" || x.text === "{" || x.text === "}")) break;
      if (x.kind === "punct" && x.text === "=" && toks[b - 1] && SHOWN_PROPS.has(toks[b - 1].text) &&
          toks[b - 2] && toks[b - 2].text === ".") { shown = true; break; }
    }
    // In a place that shows it, a single word is a word too ("ready").
    const shownWord = shown && /[A-Za-z]{2}/.test(t.text) && !/^[a-z]+(\.[a-z_0-9]+)+$/.test(t.text);
    if (shownWord || (wordy(t.text) && english(t.text))) {
      found.push([t.line, t.text, shown ? "shown" : "English"]);
    }
  }
  return found;
}

export function scanHtml(src) {
  const found = [];
  const lines = src.split("\n");
  lines.forEach((l, n) => {
    const bare = l.replace(/<script[^>]*><\/script>/g, "").replace(/<title>[^<]*<\/title>/, "");
    for (const m of bare.matchAll(/>([^<>]+)</g)) {
      const text = m[1].replace(/&[a-z]+;/g, "").trim();
      if (text && /[A-Za-z]{2}/.test(text)) found.push([n + 1, text, "text"]);
    }
    for (const m of bare.matchAll(/\s(aria-label|title|placeholder|alt)="([^"]*)"/g)) {
      if (/[A-Za-z]{2}/.test(m[2])) found.push([n + 1, m[2], m[1]]);
    }
  });
  return found;
}

function pageFiles(dir) {
  const files = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) files.push(...pageFiles(p));
    else if (/\.(js|html)$/.test(name)) files.push(p);
  }
  return files.sort();
}
export function scanPage(dir, override = {}) {
  const found = [];
  for (const file of pageFiles(dir)) {
    const rel = relative(dir, file);
    const src = override[rel] !== undefined ? override[rel] : readFileSync(file, "utf8");
    const hits = file.endsWith(".html") ? scanHtml(src) : scanScript(src);
    for (const [line, text, why] of hits) found.push(rel + ":" + line + ": " + why + ": " + JSON.stringify(text));
  }
  return found;
}

// The program's fixed sentences the page recognises come from one table,
// written at build time from the program's constants (QM_FIXED_SENTENCES
// names its JSON form): a copy of one kept in a page script or a page test
// would go stale when the sentence is reworded.
function scriptFiles(dir) {
  const files = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) files.push(...scriptFiles(p));
    else if (/\.(js|mjs|html)$/.test(name)) files.push(p);
  }
  return files.sort();
}
// A sentence, and where it is long, its first and its last six words: a
// copy written in two pieces joined keeps one of them whole.
function phrasesOf(text) {
  const words = text.split(" ");
  return words.length < 12 ? [text] : [text, words.slice(0, 6).join(" "), words.slice(-6).join(" ")];
}
export function copiesOfSentences(dirs, sentences, override = {}) {
  const found = [];
  for (const dir of dirs) {
    for (const file of scriptFiles(dir)) {
      const src = override[file] !== undefined ? override[file] : readFileSync(file, "utf8");
      src.split("\n").forEach((l, n) => {
        for (const [key, text] of Object.entries(sentences))
          if (phrasesOf(text).some((phrase) => l.includes(phrase)))
            found.push(relative(join(here, ".."), file) + ":" + (n + 1) + ": " + key);
      });
    }
  }
  return found;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  // The check itself: a literal planted in a screen script is found, and
  // nothing else is.
  const screen = join("app", "map.js");
  const original = readFileSync(join(pageDir, screen), "utf8");
  const planted = original.replace('"use strict";', '"use strict";\n  host.appendChild(el("p", "hint", "Nothing to see here yet."));');
  const plantedFound = scanPage(pageDir, { [screen]: planted });
  const shipped = scanPage(pageDir);
  const plantOk = plantedFound.length === shipped.length + 1 &&
    plantedFound.some((f) => f.startsWith(screen + ":") && f.includes("Nothing to see here yet."));
  console.log((plantOk ? "ok" : "FAIL") + ": a literal planted in " + screen + " is found");
  for (const f of shipped) console.log("FAIL: English in page code: " + f);
  if (!shipped.length) console.log("ok: the page's scripts show no English of their own");
  let copiesOk = false;
  if (!process.env.QM_FIXED_SENTENCES) {
    console.log("FAIL: QM_FIXED_SENTENCES names no table of the program's fixed sentences (ctest sets it)");
  } else {
    const sentences = JSON.parse(readFileSync(process.env.QM_FIXED_SENTENCES, "utf8"));
    const dirs = [pageDir, here];
    const key = Object.keys(sentences)[0];
    const plantedCopy = original.replace('"use strict";', '"use strict";\n  var known = ' + JSON.stringify(sentences[key]) + ";");
    const copies = copiesOfSentences(dirs, sentences);
    const plantedCopies = copiesOfSentences(dirs, sentences, { [join(pageDir, screen)]: plantedCopy });
    const copyPlantOk = plantedCopies.length === copies.length + 1;
    console.log((copyPlantOk ? "ok" : "FAIL") + ": a copy of a fixed sentence planted in " + screen + " is found");
    for (const f of copies) console.log("FAIL: a copy of the program's fixed sentence " + f);
    if (!copies.length) console.log("ok: no page script or test keeps a copy of the program's fixed sentences");
    copiesOk = copyPlantOk && !copies.length;
  }
  process.exitCode = plantOk && !shipped.length && copiesOk ? 0 : 1;
}
