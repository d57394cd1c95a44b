// The hold-to-record voice clip, the microphone checks and the listen
// window. A clip is recorded while its button is held and sent with
// `submit_clip` when it is let go; its note is then read back with
// `clip_transcript` until `clip_wait_verdict` says the words are there (or
// why they will not come). When the microphone cannot start, the page asks
// `microphone_report` why, with the number of audio inputs it can list and
// the name of its own error, and says the verdict. The listen window is a
// view of this page (its address ends in listen.html): it records the
// answer to the daemon's listen request and hands it over with
// `listen_audio`.
(function () {
  "use strict";
  /**
   * @param {PageApi} page
   * @returns {Invoke}
   */
  function invokeOf(page) {
    if (page && typeof page.invoke === "function") return page.invoke;
    return function (name, args) {
      try {
        return Promise.resolve(window.__FENNICK__.core.invoke(name, args || {}));
      } catch (error) {
        return Promise.reject(error);
      }
    };
  }
  function canRecord() {
    return !!(navigator.mediaDevices && typeof navigator.mediaDevices.getUserMedia === "function" &&
              typeof window.MediaRecorder === "function");
  }
  // The recorder's own type, or the first one this browser names.
  function pickMime() {
    var kinds = ["audio/webm;codecs=opus", "audio/webm", "audio/ogg;codecs=opus", "audio/mp4"];
    if (typeof window.MediaRecorder !== "function" || typeof MediaRecorder.isTypeSupported !== "function") return "";
    for (var i = 0; i < kinds.length; ++i) if (MediaRecorder.isTypeSupported(kinds[i])) return kinds[i];
    return "";
  }
  function errorName(error) {
    if (error && typeof error.name === "string" && error.name) return error.name;
    return String(error || "");
  }
  function clock(secs) {
    secs = Math.max(0, Math.floor(secs));
    var s = secs % 60;
    return Math.floor(secs / 60) + ":" + (s < 10 ? "0" : "") + s;
  }
  // The recording as the list of byte values the commands read.
  function bytesOf(blob) {
    return blob.arrayBuffer().then(function (buffer) { return Array.from(new Uint8Array(buffer)); });
  }

  // One recording of the microphone: start() resolves once it records (or
  // rejects with the browser's error), stop() with the clip, its type and
  // its length in seconds; drop() ends it and keeps nothing.
  function Recording() {
    var stream = null, recorder = null, chunks = [], began = 0, ended = null;
    this.start = function () {
      if (!canRecord()) {
        var missing = new Error(tx("shell.listen_cannot_record"));
        missing.name = "NotSupportedError";
        return Promise.reject(missing);
      }
      return navigator.mediaDevices.getUserMedia({ audio: true, video: false }).then(function (got) {
        stream = got;
        var mime = pickMime();
        recorder = mime ? new MediaRecorder(stream, { mimeType: mime }) : new MediaRecorder(stream);
        recorder.ondataavailable = function (event) { if (event.data && event.data.size) chunks.push(event.data); };
        ended = new Promise(function (resolve) { recorder.onstop = resolve; });
        recorder.start(250);
        began = Date.now();
      });
    };
    this.seconds = function () { return began ? (Date.now() - began) / 1000 : 0; };
    function release() {
      if (stream) stream.getTracks().forEach(function (t) { t.stop(); });
      stream = null;
    }
    this.stop = function () {
      if (!recorder) return Promise.reject(new Error(tx("shell.listen_nothing_recorded")));
      var secs = this.seconds();
      if (recorder.state !== "inactive") recorder.stop();
      return ended.then(function () {
        release();
        var mime = recorder.mimeType || pickMime();
        return { blob: new Blob(chunks, { type: mime }), mime: mime, secs: secs };
      });
    };
    this.drop = function () {
      if (recorder && recorder.state !== "inactive") recorder.stop();
      release();
      chunks = [];
    };
  }

  // What the microphone checks say when a recording could not start: the
  // application's verdict from the inputs this page can list and its error.
  /** @param {PageApi} page */
  function micReport(page, error) {
    var invoke = invokeOf(page);
    var listing = navigator.mediaDevices && typeof navigator.mediaDevices.enumerateDevices === "function"
      ? navigator.mediaDevices.enumerateDevices().then(function (devices) {
        return devices.filter(function (d) { return d.kind === "audioinput"; }).length;
      }, function () { return null; })
      : Promise.resolve(null);
    return listing.then(function (inputs) {
      var args = { getusermediaError: error ? errorName(error) : null };
      if (typeof inputs === "number") args.webviewInputs = inputs;
      probe(invoke, inputs, error);
      return invoke("microphone_report", args);
    });
  }
  // The probe report the application keeps beside its logs; its recording
  // test runs only when the application enables it.
  /** @param {Invoke} invoke */
  function probe(invoke, inputs, error) {
    var steps = [];
    function step(k, v) { steps.push({ t: Date.now(), k: k, v: v === undefined ? null : v }); }
    step("can_record", canRecord());
    step("audio_inputs", inputs);
    step("error", error ? errorName(error) + ": " + str(error.message) : null);
    step("mime", pickMime());
    function send() {
      return invoke("mic_probe_report", { report: JSON.stringify({ ua: navigator.userAgent, steps: steps }, null, 2) })
        .catch(function () {});
    }
    return invoke("mic_probe_enabled", {}).then(function (on) {
      if (on !== true || !canRecord()) return send();
      var test = new Recording();
      return test.start().then(function () {
        return new Promise(function (r) { setTimeout(r, 1000); });
      }).then(function () { return test.stop(); }).then(function (clip) {
        step("test_recording_bytes", clip.blob.size);
      }, function (e) { step("test_recording_error", errorName(e)); }).then(send);
    }, send);
  }

  // The hold-to-record clip. attach(button, page, options) wires the button;
  // options: stopLabel(secs) → a promise of the button's text while it
  // records, onState(state, line) with "recording", "sending", "reading",
  // "words", "stopped", "failed" or "mic", and onWords(transcript, path).
  /** @param {PageApi} page */
  function attachClip(button, page, options) {
    var invoke = invokeOf(page);
    var rest = button.textContent;
    var recording = null, held = false, timer = null;
    function state(name, line) {
      button.setAttribute("data-state", name);
      if (typeof options.onState === "function") options.onState(name, line || "");
    }
    function tick() {
      if (!recording) return;
      var secs = Math.floor(recording.seconds());
      var label = typeof options.stopLabel === "function" ? options.stopLabel(secs) : null;
      Promise.resolve(label).then(function (text) {
        if (recording) button.textContent = typeof text === "string" && text ? text : tx("shell.listen_stop", { time: clock(secs) });
      }, function () { if (recording) button.textContent = tx("shell.listen_stop", { time: clock(secs) }); });
    }
    function readBack(path) {
      var began = Date.now();
      function look() {
        return invoke("clip_transcript", { filePath: path }).then(/** @param {ClipTranscriptReply} clip */ function (clip) {
          var transcript = clip && typeof clip.transcript === "string" ? clip.transcript : null;
          var elapsed = Math.floor((Date.now() - began) / 1000);
          return invoke("clip_wait_verdict", { status: str(clip && clip.audio_status), elapsedSecs: elapsed,
                                               transcriptPresent: transcript !== null }).then(/** @param {ClipWaitReply} verdict */ function (verdict) {
            if (verdict.action === "show") {
              state("words", transcript);
              if (typeof options.onWords === "function") options.onWords(transcript, path);
              return;
            }
            if (verdict.action === "stop") { state("stopped", verdict.line); return; }
            var percent = clip && typeof clip.progress_percent === "number" ? " " + Math.round(clip.progress_percent) + "%" : "";
            state("reading", str(verdict.line) + percent);
            setTimeout(look, 1000);
          });
        }).catch(function (error) { state("failed", String(error)); });
      }
      return look();
    }
    function begin() {
      if (recording || button.disabled) return;
      held = true;
      var mine = new Recording();
      recording = mine;
      mine.start().then(function () {
        if (recording !== mine) return;
        button.classList.add("recording");
        state("recording");
        tick();
        timer = setInterval(tick, 1000);
        if (!held) finish();
      }, function (error) {
        recording = null;
        state("mic", "");
        micReport(page, error).then(function (report) {
          state("mic", str(report && report.message) || errorName(error));
        }, function () { state("mic", errorName(error)); });
      });
    }
    function finish() {
      held = false;
      if (!recording || button.getAttribute("data-state") !== "recording") return;
      var mine = recording;
      recording = null;
      clearInterval(timer);
      button.classList.remove("recording");
      button.textContent = rest;
      state("sending");
      mine.stop().then(function (clip) {
        return bytesOf(clip.blob).then(function (bytes) {
          return invoke("submit_clip", { bytes: bytes, mime: clip.mime, answersSetup: false });
        });
      }).then(function (sent) {
        if (!sent || typeof sent.file_path !== "string" || !sent.file_path) {
          state("failed", tx("shell.listen_clip_not_filed"));
          return;
        }
        button.setAttribute("data-file", sent.file_path);
        state("reading", "");
        return readBack(sent.file_path);
      }).catch(function (error) { state("failed", String(error)); });
    }
    button.addEventListener("pointerdown", function (event) {
      if (event.button !== undefined && event.button !== 0) return;
      event.preventDefault();
      if (button.setPointerCapture && event.pointerId !== undefined) {
        try { button.setPointerCapture(event.pointerId); } catch (e) { /* not a pointer of this button */ }
      }
      begin();
    });
    ["pointerup", "pointercancel", "lostpointercapture"].forEach(function (name) {
      button.addEventListener(name, finish);
    });
    // The keyboard holds it with the space bar.
    button.addEventListener("keydown", function (event) {
      if (event.key === " " && !event.repeat) { event.preventDefault(); begin(); }
    });
    button.addEventListener("keyup", function (event) { if (event.key === " ") finish(); });
    return {
      cancel: function () {
        held = false;
        clearInterval(timer);
        if (recording) recording.drop();
        recording = null;
        button.classList.remove("recording");
        button.textContent = rest;
      }
    };
  }

  window.Hold = {
    // attach(button, page, options) wires a hold-to-record button of the
    // recorder "hold/<name>" of the page's registry.
    attach: /** @param {PageApi} page */ function (name, button, page, options) {
      var attach = screenOf("hold/" + name);
      return typeof attach === "function" ? attach(button, page, options || {}) : null;
    },
    // Whether the page can ask for the microphone and record a clip.
    canRecord: canRecord,
    Recording: Recording,
    bytesOf: bytesOf,
    micReport: micReport
  };
  addScreen("hold/clip", null, attachClip);

  // ---- the listen window ----------------------------------------------------
  if (!/\/listen\.html$/.test(location.pathname)) return;
  document.body.setAttribute("data-view", "listen");
  // The page's own road for its commands, so that a system error reads in
  // the page's words here too.
  var invoke = invokeOf(window.Page || null);
  var view = el("section", "listen-view");
  view.id = "listen-view";
  view.setAttribute("aria-live", "polite");
  document.body.appendChild(view);
  var shown = null;      // the request drawn now
  var words = {};
  var recording = null;  // the running recording
  var clip = null;       // a finished recording not yet handed over
  var timer = null;
  var stage = "idle";
  function setStage(name) {
    stage = name;
    view.setAttribute("data-stage", name);
  }
  function line(id, text, cls) {
    var node = document.getElementById(id);
    if (node) {
      node.textContent = text || "";
      node.className = cls || node.className;
      node.hidden = !text;
    }
  }
  function drawIdle(text) {
    clearInterval(timer);
    if (recording) recording.drop();
    recording = null;
    clip = null;
    shown = null;
    view.textContent = "";
    document.title = tx("shell.listen_title");
    view.appendChild(el("p", "listen-eyebrow", tx("shell.listen_title")));
    view.appendChild(el("p", "listen-idle", text || tx("shell.listen_idle")));
    setStage("idle");
  }
  function draw(request) {
    view.textContent = "";
    document.title = str(words.title) || tx("shell.listen_title");
    view.appendChild(el("p", "listen-eyebrow", str(words.title) || tx("shell.listen_title")));
    if (words.from) view.appendChild(el("p", "listen-from", words.from));
    var prompt = str(request.prompt).trim();
    view.appendChild(el("h1", "listen-prompt", prompt || str(words.default_prompt) || tx("shell.listen_default_prompt")));
    var meter = el("div", "listen-meter");
    meter.appendChild(el("span", "listen-dot"));
    var time = el("span", "listen-time", "0:00");
    time.id = "listen-time";
    meter.appendChild(time);
    if (typeof request.max_secs === "number" && request.max_secs > 0) {
      meter.appendChild(el("span", "listen-max", "/ " + clock(request.max_secs)));
    }
    view.appendChild(meter);
    var status = el("p", "listen-status");
    status.id = "listen-status";
    status.hidden = true;
    view.appendChild(status);
    var actions = el("div", "listen-actions");
    var cancel = el("button", "quiet", str(words.cancel) || tx("shell.listen_cancel"));
    cancel.type = "button";
    cancel.id = "listen-cancel";
    cancel.addEventListener("click", cancelRequest);
    var done = el("button", "primary", str(words.done) || tx("shell.listen_done"));
    done.type = "button";
    done.id = "listen-done";
    done.addEventListener("click", finishRecording);
    actions.appendChild(cancel);
    actions.appendChild(done);
    view.appendChild(actions);
    view.appendChild(el("p", "listen-shortcut", str(words.shortcut)));
    if (words.more_waiting) view.appendChild(el("p", "listen-more", words.more_waiting));
    view.appendChild(el("p", "listen-privacy", str(words.privacy) || tx("shell.listen_privacy")));
  }
  function show(request) {
    shown = request;
    clip = null;
    micError = null;
    invoke("listen_words", { waiting: request.waiting || 0, folder: str(request.folder) || null, locale: systemLocale() }).then(function (w) {
      words = w && typeof w === "object" ? w : {};
    }, function () { words = {}; }).then(function () {
      if (shown !== request) return;
      draw(request);
      startRecording(request);
    });
  }
  function startRecording(request) {
    setStage("starting");
    var mine = new Recording();
    recording = mine;
    mine.start().then(function () {
      if (recording !== mine) { mine.drop(); return; }
      setStage("recording");
      invoke("listen_started", { id: request.id }).catch(function (error) {
        line("listen-status", String(error), "listen-status warn");
      });
      timer = setInterval(function () {
        var secs = mine.seconds();
        line("listen-time", clock(secs), "listen-time");
        if (typeof request.max_secs === "number" && request.max_secs > 0 && secs >= request.max_secs) finishRecording();
      }, 250);
    }, function (error) {
      if (recording !== mine) return;
      recording = null;
      micFailed(error);
    });
  }
  // The microphone did not start: the window's failure text, with the
  // microphone's own reason once the report has it. The window cannot
  // record, so the asker is told at once and why; the window stays up
  // saying so until the person ends it.
  var micError = null;
  var toldWhy = null;
  function micFailed(error) {
    micError = error;
    setStage("mic-failed");
    var said = str(words.mic_failed) || tx("shell.listen_mic_failed");
    var request = shown;
    line("listen-status", said.replace("{error}", isolate(errorName(error))), "listen-status warn");
    micReport(null, error).then(function (report) {
      var why = report && report.message;
      if (micError === error && why) line("listen-status", said.replace("{error}", isolate(why)), "listen-status warn");
      return why;
    }, function () { return null; }).then(function (why) { tellWhy(request, why); });
  }
  var told = Promise.resolve();
  function tellWhy(request, why) {
    if (!request || toldWhy === request) return told;
    toldWhy = request;
    told = invoke("listen_cancel", { id: request.id, reason: str(why) }).catch(function () {});
    return told;
  }
  function handOver() {
    if (!shown || !clip) return;
    var request = shown;
    var sending = clip;
    setStage("sending");
    line("listen-status", str(words.sending) || tx("shell.listen_sending"), "listen-status");
    bytesOf(sending.blob).then(function (bytes) {
      return invoke("listen_audio", { id: request.id, bytes: bytes, mime: sending.mime, duration: sending.secs });
    }).then(function () {
      if (shown !== request) return;
      clip = null;
      setStage("sent");
      line("listen-status", str(words.sending) || tx("shell.listen_sending"), "listen-status");
    }, function (error) {
      if (shown !== request) return;
      setStage("send-failed");
      line("listen-status", (str(words.send_failed) || tx("shell.listen_send_failed")) +
           " (" + String(error) + ")", "listen-status warn");
    });
  }
  function finishRecording() {
    if (!shown) return;
    if (stage === "send-failed" && clip) { handOver(); return; }
    // Done before any microphone answered (there may be none): the
    // recording that never began is let go, and the window says the
    // microphone did not start (and tells the asker). Done on a window that
    // cannot record ends the request at once.
    if (stage === "starting") {
      if (recording) recording.drop();
      recording = null;
      var none = new Error("");
      none.name = "NotFoundError";
      micFailed(none);
      return;
    }
    if (stage === "mic-failed") {
      var request = shown;
      setStage("cancelling");
      tellWhy(request, null).then(function () {
        return invoke("listen_cancel", { id: request.id });
      }).then(function () {
        drawIdle(tx("shell.listen_cancelled"));
      }, function (error) { drawIdle(String(error)); });
      return;
    }
    if (stage !== "recording" || !recording) return;
    var mine = recording;
    recording = null;
    clearInterval(timer);
    setStage("stopping");
    mine.stop().then(function (got) {
      clip = got;
      handOver();
    }, function (error) {
      setStage("send-failed");
      line("listen-status", String(error), "listen-status warn");
    });
  }
  function cancelRequest() {
    if (!shown) return;
    var request = shown;
    clearInterval(timer);
    if (recording) recording.drop();
    recording = null;
    clip = null;
    setStage("cancelling");
    invoke("listen_cancel", { id: request.id }).then(function () {
      drawIdle(tx("shell.listen_cancelled"));
    }, function (error) { drawIdle(String(error)); });
  }
  // The window shows one request at a time; the application may bring the
  // same window up again for the next one, so the page follows the request
  // the application shows.
  function follow() {
    return invoke("listen_current", {}).then(function (current) {
      if (!current || typeof current !== "object" || typeof current.id !== "string") {
        if (shown && stage !== "sent") drawIdle();
        else if (!shown && stage !== "idle") drawIdle();
        else if (stage === "sent") drawIdle(tx("shell.listen_sent"));
        return;
      }
      if (!shown || shown.id !== current.id) show(current);
    }, function () {});
  }
  // The texts first: the page's own start asks for them.
  (window.Page && window.Page.wordsReady ? window.Page.wordsReady : Promise.resolve()).then(function () {
    drawIdle();
    follow();
    setInterval(follow, 1000);
  });
  window.__FENNICK__.event.listen("listen:done-key", function () { finishRecording(); });
})();
