// The life archive's screens and the review screen in a real browser, on the
// Quillmoor program against its real daemon and a small vault written for
// the test: dated photos, a video, a voice memo, people and a place, a month
// story, a studio's film, and an agent's draft with a picture, a sound, a
// script and references out of the vault. Screenshots of every screen are
// kept under $SHOTS (life-*.png).
import { execFileSync } from "node:child_process";
import { symlinkSync, readdirSync } from "node:fs";
import { openApp, editionProgram, runPageTest, check, until, shot, pageQuiet, chooseLanguage, englishOnScreen,
         readFileSync, writeFileSync, mkdirSync, existsSync, join } from "./harness.mjs";

function write(path, text) {
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, text);
}
function ffmpeg(args) {
  execFileSync("ffmpeg", ["-v", "error", "-y", ...args], { stdio: ["ignore", "ignore", "inherit"] });
}
function note(fields, body = "") {
  return "---\n" + Object.entries(fields).map(([k, v]) => `${k}: ${v}`).join("\n") + "\n---\n" + body;
}

// The vault's material. 1,000 undated-looking photos of 2022 make the
// counts long enough to show their thousands separator.
function writeFixture(vault) {
  const reg = join(vault, "Registry", "me");
  const media = join(vault, "Media");
  mkdirSync(join(media, "2024", "03"), { recursive: true });
  ffmpeg(["-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", join(media, "2024", "03", "beach.jpg")]);
  ffmpeg(["-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v", "1", join(media, "2024", "03", "scan.bmp")]);
  write(join(reg, "photos", "beach.md"), note({ status: "done", photo_uuid: "P-beach", source_file: "2024/03/beach.jpg",
    captured_at: "2024-03-05T10:00:00Z", location_name: "Lisbon" }));
  write(join(reg, "photos", "scan.md"), note({ status: "done", photo_uuid: "P-scan", source_file: "2024/03/scan.bmp",
    captured_at: "2024-03-06T10:00:00Z" }));
  write(join(reg, "media", "clip.md"), note({ status: "done", media_type: "video", captured_at: "2024-03-10T09:00:00Z" }));
  write(join(reg, "voice", "memo.md"), note({ status: "done", audio_status: "done", captured_at: "2024-03-12T08:00:00Z" }));
  write(join(reg, "photos", "summer.md"), note({ status: "done", photo_uuid: "P-summer", captured_at: "2023-07-14T12:00:00Z" }));
  for (let n = 0; n < 1000; ++n) {
    write(join(reg, "photos", "2022", `p${n}.md`), note({ status: "done", captured_at: "2022-05-01T12:00:00Z" }));
  }
  write(join(reg, "people", "ana.md"), note({ entity_type: "person", name: "Ana Lima", slug: "ana-lima", photo_count: 2 }));
  write(join(reg, "people", "rui.md"), note({ entity_type: "person", name: "Rui Costa", slug: "rui-costa", photo_count: 1 }));
  write(join(reg, "places", "lisbon.md"), note({ entity_type: "place", name: "Lisbon", slug: "lisbon", photo_count: 2 }));
  // The month story the daemon wrote for March 2024.
  write(join(vault, "Notes", "life", "months", "2024", "03.md"),
    note({ entry: "drafted", entry_title: "\"The move to Lisbon\"", entry_written_at: "2024-04-01T10:00:00Z",
           people: "\n  - name: Ana Lima\n    role: sister" },
         "\n# March\n\nWe moved to Lisbon and walked by the sea.\n\n## From the archive\n\n- beach.jpg\n"));
  // A studio's film of the month, with its poster.
  const studio = join(media, "studios", "memories", "2024-03");
  mkdirSync(studio, { recursive: true });
  ffmpeg(["-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10", "-pix_fmt", "yuv420p", "-c:v", "libx264",
          "-movflags", "+faststart", join(studio, "march.mp4")]);
  ffmpeg(["-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v", "1", join(studio, "march.jpg")]);
  write(join(studio, "films.json"), JSON.stringify({ period: "2024-03", title: "March by the sea",
    films: [{ id: "family-cut", title: "March, for the family", audience: "family", language: "en", file: "march.mp4", poster: "march.jpg" }] }));
  // An agent's draft: a picture and a sound beside it, a script, and three
  // ways of reaching out of the vault.
  const drafts = join(vault, "Notes", "drafts");
  mkdirSync(drafts, { recursive: true });
  ffmpeg(["-f", "lavfi", "-i", "testsrc=size=120x90", "-frames:v", "1", join(drafts, "pic.png")]);
  ffmpeg(["-f", "lavfi", "-i", "sine=frequency=440:duration=1", join(drafts, "tone.wav")]);
  symlinkSync("/etc/passwd", join(drafts, "leak.png"));
  symlinkSync("/etc/passwd", join(drafts, "away.md"));
  write(join(drafts, "letter.md"), [
    "# A letter to Ana", "", "Here is the beach.", "", "![the beach](pic.png)", "", "![the sea](tone.wav)", "",
    "<script>window.top.__draftRan = 1;</script>", "",
    '<img src="x.png" onerror="window.top.__draftRan = 2">', "",
    "![passwd](/etc/passwd) ![leak](leak.png)", "",
    "[the accounts](/etc/passwd) · [away](away.md) · [the site](https://example.test/ana)", "",
  ].join("\n"));
  return { drafts };
}

const program = editionProgram("Quillmoor");
await runPageTest(async (browser) => {
  const app = await openApp(browser, { program, env: { TZ: "UTC" } });
  const { page, invoke, vault } = app;
  try {
    const { drafts } = writeFixture(vault);
    const rebuilt = await fetch(`http://127.0.0.1:${app.daemonPort}/index/rebuild`, { method: "POST" });
    check(rebuilt.ok, "the daemon rebuilds its index of the fixture");
    await until("the fixture indexed", async () => {
      const h = await invoke("qm_home", {}).catch(() => null);
      return h && h.tiles && h.tiles[0].value >= 1005 && h.tiles[4].value === 2 ? h : null;
    }, 90000);
    await until("the life screens in the row", () => page.$('#screens-nav button[data-screen="life"]'));

    // ---- home: counts per year and month ---------------------------------
    await page.click('#screens-nav button[data-screen="life"]');
    await page.waitForSelector("#life-home .life-tile");
    const tiles = await page.$$eval("#life-home .life-tile", (ts) => ts.map((t) => t.querySelector(".tile-label").textContent + "=" + t.querySelector(".tile-value").textContent));
    check(JSON.stringify(tiles) === JSON.stringify(["Total items=1,005", "Photos=1,004", "Voice memos=1", "Time log entries=0", "People=2", "Places=1"]),
          "the home's tiles count the archive, thousands grouped: " + JSON.stringify(tiles));
    const years = await page.$$eval("#life-home .life-years tr[data-year]", (rs) => rs.map((r) => Array.from(r.children, (c) => c.textContent).join("|")));
    check(JSON.stringify(years) === JSON.stringify(["2024|2|1|1|0|4", "2023|1|0|0|0|1", "2022|1,000|0|0|0|1,000"]),
          "the years, newest first, with their counts: " + JSON.stringify(years));
    await shot(page, "life-home");
    await page.click('#life-home tr[data-year="2024"] button');
    await until("the year 2024", () => page.$('#life-home[data-year="2024"] .life-months li[data-period="2024-03"] .month-holds:not(:empty)'));
    const year = await page.evaluate(() => ({
      heading: document.querySelector("#life-home .lede").textContent,
      tiles: Array.from(document.querySelectorAll("#life-home .life-tile"), (t) => t.textContent),
      months: Array.from(document.querySelectorAll("#life-home .life-months li"), (l) => l.textContent),
    }));
    check(year.heading === "Counts for 2024" && year.tiles[0] === "4Total items" && year.tiles[4] === "2Peopleall time",
          "a year's counts, people counted for all time: " + JSON.stringify(year));
    check(JSON.stringify(year.months) === JSON.stringify(["March 2024" + "3 photos and 1 voice memo"]),
          "the year's months with what each holds: " + JSON.stringify(year.months));
    await shot(page, "life-home-2024");

    // ---- knowledge: people and places -------------------------------------
    await page.click('#screens-nav button[data-screen="knowledge"]');
    await page.waitForSelector('#life-knowledge[data-segment="people"] .life-row');
    const people = await page.$$eval("#life-knowledge .row-name", (ns) => ns.map((n) => n.textContent));
    check(people.includes("Ana Lima") && people.includes("Rui Costa"), "knowledge lists the fixture's people: " + JSON.stringify(people));
    await shot(page, "life-knowledge-people");
    await page.click('#life-knowledge .life-tabs button[data-segment="places"]');
    await page.waitForSelector('#life-knowledge[data-segment="places"] .life-row');
    const places = await page.$$eval("#life-knowledge .row-name", (ns) => ns.map((n) => n.textContent));
    check(JSON.stringify(places) === '["Lisbon"]', "knowledge lists the fixture's places: " + JSON.stringify(places));
    await shot(page, "life-knowledge-places");

    // ---- a story month: its pieces, a clue, the person's correction ------
    await page.click('#screens-nav button[data-screen="story"]');
    await page.waitForSelector('#life-story[data-period="2024-03"] .story-text p');
    const month = await page.evaluate(() => ({
      title: document.querySelector("#life-story .story-month h2").textContent,
      text: document.querySelector("#life-story .story-text").textContent,
      holds: document.querySelector("#life-story .story-month .month-holds").textContent,
      people: document.querySelector("#life-story .people-line").textContent,
    }));
    check(month.title === "The move to Lisbon" && month.text === "We moved to Lisbon and walked by the sea." &&
          month.holds === "3 photos and 1 voice memo" && month.people === "Ana Lima (sister)",
          "March 2024 opens with its story, what it holds and its people: " + JSON.stringify(month));
    await until("the month's photos", () => page.$("#life-story .life-photos img"));
    await shot(page, "life-story");
    const clues = join(vault, "Notes", "life", "clues", "2024");
    await page.fill("#life-story .story-clue input", "  We took the train from Porto  ");
    await page.click("#life-story .clue-send");
    await until("the clue kept", () => page.$('#life-story .story-clue[data-sent="true"]'));
    const clueFiles = existsSync(clues) ? readdirSync(clues) : [];
    const clue = clueFiles.length === 1 ? readFileSync(join(clues, clueFiles[0]), "utf8") : "";
    check(/\nrecord: clue\n/.test(clue) && /\nabout: "?2024-03"?\n/.test(clue) && clue.trimEnd().endsWith("\nWe took the train from Porto"),
          "the clue is written by the daemon beside the year's clues: " + JSON.stringify(clueFiles) + " " + JSON.stringify(clue));
    await page.click("#life-story .story-edit summary");
    await page.fill("#life-story .story-edit textarea", "We moved to Lisbon in the rain.");
    await page.click("#life-story .story-save");
    await until("the corrected story", () => page.$eval("#life-story .story-text", (t) => t.textContent === "We moved to Lisbon in the rain.").catch(() => false));
    const saved = readFileSync(join(vault, "Notes", "life", "months", "2024", "03.md"), "utf8");
    check(/\nentry_edited: true\n/.test(saved) && saved.includes("We moved to Lisbon in the rain.") && !saved.includes("walked by the sea"),
          "the month note on disk holds the person's text, marked edited: " + JSON.stringify(saved.slice(0, 400)));

    // ---- years -------------------------------------------------------------
    await page.click('#screens-nav button[data-screen="years"]');
    await page.waitForSelector("#life-years-screen .story-month");
    await pageQuiet(page);
    await shot(page, "life-years");

    // ---- films: a film listed by the daemon plays ---------------------------
    await page.click('#screens-nav button[data-screen="films"]');
    await page.waitForSelector('#life-films[data-period="2024-03"] .film-card video');
    const film = await page.$eval("#life-films .film-card video", (v) => ({ src: v.getAttribute("src"), poster: v.getAttribute("poster") || "" }));
    check(/^\/k\/[0-9a-f]{64}\/reviewmedia\/[0-9a-f]{32}-march\.mp4$/.test(film.src) && film.poster.startsWith("data:image/jpeg;base64,"),
          "the daemon's film plays from the page's media scheme, with its poster: " + JSON.stringify({ src: film.src, poster: film.poster.slice(0, 30) }));
    await page.$eval("#life-films .film-card video", (v) => { v.muted = true; return v.play(); });
    const played = await until("the film playing", () => page.$eval("#life-films .film-card video", (v) => v.currentTime > 0.1 && v.videoWidth === 160 ? v.currentTime : 0));
    check(played > 0, "the film plays (" + played + " s)");
    await shot(page, "life-films");

    // ---- photos: a photo as an image, a bitmap through the converter --------
    await page.click('#screens-nav button[data-screen="photos"]');
    await page.waitForSelector('#life-photos-screen[data-period="2024-03"] .life-photos img');
    const shown = await page.$$eval("#life-photos-screen .life-photos img", (is) => is.map((i) => [i.src.slice(0, 23), i.naturalWidth]));
    check(JSON.stringify(shown) === JSON.stringify([["data:image/jpeg;base64,", 320], ["data:image/jpeg;base64,", 160]]),
          "the month's photo and its bitmap scan (one frame grabbed by the converter) show as images: " + JSON.stringify(shown));
    const srcs = await invoke("qm_photo_srcs", { uuids: ["P-scan", "P-summer", "nobody"] });
    check(JSON.stringify(Object.keys(srcs)) === '["P-scan"]' && srcs["P-scan"].startsWith("data:image/jpeg;base64,/9j/"),
          "a photo source of a bitmap is a JPEG frame; one without a file, or unknown, gives nothing");
    await shot(page, "life-photos");
    // A photo of the month under way shows before that month is over.
    const current = new Date().toISOString().slice(0, 7);
    const [y, m] = current.split("-");
    mkdirSync(join(vault, "Media", y, m), { recursive: true });
    ffmpeg(["-f", "lavfi", "-i", "testsrc=size=200x150", "-frames:v", "1", join(vault, "Media", y, m, "today.jpg")]);
    write(join(vault, "Registry", "me", "photos", "today.md"), note({ status: "done", photo_uuid: "P-today",
      source_file: `${y}/${m}/today.jpg`, captured_at: `${current}-01T00:00:30Z` }));
    check((await fetch(`http://127.0.0.1:${app.daemonPort}/index/rebuild`, { method: "POST" })).ok, "the daemon indexes this month's photo");
    await until("this month's photo indexed", async () => {
      const h = await invoke("qm_home", {}).catch(() => null);
      return h && h.tiles && h.tiles[0].value >= 1006;
    }, 90000);
    await page.click('#screens-nav button[data-screen="years"]');
    await page.click('#screens-nav button[data-screen="photos"]');
    await page.waitForSelector(`#life-photos-screen[data-period="${current}"] .life-photos img`);
    const row = await page.$$eval("#life-photos-screen .life-tabs button", (bs) => bs.map((b) => b.getAttribute("data-period")));
    const today = await until("this month's photo drawn", () => page.$$eval("#life-photos-screen .life-photos img", (is) =>
      is.every((i) => i.complete) ? is.map((i) => i.naturalWidth) : null));
    check(row[0] === current && row.includes("2024-03") && JSON.stringify(today) === "[200]",
          "the photo row opens on this month, with its photo, and keeps the months before: " + JSON.stringify({ row, today }));

    // ---- the rest of the archive's screens draw ----------------------------
    for (const [name, id] of [["book", "life-book"], ["people", "life-map"], ["trails", "life-trails"], ["life-questions", "life-questions"]]) {
      await page.click(`#screens-nav button[data-screen="${name}"]`);
      await page.waitForSelector("#" + id);
      await pageQuiet(page);
      if (name === "trails") {
        await page.waitForSelector("#life-trails .media-folders .primary");
        check(await page.$$eval("#life-trails .trail", (ts) => ts.length) >= 3, "trails list the daemon's trails and the media folders");
      }
      if (name === "life-questions") {
        check(await page.$$eval("#life-questions .q-card", (cs) => cs.length) >= 1, "the questions screen shows the open cards");
      }
      if (name === "people") {
        // The tabs are the life map's three views, and each one draws.
        await page.waitForSelector("#life-map .life-tabs button[data-view]");
        const views = await page.$$eval("#life-map .life-tabs button[data-view]", (bs) => bs.map((b) => b.getAttribute("data-view")));
        check(JSON.stringify(views) === '["map","network","lifelines"]', "People's tabs are the life map's views: " + views.join(","));
        for (const view of views) {
          await page.click(`#life-map .life-tabs button[data-view="${view}"]`);
          await page.waitForSelector(`#life-map .life-tabs button.on[data-view="${view}"]`);
          check(!/is not a view/.test(await page.textContent("#life-map")), "the " + view + " tab draws without a refusal");
        }
      }
      await shot(page, "life-" + name);
    }

    // ---- the archive's screens in German and in Arabic ------------------------
    // Every word the screens show is the chosen language's, the fixture's own
    // (names, the month's story, the film) left out.
    const fixture = new Set(["Ana Lima", "Rui Costa", "Lisbon", "The move to Lisbon", "We moved to Lisbon and walked by the sea.", "We moved to Lisbon in the rain.",
                             "Ana Lima (sister)", "March by the sea", "March, for the family", "recorder", "document"]);
    for (const language of ["de", "ar"]) {
      await chooseLanguage(page, language);
      const left = {};
      for (const [name, ready] of [["life", "#life-home .life-tile"], ["knowledge", '#life-knowledge[data-segment="people"] .life-row'],
                                   ["book", "#life-book .book-section"], ["story", '#life-story[data-period="2024-03"] .month-holds'],
                                   ["years", "#life-years-screen .story-month"]]) {
        await page.click(`#screens-nav button[data-screen="${name}"]`);
        await page.waitForSelector(ready);
        await pageQuiet(page);
        left[name] = await englishOnScreen(page, language, fixture, "#screen-host");
        await shot(page, `life-${name}-${language}`);
      }
      for (const [name, words] of Object.entries(left)) {
        check(!words.length, `the life screen ${name} in ${language} shows no English: ` + words.join("; "));
      }
      // The questions screen's chips, placeholders and buttons, which its
      // command answers in English, are drawn in the chosen language.
      await page.click('#screens-nav button[data-screen="life-questions"]');
      await page.waitForSelector("#life-questions .q-card");
      const drawn = await page.$$eval("#life-questions .q-card", (cs) => cs.map((c) => [
        ...Array.from(c.querySelectorAll(".chip, button"), (e) => e.textContent), c.querySelector("textarea").placeholder]));
      const english = ["a few details", "a judgement call", "needs your PC", "Send", "Answer \u2014 or hold to speak",
                       "Or answer in your own words\u2026"];
      check(drawn.length > 0 && drawn.flat().every((t) => !english.includes(t)),
            `the questions screen in ${language} draws its chips and its answer field in ${language}: ` + JSON.stringify(drawn));
      if (language === "de") {
        const tile = await page.evaluate(() => { window.Page.openScreen("life"); return null; }).then(() =>
          page.waitForSelector("#life-home .life-tile .tile-label")).then((l) => l.textContent());
        check(tile === "Einträge insgesamt", "the home's first tile is named in German: " + tile);
      }
    }
    await chooseLanguage(page, "en");

    // ---- review: a draft with a picture, a sound and a script ---------------
    const letter = join(drafts, "letter.md");
    await page.click('#screens-nav button[data-screen="review"]');
    await page.fill("#review-screen .review-open input", letter);
    await page.click("#review-screen .review-open button");
    await page.waitForSelector("#review-screen[data-drawn] iframe");
    const frame = page.frameLocator("#review-screen iframe");
    await frame.locator("article.review-body audio").waitFor();
    const drawn = await page.evaluate(() => {
      const f = document.querySelector("#review-screen iframe");
      const doc = f.contentDocument;
      return {
        sandbox: f.getAttribute("sandbox"),
        images: Array.from(doc.querySelectorAll("img"), (i) => i.getAttribute("src").slice(0, 22) + ":" + i.naturalWidth),
        audio: Array.from(doc.querySelectorAll("audio"), (a) => a.getAttribute("src")),
        scripts: doc.querySelectorAll("script").length,
        handlers: doc.querySelectorAll("[onerror],[onload]").length,
        missing: Array.from(doc.querySelectorAll(".review-missing"), (m) => m.textContent),
        text: doc.body.textContent,
        ran: window.__draftRan,
        frameGlobal: typeof f.contentWindow.__FENNICK__,
      };
    });
    check(drawn.sandbox === "allow-same-origin", "the draft is drawn in a frame that runs no script");
    check(drawn.images.length === 1 && drawn.images[0] === "data:image/png;base64,:120", "the draft's picture shows as inline data: " + JSON.stringify(drawn.images));
    check(drawn.audio.length === 1 && /^\/k\/[0-9a-f]{64}\/reviewmedia\/[0-9a-f]{32}-tone\.wav$/.test(drawn.audio[0]), "the draft's sound plays from a registered reviewmedia token: " + JSON.stringify(drawn.audio));
    check(drawn.scripts === 0 && drawn.handlers === 0 && drawn.ran === undefined && drawn.frameGlobal === "undefined",
          "the draft's script and handler never run, and the frame has no page global");
    check(!/root:/.test(drawn.text) && drawn.missing.includes("image: passwd") && drawn.missing.includes("image: leak"),
          "pictures naming /etc/passwd, directly or through a link, show nothing of it: " + JSON.stringify(drawn.missing));
    // Playing once its time moves on (or it fails), read from outside: the
    // frame runs no script, a listener of the page's own in it included.
    await page.evaluate(() => {
      const a = document.querySelector("#review-screen iframe").contentDocument.querySelector("audio");
      a.muted = true;
      a.play().catch((e) => { window.__playRefused = String(e); });
    });
    const sound = await until("the draft's sound to play", () => page.evaluate(() => {
      const a = document.querySelector("#review-screen iframe").contentDocument.querySelector("audio");
      const refused = window.__playRefused;
      return a.currentTime > 0 || a.error || refused ? { t: a.currentTime, err: (a.error && a.error.code) || refused } : null;
    }), 20000);
    check(sound.t > 0 && !sound.err, "the draft's sound plays: " + JSON.stringify(sound));
    await shot(page, "life-review");

    // The scheme serves nothing for a token it never registered, nor for
    // a guess at a path.
    const refused = [];
    const base = await page.evaluate(() => document.querySelector("base").getAttribute("href"));
    for (const u of ["reviewmedia/99-tone.wav", "reviewmedia/" + encodeURIComponent("/etc/passwd"), "reviewmedia/..%2F..%2Fetc%2Fpasswd"].map((u) => base + u)) {
      const r = await page.request.get(new URL(u, page.url()).href);
      refused.push(r.status() + ":" + (await r.body()).length);
    }
    check(refused.every((r) => /^404:0$/.test(r)), "unregistered reviewmedia URLs give nothing: " + JSON.stringify(refused));
    const images = await invoke("review_images", { path: letter, srcs: ["pic.png", "/etc/passwd", "leak.png", "../../../../etc/passwd"] });
    check(JSON.stringify(Object.keys(images)) === '["pic.png"]', "review_images reads only pictures inside the vault: " + JSON.stringify(Object.keys(images)));
    const away = await invoke("review_render", { path: join(drafts, "away.md") }).then((r) => "answered " + r.text.slice(0, 10), (e) => String(e));
    check(!away.startsWith("answered") && !away.includes("root:"), "a draft that links out of the vault is not read: " + away);

    // A link to /etc/passwd opens nothing of it: the screen says the draft is gone.
    await frame.locator('a[data-href="/etc/passwd"]').click();
    await page.waitForSelector("#review-screen .review-gone");
    const gone = await page.$eval("#review-screen", (s) => s.textContent);
    check(!/root:/.test(gone), "following a link to /etc/passwd shows nothing of it");
    // A web link goes to the person's browser through the open command, never inside the frame.
    await page.fill("#review-screen .review-open input", letter);
    await page.click("#review-screen .review-open button");
    await frame.locator('a[data-href="https://example.test/ana"]').waitFor();
    check(await frame.locator("a[href]").count() === 0, "the draft's links carry no href the frame could follow");

    const troubles = await app.troubles();
    check(troubles.length === 0, "no page error and no security-policy violation: " + JSON.stringify(troubles));
  } finally {
    await app.close();
  }
});
