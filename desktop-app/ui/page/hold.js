// The hold-to-record voice clip and the microphone checks. The recorder and
// its screens register here; what is not screen-bound is whether this web
// view can record at all, which the screens ask before they offer the
// button.
(function () {
  "use strict";
  var recorders = {};
  window.Hold = {
    register: function (name, attach) { recorders[String(name)] = attach; },
    // attach(button, page, options) wires a hold-to-record button.
    attach: function (name, button, page, options) {
      var attach = recorders[name];
      return typeof attach === "function" ? attach(button, page, options || {}) : null;
    },
    // Whether the page can ask for the microphone and record a clip.
    canRecord: function () {
      return !!(navigator.mediaDevices && typeof navigator.mediaDevices.getUserMedia === "function" &&
                typeof window.MediaRecorder === "function");
    }
  };
})();
