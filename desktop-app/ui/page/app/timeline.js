// ==== The timeline ====
// The spoken material by year and month, with its search.
(function () {
  "use strict";
  var kit = SpokenKit;
  if (!kit) return;
  var head = kit.head, drawYearStrip = kit.drawYearStrip;
  /** @param {PageApi} P */
  function drawTimeline(host, P) {
    var page = el("section", "sp-screen sp-timeline");
    page.id = "sp-timeline";
    host.appendChild(page);
    var types = [], onlyFailed = false, query = "";
    /** @type {TimelineScreenReply} */
    var model = null;
    var bandsBox = el("div", "sp-bands");
    bandsBox.id = "sp-bands";
    var results = el("div", "sp-results");
    results.id = "sp-results";
    function rowOf(r) {
      var li = el("li", "sp-item" + (r.failed ? " failed" : ""));
      li.setAttribute("data-file", str(r.file_path));
      var when = typeof r.captured_at === "number" ? new Date(r.captured_at * 1000).toISOString().slice(0, 10) : "";
      li.appendChild(el("span", "sp-item-date", when));
      // Fixed in English, in English capitals.
      if (r.type_label) li.appendChild(el("span", "sp-item-type", r.type_label)).lang = "en";
      li.appendChild(el("span", "sp-item-text", r.text));
      var place = [r.place, r.country].filter(Boolean).join(", ");
      if (place) li.appendChild(el("span", "sp-item-place", place));
      if (r.failed) li.appendChild(el("span", "sp-pill sp-pill-failed", tx("shell.spoken_failed")));
      var show = button(tx("shell.spoken_show"), "quiet sp-reveal", function () { P.call("screen_reveal", { path: str(r.file_path) }).catch(noop); });
      show.title = tx("shell.spoken_show_in_folder");
      li.appendChild(show);
      return li;
    }
    function loadRows(into, year) {
      into.textContent = "";
      into.appendChild(el("p", "sp-note", "…"));
      var args = { types: types, onlyFailed: onlyFailed, query: query };
      if (year !== undefined && year !== null) args.year = year;
      return P.invoke("screen_timeline_rows", args).then(/** @param {TimelineRowsAnswer} r */ function (r) {
        into.textContent = "";
        r = r || {};
        if (r.index === "missing") { into.appendChild(el("p", "sp-empty", model.copy.nothing_loaded)); return; }
        var rows = Array.isArray(r.rows) ? r.rows : [];
        if (r.empty) into.appendChild(el("p", "sp-empty", r.empty));
        var ul = el("ul", "sp-items");
        rows.forEach(function (row) { ul.appendChild(rowOf(row)); });
        into.appendChild(ul);
        if (r.capped) into.appendChild(el("p", "sp-capped", r.capped));
        into.setAttribute("data-count", String(rows.length));
      }, function (error) { into.textContent = ""; into.appendChild(el("p", "sp-failure", String(error))); });
    }
    function filtering() { return types.length > 0 || onlyFailed || query.trim() !== ""; }
    function paintBands() {
      bandsBox.textContent = "";
      results.textContent = "";
      if (query.trim() !== "") {
        bandsBox.hidden = true;
        results.hidden = false;
        return loadRows(results, kit.chosenYear);
      }
      bandsBox.hidden = false;
      results.hidden = true;
      (model.bands || []).forEach(function (b) {
        if (kit.chosenYear !== null && b.year !== kit.chosenYear) return;
        var band = el("details", "sp-band");
        band.setAttribute("data-year", String(b.year));
        var sum = el("summary");
        sum.appendChild(el("span", "sp-band-year", b.year || tx("app.life_undated")));
        sum.appendChild(el("span", "sp-band-count", b.label));
        band.appendChild(sum);
        var body = el("div", "sp-band-body");
        band.appendChild(body);
        band.addEventListener("toggle", function () {
          if (!band.open) return;
          loadRows(body, b.year).then(function () {
            if (b.truncated && !filtering()) body.appendChild(el("p", "sp-note sp-truncated", b.truncated));
          });
        });
        bandsBox.appendChild(band);
        if (kit.chosenYear !== null) band.open = true;
      });
      // Expanding and collapsing have nothing to act on without a band.
      Array.prototype.forEach.call((bandsBox.parentNode || document).querySelectorAll(".sp-bands-tool"), function (b) {
        b.disabled = !bandsBox.querySelector("details");
      });
    }
    return P.invoke("screen_timeline", {}).then(/** @param {TimelineScreenReply} m */ function (m) {
      model = m || {};
      var copy = model.copy || {};
      page.appendChild(head(str(copy.title) || tx("shell.tab_timeline"), model.head));
      if (model.index === "missing") {
        page.appendChild(el("p", "sp-empty", copy.nothing_loaded));
        return;
      }
      return drawYearStrip(page, P, function () { paintBands(); }).then(function (strip) {
        var tools = el("div", "sp-tools");
        var search = el("input", "sp-search");
        search.type = "search";
        search.id = "sp-search";
        search.placeholder = str(copy.search_prompt);
        var typing = null;
        search.addEventListener("input", function () {
          clearTimeout(typing);
          typing = setTimeout(function () { query = search.value; paintBands(); }, 250);
        });
        tools.appendChild(search);
        (Array.isArray(copy.chips) ? copy.chips : []).forEach(function (c) {
          var chip = button(c.word, "sp-chip", function () {
            var at = types.indexOf(c.type);
            if (at >= 0) types.splice(at, 1); else types.push(c.type);
            chip.classList.toggle("on", at < 0);
            paintBands();
          });
          chip.setAttribute("data-type", c.type);
          tools.appendChild(chip);
        });
        var failedChip = button(str(copy.failed_only), "sp-chip", function () {
          onlyFailed = !onlyFailed;
          failedChip.classList.toggle("on", onlyFailed);
          paintBands();
        });
        failedChip.id = "sp-failed-only";
        tools.appendChild(failedChip);
        tools.appendChild(button(str(copy.expand_all), "quiet sp-bands-tool", function () {
          Array.prototype.forEach.call(bandsBox.querySelectorAll("details"), function (d) { d.open = true; });
        }));
        tools.appendChild(button(str(copy.collapse_all), "quiet sp-bands-tool", function () {
          Array.prototype.forEach.call(bandsBox.querySelectorAll("details"), function (d) { d.open = false; });
        }));
        page.appendChild(tools);
        page.appendChild(bandsBox);
        page.appendChild(results);
        paintBands();
        return function () { strip.stop(); };
      });
    }, function (error) { failed(page, error, "sp-failure"); });
  }
  kit.offerSpoken("timeline", "shell.tab_timeline", drawTimeline);
})();
