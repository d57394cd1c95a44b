// ==== spoken material ====
// What the spoken screens share: their heading and panels, a redraw on a
// timer, the GPU queue's panel (Processing and the queue), the strip of
// years (the timeline and the years) and the year chosen on it, and when
// the screens are offered. Each screen is in the file named for it.
var SpokenKit = (function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function" || !Page.el) return null;
  // The listen window is a view of its own.
  if (document.body.getAttribute("data-view") === "listen" || /\/listen\.html$/.test(location.pathname)) return null;
  function head(title, sub) {
    var h = el("header", "sp-head");
    h.appendChild(el("h1", null, title));
    if (sub) h.appendChild(el("p", "sp-lede", sub)).dir = "auto";
    return h;
  }
  function panel(title, cls) {
    var box = el("section", "sp-panel" + (cls ? " " + cls : ""));
    if (title) box.appendChild(el("h2", "sp-panel-title", title));
    return box;
  }
  // A screen that redraws from its command while it is open.
  function every(ms, again) {
    var timer = setInterval(again, ms);
    return function () { clearInterval(timer); };
  }
  var kit = {
    head: head,
    panel: panel,
    every: every,
    drawGpu: drawGpu,
    drawYearStrip: drawYearStrip,
    // The copy of the Processing screen, for the queue opened after it.
    /** @type {ProcessingCopy | null} */
    processingCopy: null,
    // The year chosen on the strip, for the screen opened next.
    /** @type {number | null} */
    chosenYear: null,
    // The screens this edition serves: each is offered when its command answers.
    offerTranscribe: screensWhen(Page.invoke("tw_shell", {})),
    offerSpoken: screensWhen(Page.invoke("screen_daemon_state", {})),
  };

  // ---- Processing and the GPU queue -----------------------------------------
  // The panel is asked for every few seconds and mostly says the same: what
  // it drew from the same answer in the same words stays as it is, so that
  // an idle screen is not built, laid out and painted anew for nothing (in
  // the program's own window that was a percent of a core).
  /** @type {WeakMap<HTMLElement, {from: string, words: any}>} */
  var gpuDrawn = new WeakMap();
  /** @param {PageApi} P */
  function drawGpu(into, P, copy, full) {
    return P.invoke("screen_gpu", {}).then(/** @param {GpuScreenAnswer} g */ function (g) {
      g = g || {};
      var from = JSON.stringify([g, copy, full]), drawn = gpuDrawn.get(into);
      if (drawn && drawn.from === from && drawn.words === pageWords.groups && into.firstChild) return;
      gpuDrawn.set(into, { from: from, words: pageWords.groups });
      into.textContent = "";
      into.appendChild(el("h2", "sp-panel-title", str(copy.gpu_title)));
      if (g.ok === false) {
        into.appendChild(el("p", "sp-empty", str(copy.gpu_not_running)));
        // Why, in the person's words where the page knows the failure.
        if (g.why) into.appendChild(el("p", "sp-note", P.errorText(g.why)));
        return;
      }
      if (g.queue_label) into.appendChild(el("p", "sp-queue-label", g.queue_label));
      var now = el("div", "sp-gpu-now");
      // The screen's own labels are fixed in English: drawn in capitals,
      // they take English capitals in any page (no dotted "İ" in Turkish).
      now.appendChild(el("span", "sp-eyebrow", str(copy.now_processing))).lang = "en";
      now.appendChild(el("strong", "sp-gpu-current", str(g.current_name) || "—"));
      into.appendChild(now);
      var queued = Array.isArray(g.queue_items) ? g.queue_items : [];
      into.appendChild(el("h3", "sp-sub", str(copy.up_next))).lang = "en";
      var ul = el("ol", "sp-gpu-list");
      ul.id = "sp-gpu-queue";
      queued.slice(0, full ? 20 : 5).forEach(function (item) {
        var li = el("li");
        li.appendChild(el("span", "sp-gpu-name", item.name));
        li.appendChild(el("span", "sp-gpu-wait", item.wait));
        ul.appendChild(li);
      });
      into.appendChild(ul);
      if (g.more) into.appendChild(el("p", "sp-note sp-gpu-more", g.more));
      var recent = Array.isArray(g.recent) ? g.recent : [];
      if (recent.length) {
        into.appendChild(el("h3", "sp-sub", str(copy.recently))).lang = "en";
        var rl = el("ul", "sp-gpu-list recent");
        recent.slice(0, full ? 20 : 5).forEach(function (item) { rl.appendChild(el("li", null, item.name)); });
        into.appendChild(rl);
      }
    }, function (error) {
      gpuDrawn.delete(into);
      into.textContent = "";
      into.appendChild(el("p", "sp-failure", String(error)));
    });
  }

  // ---- Years and the timeline --------------------------------------------------
  /** @param {PageApi} P */
  function drawYearStrip(into, P, onPick) {
    return P.invoke("screen_years", {}).then(/** @param {YearStripReply} y */ function (y) {
      y = y || {};
      var copy = y.copy || {};
      var strip = el("nav", "sp-years");
      strip.id = "sp-years";
      strip.setAttribute("aria-label", str(copy.strip_help) || tx("shell.tab_years"));
      strip.title = str(copy.strip_help);
      var years = Array.isArray(y.years) ? y.years : [];
      var max = years.reduce(function (m, x) { return Math.max(m, x.count || 0); }, 0);
      function mark() {
        Array.prototype.forEach.call(strip.querySelectorAll("button[data-year]"), function (b) {
          b.classList.toggle("on", b.getAttribute("data-year") === String(kit.chosenYear === null ? "all" : kit.chosenYear));
        });
      }
      function pick(year) {
        kit.chosenYear = year;
        mark();
        if (onPick) onPick(year);
      }
      var all = button(str(copy.all) || tx("shell.spoken_all"), "sp-year all", function () { pick(null); });
      all.setAttribute("data-year", "all");
      all.title = str(copy.all_help);
      strip.appendChild(all);
      years.forEach(function (x) {
        var b = button("", "sp-year", function () { pick(x.year); });
        b.setAttribute("data-year", String(x.year));
        b.title = str(x.help);
        var bar = el("span", "sp-year-bar");
        bar.style.height = Math.max(3, Math.round(24 * (x.count || 0) / (max || 1))) + "px";
        b.appendChild(bar);
        b.appendChild(el("span", "sp-year-label", x.year));
        strip.appendChild(b);
      });
      var playing = null;
      var play = button("▶", "quiet sp-play", function () {
        if (playing) {
          clearInterval(playing);
          playing = null;
          play.textContent = "▶";
          play.title = str(copy.play_help);
          return;
        }
        play.textContent = "❚❚";
        play.title = str(copy.pause_help);
        var step = function () {
          P.invoke("screen_year_next", { years: years.map(function (x) { return x.year; }), current: kit.chosenYear }).then(function (next) {
            if (typeof next !== "number") { clearInterval(playing); playing = null; play.textContent = "▶"; return; }
            pick(next);
          }, noop);
        };
        step();
        playing = setInterval(step, typeof copy.play_step_ms === "number" ? copy.play_step_ms : 1200);
      });
      play.title = str(copy.play_help);
      if (years.length > 1) strip.appendChild(play);
      into.appendChild(strip);
      mark();
      return { copy: copy, years: years, stop: function () { if (playing) clearInterval(playing); } };
    });
  }
  return kit;
})();
