// ==== The GPU queue ====
// The GPU queue in full.
(function () {
  "use strict";
  var kit = SpokenKit;
  if (!kit) return;
  var head = kit.head, panel = kit.panel, every = kit.every, drawGpu = kit.drawGpu;
  /** @param {PageApi} P */
  function drawQueue(host, P) {
    var page = el("section", "sp-screen sp-queue");
    page.id = "sp-queue";
    host.appendChild(page);
    /** @type {Promise<ProcessingCopy>} */
    var copyOf = kit.processingCopy ? Promise.resolve(kit.processingCopy)
      : P.invoke("screen_processing", {}).then(/** @param {ProcessingScreenReply} m */ function (m) { return (m && m.copy) || {}; }, function () { return {}; });
    return copyOf.then(function (copy) {
      page.appendChild(head(str(copy.gpu_title), copy.blurb));
      var box = panel(null, "sp-gpu");
      page.appendChild(box);
      var again = function () { return drawGpu(box, P, copy, true); };
      return again().then(function () { return every(3000, again); });
    });
  }
  kit.offerSpoken("queue", "shell.tab_queue", drawQueue);
})();
