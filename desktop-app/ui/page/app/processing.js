// ==== Processing ====
// What the daemon is doing: the GPU queue and the work waiting.
(function () {
  "use strict";
  var kit = SpokenKit;
  if (!kit) return;
  var head = kit.head, panel = kit.panel, every = kit.every, drawGpu = kit.drawGpu;
  /** @param {PageApi} P */
  function post(P, path, body, then) {
    return P.call("screen_daemon_post", { path: path, body: body || {} }).then(/** @param {ProcessingPostAnswer} answer */ function (answer) {
      if (answer && typeof answer.message === "string") P.notice(answer.message, "quiet");
      if (then) then();
    }, noop);
  }
  /** @param {PageApi} P */
  function drawProcessing(host, P) {
    var page = el("section", "sp-screen sp-processing");
    page.id = "sp-processing";
    host.appendChild(page);
    var gpu = panel(null, "sp-gpu");
    var last = "";
    var recordingsWaited = 0;
    /** @param {ProcessingScreenReply} m */
    function paint(m) {
      var key = JSON.stringify(m);
      if (key === last) return;
      last = key;
      var copy = m.copy || {};
      kit.processingCopy = copy;
      page.textContent = "";
      page.appendChild(head(str(copy.title) || tx("shell.tab_processing"), copy.blurb));
      var d = m.daemon || {};
      var daemon = panel(str(copy.process), "sp-daemon");
      var line = el("p", "sp-daemon-line " + (d.online ? "ok" : "away"), d.online ? copy.connected : copy.offline);
      line.id = "sp-daemon-line";
      daemon.appendChild(line);
      daemon.appendChild(el("p", "sp-note", d.mode_line));
      page.appendChild(daemon);
      var notes = m.notes_problem;
      if (notes && typeof notes === "object") {
        // Said in the person's language with its place isolated; a kind this
        // page does not know shows the daemon's own sentence.
        var key = "shell.spoken_notes_" + str(notes.kind);
        var told = panel(tx("shell.spoken_notes_title"), "sp-notes-problem");
        told.id = "sp-notes-problem";
        told.appendChild(el("p", "sp-note warn", txHas(key) ? tx(key, { path: str(notes.path) }) : str(notes.text)));
        page.appendChild(told);
      }
      // Vault sync's pause and the recordings waiting for room, said in the
      // person's language while they last; the end of a wait said once.
      if (typeof m.history_paused === "string" && m.history_paused) {
        var paused = el("p", "sp-note warn", tx("shell.spoken_history_paused", { name: m.history_paused }));
        paused.id = "sp-history-paused";
        page.appendChild(paused);
      }
      var waiting = Number(m.recordings_waiting) || 0;
      if (waiting > 0) {
        var waits = el("p", "sp-note warn", tx("shell.spoken_recordings_waiting", { count: waiting }));
        waits.id = "sp-recordings-waiting";
        page.appendChild(waits);
      } else if (recordingsWaited > 0) {
        P.notice(tx("shell.spoken_recordings_filed"), "quiet");
      }
      recordingsWaited = waiting;
      if (m.index === "ok") {
        var pending = panel(copy.pending_title, "sp-pending-panel");
        var table = el("dl", "sp-figures");
        table.id = "sp-pending";
        (Array.isArray(m.pending) ? m.pending : []).forEach(function (r) {
          table.appendChild(el("dt", null, r.label));
          table.appendChild(el("dd", null, txNumber(Number(r.value))));
        });
        pending.appendChild(table);
        page.appendChild(pending);
        var fail = panel(copy.failed_title, "sp-failed-panel");
        fail.id = "sp-failed";
        if (!m.failed_total) fail.appendChild(el("p", "sp-empty", copy.no_failed));
        (Array.isArray(m.failed) ? m.failed : []).forEach(function (r) {
          if (!r.value) return;
          var row = el("div", "sp-failed-row");
          row.appendChild(el("span", null, r.label));
          row.appendChild(el("strong", null, txNumber(Number(r.value))));
          var retry = button(str(copy.retry), "quiet", function () {
            retry.disabled = true;
            retry.textContent = str(copy.retrying);
            post(P, "/retry", { kind: r.kind }, refresh);
          });
          row.appendChild(retry);
          fail.appendChild(row);
        });
        if (m.retry_all) {
          var all = el("div", "sp-failed-row");
          all.appendChild(el("span", null, copy.retry_all_row));
          all.appendChild(button(m.retry_all, "primary", function () { post(P, "/retry", { kind: "all" }, refresh); }));
          fail.appendChild(all);
        }
        page.appendChild(fail);
      } else {
        page.appendChild(el("p", "sp-empty", tx("shell.spoken_no_index")));
      }
      if (Array.isArray(m.moved) && m.moved.length) {
        var moved = panel(copy.moved_title, "sp-moved");
        moved.id = "sp-moved";
        moved.appendChild(el("p", "sp-note", copy.moved_blurb));
        m.moved.forEach(function (r) {
          moved.appendChild(el("p", "sp-moved-row", str(r.line)));
          // The person's own entry the watch could not tell from an agent's.
          if (r.can_put_back) moved.appendChild(button(tx("shell.spoken_put_back"), "quiet sp-put-back", function () {
            P.call("screen_put_back", { path: str(r.moved_to) }).then(function () {
              P.notice(tx("shell.spoken_put_back_done", { path: str(r.path) }), "quiet");
              refresh();
            }, noop);  // the call told its failure in the person's words
          }));
        });
        page.appendChild(moved);
      }
      page.appendChild(gpu);
      var upkeep = panel(copy.maintenance_title, "sp-maintenance");
      (Array.isArray(copy.maintenance) ? copy.maintenance : []).forEach(function (a) {
        var row = el("div", "sp-action");
        var words = el("div");
        words.appendChild(el("strong", null, a.title));
        words.appendChild(el("p", "sp-note", a.body));
        row.appendChild(words);
        row.appendChild(button(a.button, "quiet", function () { post(P, a.path, {}, function () { P.notice(tx("shell.spoken_asked", { what: a.title }), "quiet"); }); }));
        upkeep.appendChild(row);
      });
      page.appendChild(upkeep);
    }
    function refresh() {
      return P.invoke("screen_processing", {}).then(/** @param {ProcessingScreenReply} m */ function (m) {
        paint(m || {});
        return drawGpu(gpu, P, kit.processingCopy || {}, false);
      }, function (error) { failed(page, error, "sp-failure"); });
    }
    // Asked again every five seconds, the scheduler's panel with it: each
    // answer costs the page and the program a round trip whether anything
    // changed or not, and every three seconds an idle screen took a
    // percent of a core (the program, its page and the daemon together).
    return refresh().then(function () { return every(5000, refresh); });
  }
  kit.offerSpoken("processing", "shell.tab_processing", drawProcessing);
})();
