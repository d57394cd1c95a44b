// The small helpers every page script uses, declared once for the whole
// page: the build puts this file at the head of the first page script
// (firstscreen.js), so the scripts after it find these names as they are.
// Only what is the same for every script lives here; a screen's own
// variant stays in its script.
"use strict";

function byId(id) { return document.getElementById(id); }
/** Does nothing, whatever it is handed. @type {(...ignored: any[]) => void} */
function noop() {}
// A text field of an answer, or "" when it is anything else.
function str(v) { return typeof v === "string" ? v : ""; }
/**
 * A list field of an answer, or [] when it is anything else: to the
 * checker, a list of the records the field holds.
 * @template T
 * @param {T[]} v
 * @returns {T[]}
 */
function list(v) { return Array.isArray(v) ? v : []; }
/**
 * A record field of an answer, or null when it is anything else: to the
 * checker, the record the field holds.
 * @template T
 * @param {T} v
 * @returns {T}
 */
function obj(v) { return v && typeof v === "object" && !Array.isArray(v) ? v : null; }
// Whether the page is in the program's own window rather than a browser's
// tab it was served to: the window's shell carries its calls, and tells
// the page of what moves it on the screen ("window:moved": the window
// moved or resized, its focus, its scale or its monitor changed), which a
// browser never tells.
function inOwnWindow() { return !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.fennick); }
function thisMonth() { return new Date().toISOString().slice(0, 7); }

// The direction of a text's first strong letter ("rtl", "ltr", or "" for a
// text of digits and signs only); runs already isolated are passed over, as
// the browser's own reading of dir="auto" passes them over.
var RTL_LETTER = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]/;
var STRONG_LETTER = /[A-Za-z\u00c0-\u02af\u0370-\u058f\u0590-\u08ff\u0900-\u1fff\u3040-\u9fff\uac00-\ud7af\ufb1d-\ufdff\ufe70-\ufeff]/;
function unisolated(text) { return String(text).replace(/[\u2066-\u2068][^\u2069]*\u2069/g, ""); }
function textDir(text) {
  var first = unisolated(text).match(STRONG_LETTER);
  return first ? (RTL_LETTER.test(first[0]) ? "rtl" : "ltr") : "";
}
// The direction most of a text's letters run in.
function mostDir(text) {
  var t = unisolated(text);
  var all = (t.match(new RegExp(STRONG_LETTER.source, "g")) || []).length;
  var rtl = (t.match(new RegExp(RTL_LETTER.source, "g")) || []).length;
  return !all ? "" : 2 * rtl > all ? "rtl" : "ltr";
}
function pageDir() { return typeof pageWords === "object" && pageWords.dir === "rtl" ? "rtl" : "ltr"; }
// Whether `text` holds a letter that runs against the page's direction
// (a Latin name in an Arabic page, a Hebrew title in a Swedish one).
function runsAgainst(text) {
  var t = String(text);
  return pageDir() === "rtl" ? /[A-Za-z\u00c0-\u024f\u0370-\u052f\u3040-\u9fff\uac00-\ud7af]/.test(t) : RTL_LETTER.test(t);
}
// A value set into a sentence of the page's language (a name, a path, a
// rule, a file's name), held apart from the sentence's own direction so that
// its punctuation stays on its own side: the plain-text form of <bdi>.
function isolate(value) {
  var t = String(value);
  // A value that carries its own direction marks (a file named with a
  // right-to-left override, as names are spoofed) is held apart whatever
  // its letters, so that the mark ends with it and never turns the rest of
  // the sentence around; a closing mark it holds with nothing of its own to
  // close would close the hold early, and is left out, and an opening one it
  // leaves open is closed before the hold ends.
  if (/[\u202a-\u202e\u2066-\u2069]/.test(t)) {
    var open = 0;
    t = t.replace(/[\u2066-\u2069]/g, function (mark) {
      if (mark !== "\u2069") { ++open; return mark; }
      if (!open) return "";
      --open;
      return mark;
    });
    t += "\u2069".repeat(open);
    return heldWhole(t) ? t : "\u2068" + t + "\u2069";
  }
  return t && runsAgainst(t) ? "\u2068" + t + "\u2069" : t;
}
// Whether a text with balanced marks is one hold from its first character
// to its last (a value isolated already).
function heldWhole(t) {
  if (!/^[\u2066-\u2068]/.test(t)) return false;
  var depth = 0;
  for (var i = 0; i < t.length; i++) {
    var c = t.charAt(i);
    if (c >= "\u2066" && c <= "\u2068") ++depth;
    else if (c === "\u2069" && --depth === 0) return i === t.length - 1;
  }
  return false;
}
// An element with its class and its text (none for undefined or null).
// Text that starts and mostly runs in the other direction than the page's (a
// person's note title, a round's question, a system's error) runs by its own
// letters; a sentence of the page's language that only opens with a name
// keeps the page's. A field the person types into follows what is typed.
function el(tag, cls, text) {
  var node = document.createElement(tag);
  if (cls) node.className = cls;
  if (tag === "input" || tag === "textarea") node.dir = "auto";
  if (text !== undefined && text !== null) {
    node.textContent = String(text);
    var dir = textDir(node.textContent);
    if (dir && dir !== pageDir() && mostDir(node.textContent) === dir) node.dir = "auto";
  }
  return node;
}
// A failure in place of what a screen would draw: its text in a line of
// the screen's own class ("placeholder" unless given).
function failed(host, error, cls) {
  host.textContent = "";
  host.appendChild(el("p", cls || "placeholder", String(error)));
}

// The one registry of what the page draws, whichever script draws it and
// whenever it loads: a screen of the row (`label` names its text in the
// table; the shell puts a button for it in the screens row, see
// Page.addScreen), or a part another screen draws in (a first-run step,
// the hold-to-record button, the round permissions' list, the start of the
// money screens), named "<family>/<part>" and without a label. A later
// entry under a name replaces the earlier one; `open(host, page, args)`
// draws it and may give back what to do when the person leaves it.
// `place` marks the first run's own two screens, drawn at once (they ask
// for their words themselves): "first-run" for its setup screen, which the
// window is told is showing, and "first-screen" for the first screen,
// which draws in a place of its own instead of the screen host.
/** @typedef {"first-run" | "first-screen" | null} ScreenPlace */
/** @type {Record<string, { label: TextKey | null, open: Function, place: ScreenPlace }>} */
var pageScreens = {};
var onScreenAdded = null;
/**
 * @param {string} name
 * @param {TextKey | null} label
 * @param {Function} open
 * @param {ScreenPlace} [place]
 */
function addScreen(name, label, open, place) {
  name = String(name);
  pageScreens[name] = { label: label == null ? null : label, open: open, place: place || null };
  if (typeof onScreenAdded === "function") onScreenAdded(name);
}
// A family's screens join the row once `answered` (the family's command,
// which a build of another edition refuses) says the edition serves them:
// the function it gives adds each screen offered to it then, in the order
// offered, and none when the answer is a refusal or false.
/** @param {Promise<any>} answered */
function screensWhen(answered) {
  var serves = Promise.resolve(answered).then(function (yes) { return yes !== false; }, function () { return false; });
  /**
   * @param {string} name
   * @param {TextKey | null} label
   * @param {Function} open
   */
  return function (name, label, open) {
    serves.then(function (yes) { if (yes) addScreen(name, label, open); });
  };
}
function screenOf(name) {
  var entry = pageScreens[String(name)];
  return entry && typeof entry.open === "function" ? entry.open : null;
}
// A screen drawn anew while the person is on it (on a timer, or as the
// daemon tells of changes) keeps the focus where the person had it: the
// control that had it (reached with the keyboard, or a choice being made)
// is found again in the new drawing of `root` by its kind, name and words,
// so that nobody is thrown back to the top of the page.
function focusKey(node) {
  return [node.tagName, node.id, node.name || "", node.getAttribute("data-check") || "", (node.textContent || "").trim()].join("\u0000");
}
function redrawKeepingFocus(root, draw) {
  var now = document.activeElement;
  var was = null;
  if (now && now !== document.body && root.contains(now)) {
    var key = focusKey(now);
    var same = Array.prototype.filter.call(root.querySelectorAll(now.tagName), function (n) { return focusKey(n) === key; });
    was = { key: key, tag: now.tagName, nth: same.indexOf(now) };
  }
  var drawn = draw();
  if (!was || (document.activeElement && document.activeElement !== document.body)) return drawn;
  var again = Array.prototype.filter.call(root.querySelectorAll(was.tag), function (n) { return focusKey(n) === was.key; });
  var node = again[was.nth] || again[0];
  if (node && !node.disabled) node.focus({ preventScroll: true });
  return drawn;
}
function button(label, cls, onClick) {
  var b = el("button", cls || "quiet", label);
  b.type = "button";
  b.addEventListener("click", onClick);
  return b;
}
// A button whose command runs once at a time: from the press until `run`'s
// answer (a promise, or nothing) it is disabled and marked busy, so that a
// second press while the first is in flight (a held Enter, a double click)
// never does the thing twice. `run` tells the answer itself: a refusal
// through the page's `call` is shown as a notice.
/** @param {string} label @param {string | null} cls @param {() => any} run */
function onceButton(label, cls, run) {
  var b = button(label, cls, function () {
    if (b.disabled) return;
    b.disabled = true;
    b.setAttribute("aria-busy", "true");
    Promise.resolve().then(run).then(noop, noop).then(function () {
      b.disabled = false;
      b.removeAttribute("aria-busy");
    });
  });
  return b;
}
// A one-line field whose Enter presses the button beside it, as a person
// expects (a button that is disabled or busy takes no press). An Enter that
// ends the composing of a word (an input method's) is the method's own.
/** @param {HTMLInputElement} field @param {HTMLButtonElement} b */
function enterPresses(field, b) {
  field.addEventListener("keydown", function (e) {
    if (e.key !== "Enter" || e.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    b.click();
  });
}
// A screen's title and the line under it.
function heading(title, sub) {
  var head = el("header", "screen-head");
  head.appendChild(el("h1", null, title));
  if (sub) head.appendChild(el("p", "lede", sub));
  return head;
}

// Panels drawn from an answer's records, and their controls.
// A panel's record: its words as lines, its lists as rows, its nested
// records as panels of their own (a few levels deep at most).
var PANEL_SKIP = { svg: 1, path: 1, file: 1, slug: 1, slugs: 1, key: 1, owner_key: 1, kind: 1, heading: 1, horizon: 1, side: 1, state: 1 };
function drawRecord(into, value, depth) {
  if (value === null || value === undefined || depth > 3) return;
  if (typeof value === "string" || typeof value === "number") { into.appendChild(el("span", "r-text", value)); return; }
  if (typeof value === "boolean") return;
  if (Array.isArray(value)) {
    // A list of bare keys (events, sectors) is for the code, not the person.
    if (value.length && value.every(function (x) { return typeof x === "string" && /^[a-z0-9_]+$/.test(x); })) return;
    var ul = el("ul", "panel-rows");
    // A long list folds away under its count.
    if (value.length > 8) {
      var fold = el("details", "panel-fold");
      fold.appendChild(el("summary", null, value.length + " …"));
      fold.appendChild(ul);
      into.appendChild(fold);
      into = fold;
    }
    value.forEach(function (item) {
      var li = el("li");
      if (item && typeof item === "object" && !Array.isArray(item) && item.on === true) li.className = "on";
      drawRecord(li, item, depth + 1);
      if (li.childNodes.length) ul.appendChild(li);
    });
    if (ul.childNodes.length && ul.parentNode !== into) into.appendChild(ul);
    return;
  }
  if (typeof value.bar === "number") {
    var bar = el("span", "r-bar");
    bar.appendChild(el("span")).style.width = Math.round(Math.max(0, Math.min(1, value.bar)) * 100) + "%";
    into.appendChild(bar);
  }
  // Its name first, then the rest in the order the answer gives.
  var FIRST = { label: 1, name: 1, title: 1 };
  Object.keys(value).sort(function (a, b) { return (FIRST[b] || 0) - (FIRST[a] || 0); }).forEach(function (k) {
    if (PANEL_SKIP[k]) return;
    var v = value[k];
    if (typeof v === "string" && v) into.appendChild(el("span", "r-" + k, v));
    else if (typeof v === "number" && /count|n$/.test(k)) into.appendChild(el("span", "r-" + k, v));
    else if (v && typeof v === "object") {
      var sub = el("div", "r-group r-" + k);
      drawRecord(sub, v, depth + 1);
      if (sub.childNodes.length) into.appendChild(sub);
    }
  });
}
function drawPanel(name, p) {
  var box = el("section", "panel");
  box.setAttribute("data-panel", name);
  if (p && typeof p === "object" && !Array.isArray(p) && typeof p.heading === "string") box.appendChild(el("h3", null, p.heading));
  drawRecord(box, p, 0);
  return box.childNodes.length ? box : null;
}
function panelBox(name, title) {
  var box = el("section", "panel");
  box.setAttribute("data-panel", name);
  if (title) box.appendChild(el("h3", null, title));
  return box;
}
function chipRow(chips, onPick) {
  var row = el("div", "chips");
  (Array.isArray(chips) ? chips : []).forEach(function (c) {
    var b = button(str(c.label), "chip-button" + (c.on ? " on" : ""), function () { onPick(c.key === undefined ? null : c.key); });
    b.setAttribute("aria-pressed", c.on ? "true" : "false");
    if (c.key !== null && c.key !== undefined) b.setAttribute("data-key", String(c.key));
    row.appendChild(b);
  });
  return row;
}
function tickBox(name, box, onChange) {
  var label = el("label", "tick");
  var input = el("input");
  input.type = "checkbox";
  input.name = name;
  input.checked = !!(box && box.on);
  input.addEventListener("change", function () { onChange(input.checked); });
  label.appendChild(input);
  label.appendChild(document.createTextNode(" " + str(box && box.label)));
  return label;
}
// Text to the clipboard: the older copy command where the newer one is
// refused (a page served over plain http, a window that withholds it).
// Resolves whether it landed.
/** @param {string} text @returns {Promise<boolean>} */
function copyText(text) {
  function byCommand() {
    var area = el("textarea", "copy-source");
    area.value = text;
    document.body.appendChild(area);
    area.select();
    var ok = false;
    try { ok = document.execCommand("copy"); } catch (e) { ok = false; }
    area.remove();
    return ok;
  }
  if (!navigator.clipboard || !navigator.clipboard.writeText) return Promise.resolve(byCommand());
  return navigator.clipboard.writeText(text).then(function () { return true; }, byCommand);
}
// What is typed in a tab row's field and not added yet, by the field's
// class: the row is drawn again with its screen (on each change it is told
// of, and on each opening), and the words stay until they are added.
var tabRowWords = {};
// A row of tabs ({label, key, on, pick}; the key under `attr`) ending in
// a field and a button that adds one with the field's words (`add.go`,
// whose promise fails when nothing was added).
function tabRow(cls, attr, tabs, add) {
  var row = el("nav", "map-tabs" + (cls ? " " + cls : ""));
  tabs.forEach(function (t) {
    row.appendChild(button(t.label, "tab" + (t.on ? " on" : ""), t.pick)).setAttribute(attr, t.key);
  });
  var field = el("input", "answer-line " + add.field);
  field.placeholder = add.placeholder;
  field.value = tabRowWords[add.field] || "";
  field.addEventListener("input", function () { tabRowWords[add.field] = field.value; });
  row.appendChild(field);
  // The words go once they are added: a refusal (a name taken already)
  // leaves them in the field to be mended.
  var go = row.appendChild(onceButton(add.label, "quiet " + add.button, function () {
    var words = field.value;
    if (!words.trim()) return;
    return Promise.resolve(add.go(words)).then(function () {
      if (tabRowWords[add.field] === words) tabRowWords[add.field] = "";
      if (field.value === words) field.value = "";
    });
  }));
  enterPresses(field, go);
  return row;
}

// ---- the person's words ------------------------------------------------
// Every word the page shows comes from the application's message table
// through `tx`, in the person's language; the table's English text stands in
// only for a key that language lacks. `setWords` takes the table from the
// `shell_words` answer (its `_groups`, `_locale` and `_dir`), sets the
// document's language and direction, and fills every element marked with
// `data-tx` (its text), `data-tx-label` (aria-label), `data-tx-title` or
// `data-tx-placeholder`. A reference is "group.key".
var pageWords = { locale: "en", language: "en", dir: "ltr", groups: null };
// The plural category of a count in a language: the table's own rules.
function pluralCategory(language, n) {
  n = Math.abs(Math.trunc(Number(n) || 0));
  var m10 = n % 10, m100 = n % 100;
  switch (language) {
    case "ja": case "zh": case "ko": case "id": case "vi": return "other";
    case "ar":
      if (n === 0) return "zero";
      if (n === 1) return "one";
      if (n === 2) return "two";
      if (m100 >= 3 && m100 <= 10) return "few";
      return m100 >= 11 ? "many" : "other";
    case "ru": case "uk":
      if (m10 === 1 && m100 !== 11) return "one";
      return m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14) ? "few" : "many";
    case "pl":
      if (n === 1) return "one";
      return m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14) ? "few" : "many";
    case "cs": return n === 1 ? "one" : n >= 2 && n <= 4 ? "few" : "other";
    case "he": return n === 1 ? "one" : n === 2 ? "two" : "other";
    case "fr": case "pt": return n <= 1 ? "one" : "other";
    default: return n === 1 ? "one" : "other";
  }
}
// A number in the person's locale ("1 234", "١٢"); `options` as Intl's.
function txNumber(n, options) {
  try { return new Intl.NumberFormat(pageWords.locale, options).format(n); } catch (e) { return String(n); }
}
// A size of disk room in the person's units and locale: whole bytes below a
// kilobyte, else kB, MB, GB or TB (powers of 1000) with one decimal below
// ten ("4,1 kB", "17 MB"). `round` is Math.ceil for the room needed and
// Math.floor for the room free, so the sentence never reads as if what is
// free were enough ("needs 17 MB, and 16.7 MB is free").
/** @param {number | string} bytes @param {(n: number) => number} round @returns {string} */
function roomWords(bytes, round) {
  var n = Math.max(0, Number(bytes) || 0);
  if (n < 1000) return txNumber(n, { style: "unit", unit: "byte", unitDisplay: "long" });
  var units = ["kilobyte", "megabyte", "gigabyte", "terabyte"];
  for (var i = 0, unit = 1000; i < units.length; i++, unit *= 1000) {
    var tenths = n < 10 * unit;
    var steps = round(n / (tenths ? unit / 10 : unit));
    if (!tenths && steps >= 1000 && i + 1 < units.length) continue;
    return txNumber(tenths ? steps / 10 : steps, { style: "unit", unit: units[i], maximumFractionDigits: 1 });
  }
  return String(n);
}
// The bytes of a size as the daemon writes it in English ("4.1 kB",
// "17 MB", "999 bytes"); NaN for any other text.
/** @param {string} text @returns {number} */
function roomBytes(text) {
  var m = /^(\d+(?:\.\d+)?) (bytes?|kB|MB|GB|TB)$/.exec(String(text));
  if (!m) return NaN;
  var scale = { byte: 1, bytes: 1, kB: 1e3, MB: 1e6, GB: 1e9, TB: 1e12 }[m[2]];
  return Math.round(Number(m[1]) * scale);
}
// The text of `ref` with its placeholders filled from `args` in one pass
// (a value is never read again). With a numeric `count` and plural forms
// in the table, the form of that count is taken. Numbers are written in the
// person's locale. A reference made at run time goes through `txKey`.
/**
 * @param {TextKey} ref
 * @param {Record<string, any>} [args]
 * @returns {string}
 */
function tx(ref, args) {
  ref = /** @type {TextKey} */ (String(ref));
  var dot = ref.indexOf(".");
  var texts = pageWords.groups && pageWords.groups[ref.slice(0, dot)];
  if (!texts) return "";
  var key = ref.slice(dot + 1);
  var text = texts[key];
  if (args && typeof args.count === "number" && typeof texts[key + "_other"] === "string") {
    text = texts[key + "_" + pluralCategory(pageWords.language, args.count)];
    if (typeof text !== "string") text = texts[key + "_other"];
  }
  if (typeof text !== "string") return "\u27e6" + ref + "\u27e7";
  if (!args) return text;
  // A value that ends in a stop (a date such as "1 мар. 2025 г.") closes
  // the sentence: the text's own stop after it is left out.
  return text.replace(/\{([a-z_0-9]+)\}(\.?)/g, function (whole, name, stop) {
    if (!Object.prototype.hasOwnProperty.call(args, name)) return whole;
    var v = args[name];
    if (typeof v === "number") return txNumber(v) + stop;
    return isolate(v) + (stop && /\.$/.test(String(v)) ? "" : stop);
  });
}
// A reference completed at run time ("shell.answer_outcome_" and an
// answer's word): its group is checked, the rest is the table's to answer
// (`tx` draws a key it lacks marked; `txHas` asks first).
/**
 * @param {TextGroup} group
 * @param {string} rest
 * @returns {TextKey}
 */
function txKey(group, rest) {
  return /** @type {TextKey} */ (group + "." + rest);
}
// Whether the table holds `ref` (for a key made from an answer's value).
/**
 * @param {string} ref
 * @returns {ref is TextKey}
 */
function txHas(ref) {
  ref = String(ref);
  var dot = ref.indexOf(".");
  var texts = pageWords.groups && pageWords.groups[ref.slice(0, dot)];
  return !!texts && typeof texts[ref.slice(dot + 1)] === "string";
}
// "51 seconds ago", "in 3 days": `n` of a `unit` ("second" … "year")
// away from now, negative for the past, in the person's locale.
function txRelative(n, unit) {
  try {
    return new Intl.RelativeTimeFormat(pageWords.locale, { numeric: "auto" }).format(n, unit);
  } catch (e) { return ""; }
}
// An age on show that goes on ticking: `draw(secs)` draws it now and again
// as it grows, every second in its first minute and at most once a minute
// after that, for as long as `node` is in the page (one that never joins it
// is let go after a while). `since` is the moment it counts from, in ms.
//
// Only an age in sight (or within a screen's height of it) is drawn: a list
// of thousands of cards would otherwise ask for thousands of ages every
// minute that nobody sees. One out of sight is drawn as it comes near. The
// ages inside a box marked `data-age-sight` (a group of a long list's
// rows) are in sight with their box: the watch then follows the boxes, not
// every age, and whoever moves ages into or out of such a box tells
// agesRegrouped.
var agesOnShow = [];
var agesTimer = null;
var agesTicks = 0;
var agesInSight = null;
var agesSeen = new Set();  // the entries in sight, the only ones a tick draws
var ageOfNode = new WeakMap();
var agesToPlace = [];  // entries made since the last look at where they are
var ageBoxes = new Set();  // the boxes watched
var ageBoxesNear = new Set();
// Whether an age may have left the page since the last let-go: an element
// was removed somewhere (a node leaves the page only so), or an age is not
// yet seen in it. A list of tens of thousands of ages is then walked only
// after such a change, not every few seconds while nothing changes; an age
// drawn anew replaces text only, which moves no element out.
var agesMayHaveLeft = false;
var agesUnseen = 0;
var agesRemovals = null;
function seeAgeRemovals(records) {
  for (var r = 0; r < records.length && !agesMayHaveLeft; r++) {
    var gone = records[r].removedNodes;
    for (var n = 0; n < gone.length; n++) {
      if (gone[n].nodeType === 1) { agesMayHaveLeft = true; break; }
    }
  }
}
function watchAgeRemovals() {
  if (agesRemovals !== null || typeof MutationObserver !== "function") return;
  agesRemovals = new MutationObserver(seeAgeRemovals);
  agesRemovals.observe(document, { childList: true, subtree: true });
}
function watchAgesInSight() {
  if (agesInSight !== null || typeof IntersectionObserver !== "function") return agesInSight;
  agesInSight = new IntersectionObserver(function (seen) {
    var now = Date.now();
    seen.forEach(function (change) {
      if (ageBoxes.has(change.target)) return seeAgeBox(change.target, change.isIntersecting, now);
      var entry = ageOfNode.get(change.target);
      if (!entry) return;
      if (!change.isIntersecting) { agesSeen.delete(entry); return; }
      seeAge(entry, now);
    });
  }, { rootMargin: "100% 0px" });
  return agesInSight;
}
function seeAge(entry, now) {
  agesSeen.add(entry);
  if (now >= entry.due - 50) drawAge(entry, now);
}
function seeAgeBox(box, near, now) {
  if (near) ageBoxesNear.add(box); else ageBoxesNear.delete(box);
  Array.prototype.forEach.call(box.querySelectorAll("[data-ticks]"), function (node) {
    var entry = ageOfNode.get(node);
    if (!entry) return;
    if (near) seeAge(entry, now); else agesSeen.delete(entry);
  });
}
function watchAgeBox(box) {
  if (ageBoxes.has(box)) return false;
  ageBoxes.add(box);
  agesInSight.observe(box);  // its first report says whether it is near
  return true;
}
// Ages came into `box` (a `data-age-sight` box) or left it.
function agesRegrouped(box) {
  if (!watchAgesInSight() || watchAgeBox(box)) return;
  seeAgeBox(box, ageBoxesNear.has(box), Date.now());
}
// Where each age made since the last look stands, once it is placed: in a
// box, watched with it; else watched itself.
function placeAges() {
  var now = Date.now(), placed = agesToPlace;
  agesToPlace = [];
  placed.forEach(function (entry) {
    if (ageOfNode.get(entry.node) !== entry) return;
    var box = entry.node.isConnected && entry.node.closest ? entry.node.closest("[data-age-sight]") : null;
    if (!box) agesInSight.observe(entry.node);
    else if (!watchAgeBox(box) && ageBoxesNear.has(box)) seeAge(entry, now);
  });
}
function tickAge(node, since, draw) {
  var old = ageOfNode.get(node);
  if (old) {
    agesOnShow = agesOnShow.filter(function (entry) { return entry !== old; });
    agesSeen.delete(old);
  }
  var entry = { node: node, since: since, draw: draw, due: 0, added: Date.now(), seen: false };
  agesOnShow.push(entry);
  ++agesUnseen;
  watchAgeRemovals();
  var sight = watchAgesInSight();
  if (sight) {
    // Drawn when the watch first finds it in sight, once it is placed.
    ageOfNode.set(node, entry);
    node.setAttribute("data-ticks", "");
    if (!agesToPlace.length) Promise.resolve().then(placeAges);
    agesToPlace.push(entry);
  } else {
    agesSeen.add(entry);
    drawAge(entry, Date.now());
  }
  if (agesTimer === null) agesTimer = setInterval(tickAges, 1000);
}
function drawAge(entry, now) {
  var secs = Math.max(0, Math.floor((now - entry.since) / 1000));
  // A moment still to come (a clock ahead of this one) reads the same until
  // it comes: looked at again then, or in a minute, not every second.
  entry.due = now < entry.since ? Math.min(entry.since, now + 60000) : now + (secs < 60 ? 1000 : 60000);
  try { entry.draw(secs); } catch (e) { noop(e); }
}
// A drawing a screen takes out of the page while another screen is on
// show, to put back as it was (`parkAges(root, true)`, and `false` once it
// is back or dropped): the ages in it are not let go meanwhile, and those
// that come into sight once it is back are drawn anew, not made again.
var agesParked = new Set();
function parkAges(root, parked) {
  if (parked) agesParked.add(root);
  // (A root dropped without coming back has its ages let go at the next look.)
  else if (agesParked.delete(root)) agesMayHaveLeft = true;
  if (!parked && agesOnShow.length && agesTimer === null) agesTimer = setInterval(tickAges, 1000);
}
function agesKept(node) {
  if (node.isConnected) return true;
  var held = false;
  agesParked.forEach(function (root) { held = held || root.contains(node); });
  return held;
}
// Ages whose node left the page are let go every few ticks, all at once.
// Gives whether any age kept is in the page now (null when nothing was
// looked at).
function letGoOfAges(now) {
  if (agesRemovals !== null) seeAgeRemovals(agesRemovals.takeRecords());
  if (agesRemovals !== null && !agesMayHaveLeft && agesUnseen === 0) return null;
  agesMayHaveLeft = false;
  agesUnseen = 0;
  var inPage = false;
  ageBoxes.forEach(function (box) {
    if (agesKept(box)) return;
    ageBoxes.delete(box);
    ageBoxesNear.delete(box);
    agesInSight.unobserve(box);
  });
  agesOnShow = agesOnShow.filter(function (entry) {
    var held = agesKept(entry.node);
    if (held) entry.seen = true;
    inPage = inPage || entry.node.isConnected;
    var kept = held || (!entry.seen && now - entry.added < 10000);
    if (kept && !entry.seen) ++agesUnseen;
    if (!kept) {
      agesSeen.delete(entry);
      if (agesInSight) agesInSight.unobserve(entry.node);
      if (ageOfNode.get(entry.node) === entry) ageOfNode.delete(entry.node);
    }
    return kept;
  });
  return inPage;
}
function tickAges() {
  var now = Date.now();
  // Only ages of drawings kept out of the page: nothing ticks until one
  // comes back (or a new age is drawn).
  var parkedOnly = ++agesTicks % 5 === 0 && letGoOfAges(now) === false && agesUnseen === 0;
  agesSeen.forEach(function (entry) { if (entry.node.isConnected && now >= entry.due - 50) drawAge(entry, now); });
  if (!agesOnShow.length || parkedOnly) {
    if (!parkedOnly) letGoOfAges(now);
    clearInterval(agesTimer);
    agesTimer = null;
  }
}
// A language ("sv") or country ("FI") named in the person's language.
function txName(type, code) {
  try {
    var name = new Intl.DisplayNames([pageWords.locale], { type: type }).of(String(code));
    return name && name !== String(code) ? name : "";
  } catch (e) { return ""; }
}
function txFill(root) {
  var marks = { "data-tx": null, "data-tx-label": "aria-label", "data-tx-title": "title", "data-tx-placeholder": "placeholder" };
  Object.keys(marks).forEach(function (mark) {
    Array.prototype.forEach.call((root || document).querySelectorAll("[" + mark + "]"), function (node) {
      var text = tx(/** @type {TextKey} */ (node.getAttribute(mark)));
      if (marks[mark]) node.setAttribute(marks[mark], text); else node.textContent = text;
    });
  });
}
// A date and time as the person's language writes them (medium date,
// short time), with one formatter made for each language and kept: the
// first one made costs the page several milliseconds of the language's
// calendar data, so it is made while the page waits for nothing, before
// a screen needs it.
var dateTimeFormats = {};
function dateTimeFormat(locale) {
  var key = locale || "";
  if (!dateTimeFormats[key]) dateTimeFormats[key] = new Intl.DateTimeFormat(locale || undefined, { dateStyle: "medium", timeStyle: "short" });
  return dateTimeFormats[key];
}
function warmDateTimeFormat(locale) {
  var warm = function () { try { dateTimeFormat(locale); } catch (e) { /* made, or failed, when first used */ } };
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(warm, { timeout: 1000 });
  else setTimeout(warm, 0);
}
function setWords(answer) {
  if (!answer || typeof answer !== "object" || !answer._groups || typeof answer._groups !== "object") return false;
  pageWords.groups = answer._groups;
  pageWords.locale = str(answer._locale) || "en";
  pageWords.language = pageWords.locale.split("-")[0];
  pageWords.dir = answer._dir === "rtl" ? "rtl" : "ltr";
  document.documentElement.lang = pageWords.locale;
  document.documentElement.dir = pageWords.dir;
  txFill(document);
  warmDateTimeFormat(pageWords.locale);
  return true;
}
// The person's system languages, most preferred first, for the commands
// that answer in the stored choice of language or, before there is one,
// in the system's.
function systemLocale() {
  var langs = Array.isArray(navigator.languages) && navigator.languages.length ? navigator.languages : [navigator.language];
  return str(langs[0]) || "en";
}
