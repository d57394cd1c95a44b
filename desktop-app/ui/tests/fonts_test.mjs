// The page's letters drawn in a face that has them: Korean, Japanese,
// Chinese, Arabic and Hebrew chosen in turn, every screen of the window and
// the listen window opened, and the browser asked (the DevTools protocol's
// CSS.getPlatformFontsForNode) which faces drew the letters of that script
// in every element that shows some. A letter no face has is drawn by a
// face without it (an empty box) and fails, and so does a Han character
// drawn in another language's glyph forms (a Japanese line in the Chinese
// face). Vietnamese shares its plain letters with the Latin faces, so there
// its own letters (ư, ơ, ầ, ứ) must be drawn in the very face that draws the
// plain letters beside them: a heading face without them would leave them
// to another face, in the middle of a word.
//   FENNICK=<program> DAEMON=<program> SHOTS=<folder> node fonts_test.mjs
import { runPageTest, openApp, check, passed, fail, until, shot, chooseLanguage, pageQuiet } from "./harness.mjs";

// Per language: the letters to look at, and the faces that may draw them.
const SCRIPTS = {
  ko: { letters: "[\\u1100-\\u11FF\\u3130-\\u318F\\uAC00-\\uD7AF]", faces: /^Noto (Sans|Serif|Sans Mono) CJK KR$/ },
  ja: { letters: "[\\u3040-\\u30FF\\u4E00-\\u9FFF]", faces: /^Noto (Sans|Serif|Sans Mono) CJK JP$/ },
  zh: { letters: "[\\u4E00-\\u9FFF]", faces: /^Noto (Sans|Serif|Sans Mono) CJK SC$/ },
  ar: { letters: "[\\u0600-\\u06FF]", faces: /^DejaVu Sans( Mono)?$/ },
  he: { letters: "[\\u0590-\\u05FF]", faces: /^DejaVu Sans( Mono)?$/ },
  vi: { letters: "[\u0103\u0111\u01A1\u01B0\u1EA0-\u1EF9]", beside: "[a-z]" },
};

// Every shown element whose own text holds letters of the script gets a
// probe: a child that holds only those letters, in the element's own face.
// With `beside`, each such element gets a second probe after the first, of
// its letters of that other kind.
async function plantProbes(page, letters, beside) {
  return page.evaluate(([letters, beside]) => {
    const script = new RegExp(letters, "g");
    const plain = beside ? new RegExp(beside, "g") : null;
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
    const seen = new Map();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || el.closest("script, style, option, select, textarea, title") || !shown(el)) continue;
      const found = n.textContent.match(script);
      if (found) seen.set(el, (seen.get(el) || "") + found.join(""));
    }
    if (plain) {
      for (const [el, text] of seen) {
        const others = el.textContent.match(plain);
        if (others) seen.set(el, [text, others.join("")]);
        else seen.delete(el);
      }
    }
    const planted = [];
    for (const [el, texts] of seen) {
      // A line cut with an ellipsis would draw the ellipsis, not the
      // letters, where the probe lengthens it past its room.
      if (getComputedStyle(el).textOverflow === "ellipsis") {
        el.setAttribute("data-font-probe-clip", "");
        el.style.textOverflow = "clip";
      }
      const line = el.textContent.trim().slice(0, 60);
      for (const text of Array.isArray(texts) ? texts : [texts]) {
        const probe = document.createElement("span");
        probe.setAttribute("data-font-probe", String(planted.length));
        probe.textContent = [...new Set(text)].join("");
        el.appendChild(probe);
        planted.push(line);
      }
    }
    return planted;
  }, [letters, beside]);
}

// The faces that drew each probe, by the browser's own account (none for a
// probe that a redraw of its element took away meanwhile).
async function probeFaces(cdp) {
  const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
  const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector: "[data-font-probe]" });
  const faces = [];
  for (const nodeId of nodeIds) {
    try {
      const { attributes } = await cdp.send("DOM.getAttributes", { nodeId });
      const index = Number(attributes[attributes.indexOf("data-font-probe") + 1]);
      const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
      faces[index] = fonts.map((f) => f.familyName);
    } catch (e) {
      if (!/Could not find node/.test(String(e))) throw e;
    }
  }
  return faces;
}

// What the screen now shows in the script, drawn in a face the language
// does not allow: one line per element.
async function wrongFaces(page, cdp, language) {
  const { letters, faces, beside } = SCRIPTS[language];
  const lines = await plantProbes(page, letters, beside);
  // Asked before its faces are loaded and the probes laid out, the browser
  // names no face for them: a page just opened (the listen window) is
  // still loading its faces.
  await page.evaluate(() => document.fonts.ready.then(() => new Promise((laid) => requestAnimationFrame(() => laid()))));
  try {
    const drawn = await probeFaces(cdp);
    if (beside) {
      // Probes in pairs: the language's own letters, then the plain ones.
      const pairs = [];
      for (let i = 0; i + 1 < lines.length; i += 2) pairs.push([lines[i], drawn[i], drawn[i + 1]]);
      return {
        count: pairs.filter(([, own]) => own && own.length).length,
        wrong: pairs.flatMap(([line, own, plain]) => {
          if (!own || !own.length || !plain || !plain.length) return [];
          const apart = own.filter((f) => !plain.includes(f));
          return apart.length ? [`"${line}": its own letters in ${own.join(", ")}, the others in ${plain.join(", ")}`] : [];
        }),
      };
    }
    return {
      count: drawn.filter((d) => d && d.length).length,
      wrong: lines.flatMap((line, i) => {
        const used = drawn[i];
        // No face at all: the element is not drawn (hidden meanwhile); a
        // letter no face has is drawn all the same, as a box of some face.
        if (!used || !used.length) return [];
        const bad = used.filter((f) => !faces.test(f));
        return bad.length ? [`"${line}" drawn in ${used.join(", ")}`] : [];
      }),
    };
  } finally {
    await page.evaluate(() => {
      document.querySelectorAll("[data-font-probe]").forEach((p) => p.remove());
      document.querySelectorAll("[data-font-probe-clip]").forEach((el) => {
        el.style.removeProperty("text-overflow");
        el.removeAttribute("data-font-probe-clip");
      });
    });
  }
}

// The headings of the screen whose last line holds two letters or fewer
// ("す。" left alone under a long line).
function loneEnds(page) {
  return page.evaluate(() => [...document.querySelectorAll("#screen-host :is(h1, h2, h3)")].flatMap((h) => {
    const text = h.firstChild;
    if (!h.getClientRects().length || !text || text.nodeType !== 3 || text.length < 3) return [];
    const top = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1); return Math.round(r.getBoundingClientRect().top); };
    const last = top(text.length - 1);
    let n = 1;
    while (n < text.length && top(text.length - 1 - n) === last) ++n;
    return n <= 2 && n < text.length ? [`"${text.textContent}" ends on a line of ${n} letters`] : [];
  }));
}

// The shown elements of the screen whose own letters of the script are
// drawn slanted: these scripts have no italic, so the browser could only
// fake one.
function slanted(page, letters) {
  return page.evaluate((letters) => {
    const script = new RegExp(letters);
    const out = new Set();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || !el.getClientRects().length || !script.test(n.textContent)) continue;
      if (getComputedStyle(el).fontStyle !== "normal") out.add(`"${el.textContent.trim().slice(0, 60)}" is slanted`);
    }
    return [...out];
  }, letters);
}

await runPageTest(async (browser) => {
  const app = await openApp(browser, { viewport: { width: 1024, height: 700 } });
  try {
    const { page } = app;
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const troubles = [];
    const languages = Object.keys(SCRIPTS);
    for (const language of languages) {
      await chooseLanguage(page, language);
      await pageQuiet(page);
      const tabs = await page.$$eval("#screens-nav button[data-screen]", (l) =>
        l.filter((b) => b.getClientRects().length).map((b) => b.getAttribute("data-screen")));
      let drawn = 0;
      for (const tab of tabs) {
        await page.evaluate((n) => window.Page.openScreen(n), tab);
        await pageQuiet(page);
        const { count, wrong } = await wrongFaces(page, cdp, language);
        drawn += count;
        for (const w of wrong) troubles.push(`${language} ${tab}: ${w}`);
        if (tab === "setup") await shot(page, `fonts-${language}-setup`);
        for (const w of await loneEnds(page)) troubles.push(`${language} ${tab}: ${w}`);
        // Vietnamese has italics of its own.
        if (!SCRIPTS[language].beside)
          for (const w of await slanted(page, SCRIPTS[language].letters)) troubles.push(`${language} ${tab}: ${w}`);
      }
      check(drawn > tabs.length, `${language}: ${drawn} lines in its own letters over ${tabs.length} screens`);
    }
    // The listen window's page, in the last language chosen.
    await page.goto(page.url().replace(/\/[^/]*$/, "/listen.html"));
    await page.evaluate(() => {
      const core = window.__FENNICK__.core, real = core.invoke;
      core.invoke = (name, args) => name === "listen_current"
        ? Promise.resolve({ id: "l-1", prompt: "?", folder: "Vault", max_secs: 60, waiting: 1 }) : real(name, args);
    });
    await page.waitForSelector("#listen-done", { timeout: 60000 }).catch(() => {});
    await pageQuiet(page);
    const language = languages.at(-1);
    const listen = await wrongFaces(page, cdp, language);
    for (const w of listen.wrong) troubles.push(`${language} listen window: ${w}`);
    check(listen.count > 0, `the listen window shows lines in ${language}`);
    for (const t of troubles) console.error("trouble: " + t);
    if (troubles.length) fail(`${troubles.length} lines drawn in a face without their letters, slanted, or headings ending on a lone letter`);
    passed("every line in Korean, Japanese, Chinese, Arabic, Hebrew and Vietnamese is drawn in a face that has its letters");
  } finally {
    await app.close();
  }
});
