// The words of a question card (its question, note and answer) in the small
// Markdown subset the cards use: paragraphs, line breaks, "- " and "1. "
// lists, **strong**, *emphasis* or _emphasis_, `code`, and web links written
// [words](https://…) or bare. Everything is built as DOM nodes from text:
// nothing a card says is ever read as HTML, and only http(s) links become
// links (as data-href, which the page opens in the person's browser).
(function () {
  "use strict";

  var LINK = /^https?:\/\/[^\s<>"]+$/i;
  // What a bare link may not end with (the sentence's own punctuation).
  var TRAILING = /[!"',.:;?]+$/;
  // Letters and marks of the languages written without spaces (Han, kana,
  // Hangul, their punctuation and full-width forms): an address written
  // straight into such a sentence ends where they begin.
  var NOT_IN_ADDRESS = /[\s<>"\u1100-\u11ff\u2e80-\u2fff\u3000-\u9fff\ua960-\ua97f\uac00-\ud7ff\uf900-\ufaff\ufe10-\ufe1f\ufe30-\ufe4f\uff00-\uffef]/;
  var OPENS = { ")": "(", "]": "[", "}": "{" };

  // The bare address at the start of `text`: up to the first character that
  // cannot be part of it, or a closing bracket it did not open itself, less
  // the sentence's punctuation after it.
  function bareAddress(text) {
    var open = [];
    var end = 0;
    for (; end < text.length; ++end) {
      var c = text.charAt(end);
      if (NOT_IN_ADDRESS.test(c)) break;
      if (c === "(" || c === "[" || c === "{") open.push(c);
      else if (OPENS[c]) {
        if (open[open.length - 1] !== OPENS[c]) break;
        open.pop();
      }
    }
    return text.slice(0, end).replace(TRAILING, "");
  }

  function webLink(url) {
    url = String(url || "").trim();
    return LINK.test(url) ? url : null;
  }

  function link(doc, words, url) {
    var a = doc.createElement("a");
    a.className = "card-link";
    a.setAttribute("data-href", url);
    a.setAttribute("role", "link");
    a.setAttribute("tabindex", "0");
    a.title = url;
    a.textContent = words;
    return a;
  }

  // The closing mark of an opening one at `from`, on the same line, with
  // something between them.
  function closing(text, mark, from) {
    var at = text.indexOf(mark, from);
    if (at <= from) return -1;
    if (/\s/.test(text.charAt(from)) || /\s/.test(text.charAt(at - 1))) return -1;
    return at;
  }

  // One line (or one marked span of it) into `into`.
  function inline(doc, text, into) {
    var plain = "";
    function flush() {
      if (plain) into.appendChild(doc.createTextNode(plain));
      plain = "";
    }
    // The marked span from `from` to `to` (its marks `width` wide) as `tag`;
    // gives where reading goes on.
    function marked(tag, from, to, width) {
      flush();
      var node = doc.createElement(tag);
      inline(doc, text.slice(from + width, to), node);
      into.appendChild(node);
      return to + width;
    }
    var i = 0;
    while (i < text.length) {
      var c = text.charAt(i);
      if (c === "\\" && i + 1 < text.length && /[\\`*_\[\]()]/.test(text.charAt(i + 1))) {
        plain += text.charAt(i + 1);
        i += 2;
        continue;
      }
      if (c === "`") {
        var end = text.indexOf("`", i + 1);
        if (end > i + 1) {
          flush();
          var code = doc.createElement("code");
          code.textContent = text.slice(i + 1, end);
          into.appendChild(code);
          i = end + 1;
          continue;
        }
      }
      if (text.startsWith("**", i) || text.startsWith("__", i)) {
        var close = closing(text, text.substr(i, 2), i + 2);
        if (close > 0) {
          i = marked("strong", i, close, 2);
          continue;
        }
      }
      if (c === "*" || c === "_") {
        // An underscore inside a word (file_name) is a letter, not a mark.
        var wordBefore = c === "_" && i > 0 && /\w/.test(text.charAt(i - 1));
        var shut = wordBefore ? -1 : closing(text, c, i + 1);
        if (shut > 0 && !(c === "_" && /\w/.test(text.charAt(shut + 1)))) {
          i = marked("em", i, shut, 1);
          continue;
        }
      }
      if (c === "[") {
        var mid = text.indexOf("](", i + 1);
        var stop = mid < 0 ? -1 : text.indexOf(")", mid + 2);
        var target = stop < 0 ? null : webLink(text.slice(mid + 2, stop));
        if (target && mid > i + 1) {
          flush();
          into.appendChild(link(doc, text.slice(i + 1, mid), target));
          i = stop + 1;
          continue;
        }
      }
      if ((c === "h" || c === "H") && /^https?:\/\//i.test(text.slice(i, i + 8)) && (i === 0 || !/\w/.test(text.charAt(i - 1)))) {
        var url = bareAddress(text.slice(i));
        if (webLink(url) && url.length > url.indexOf("//") + 2) {
          flush();
          into.appendChild(link(doc, url, url));
          i += url.length;
          continue;
        }
      }
      plain += c;
      i += 1;
    }
    flush();
  }

  var BULLET = /^\s*[-*•]\s+(.*)$/;
  var NUMBERED = /^\s*(\d{1,3})[.)]\s+(.*)$/;

  // The whole text: blocks split at blank lines; a block is a list when every
  // line of it is an item, else a paragraph whose lines keep their breaks.
  function render(text, doc) {
    doc = doc || document;
    var out = doc.createDocumentFragment();
    var lines = String(text == null ? "" : text).replace(/\r\n?/g, "\n").split("\n");
    var block = [];
    function endBlock() {
      if (!block.length) return;
      var bullets = block.every(function (l) { return BULLET.test(l); });
      var numbers = !bullets && block.every(function (l) { return NUMBERED.test(l); });
      if (bullets || numbers) {
        var list = doc.createElement(bullets ? "ul" : "ol");
        list.className = "card-list";
        if (numbers) {
          var first = Number(NUMBERED.exec(block[0])[1]);
          if (first !== 1) list.setAttribute("start", String(first));
        }
        block.forEach(function (l) {
          var li = doc.createElement("li");
          inline(doc, bullets ? BULLET.exec(l)[1] : NUMBERED.exec(l)[2], li);
          list.appendChild(li);
        });
        out.appendChild(list);
      } else {
        var p = doc.createElement("p");
        block.forEach(function (l, n) {
          if (n) p.appendChild(doc.createElement("br"));
          inline(doc, l.trim(), p);
        });
        out.appendChild(p);
      }
      block = [];
    }
    lines.forEach(function (line) {
      if (line.trim() === "") endBlock();
      else block.push(line);
    });
    endBlock();
    return out;
  }

  // Words that hold a right-to-left letter and are drawn right to left (on
  // a right-to-left page) read so whatever opens them: a leading run of
  // Latin words, a name, an address, a path, a number or a URL is held apart
  // in its own direction (a <bdi>, or a leading code span or link given its
  // own), so that it stands first, at the right end. Elsewhere the words
  // take the direction of their first strong letter, and only a leading
  // path, URL, number or product name is held apart, as it reads left to
  // right whatever the words after it: holding a run of Latin words apart
  // there would hand the direction to the first right-to-left letter after
  // it, and turn a French question with an Arabic ending around.
  var RTL = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/;
  var PATH = /^(?:~|\.{1,2})?[\/\\]|^[A-Za-z]:\\|^[\w.-]+[\/\\][^\s]*$/;
  var LEAD_URL = /^https?:\/\/\S+$/i;
  var LEAD_NUMBER = /^[+\-\u2212]?\d[\d.,:\/\u00a0-]*$/;
  var STRONG = /[\p{L}\p{N}]/u;
  // The sentence's marks after a lead (a dash, a comma, a colon) belong to
  // the words around it, not to the lead.
  var TRAILING_MARKS = /[\s\p{P}]+$/u;
  function names(doc) {
    var brand = doc.documentElement.getAttribute("data-brand");
    return (window.CardText.names || []).concat(brand ? [brand] : []).map(function (n) { return String(n).toLowerCase(); });
  }
  function holdApart(doc, block, first, space, word) {
    var lead = doc.createElement("bdi");
    lead.setAttribute("dir", "ltr");
    lead.textContent = word;
    var rest = first.nodeValue.slice(space.length + word.length);
    block.insertBefore(doc.createTextNode(space), first);
    block.insertBefore(lead, first);
    first.nodeValue = rest;
  }
  // The run before the first right-to-left letter, cut back to a word's
  // end, without the marks after it; none when it holds no letter or digit.
  function latinLead(text) {
    var at = text.search(RTL);
    if (at <= 0) return "";
    var run = text.slice(0, at);
    var space = run.search(/\s\S*$/);
    if (space >= 0 && /\S$/.test(run)) run = run.slice(0, space);
    run = run.replace(TRAILING_MARKS, "");
    return STRONG.test(run) ? run : "";
  }
  function isolateLead(doc, block, known, dir) {
    var first = block.firstChild;
    if (!first) return;
    var rtl = dir === "rtl" && RTL.test(block.textContent);
    if (first.nodeType === 1 && (first.nodeName === "CODE" || first.nodeName === "A")) { first.setAttribute("dir", "ltr"); return; }
    if (first.nodeType !== 3) return;
    var m = /^(\s*)(\S+)/.exec(first.nodeValue);
    if (!m) return;
    if (rtl) {
      var body = first.nodeValue.slice(m[1].length);
      // A text before any right-to-left letter of the block: the whole of it.
      var run = RTL.test(body) ? latinLead(body) : body.replace(TRAILING_MARKS, "");
      if (run && STRONG.test(run)) holdApart(doc, block, first, m[1], run);
      return;
    }
    // The word without the sentence's punctuation after it.
    var word = m[2].replace(/[.,:;!?)\]]+$/, "");
    if (!word) return;
    if (!PATH.test(word) && !LEAD_URL.test(word) && !LEAD_NUMBER.test(word) && known.indexOf(word.toLowerCase()) < 0) return;
    holdApart(doc, block, first, m[1], word);
  }

  // Draws the words into `element`, replacing what it held. A round's words
  // keep their own direction inside a screen of the other, except that on a
  // right-to-left page words holding a right-to-left letter take the page's
  // direction; the app's own (`options.own`, the consent card's) run in the
  // direction of the person's language.
  function direction(doc, options, text) {
    var rtlPage = doc.documentElement.dir === "rtl";
    if (options && options.own) return rtlPage ? "rtl" : "ltr";
    return rtlPage && RTL.test(String(text == null ? "" : text)) ? "rtl" : "auto";
  }
  function draw(element, text, options) {
    var doc = element.ownerDocument;
    element.textContent = "";
    element.appendChild(render(text, doc));
    element.classList.add("card-text");
    var known = names(doc);
    var dir = direction(doc, options, text);
    Array.prototype.forEach.call(element.querySelectorAll("p, li"), function (block) {
      isolateLead(doc, block, known, dir);
      // A paragraph of left-to-right words inside right-to-left ones keeps its own.
      if (dir === "rtl" && !(options && options.own) && !RTL.test(block.textContent)) block.setAttribute("dir", "auto");
    });
    element.setAttribute("dir", dir);
    return element;
  }

  // The same words on one line as they stand, marks and all (a card's
  // summary, its folded row): the same leading part held apart and the
  // same direction as `draw` gives them.
  function line(element, text, options) {
    var doc = element.ownerDocument;
    element.textContent = String(text == null ? "" : text);
    var dir = direction(doc, options, text);
    isolateLead(doc, element, names(doc), dir);
    element.setAttribute("dir", dir);
    return element;
  }

  // The words without their marks, for a title or an accessible label.
  function plain(text) {
    var blocks = render(text).childNodes;
    return Array.prototype.map.call(blocks, function (block) {
      if (block.nodeName === "P") {
        return Array.prototype.map.call(block.childNodes, function (n) { return n.nodeName === "BR" ? "\n" : n.textContent; }).join("");
      }
      return Array.prototype.map.call(block.childNodes, function (li) { return li.textContent; }).join("\n");
    }).join("\n\n");
  }

  // `names`: the product names a block may open with, besides the page's own.
  window.CardText = { render: render, draw: draw, line: line, plain: plain, webLink: webLink, names: [] };
})();
