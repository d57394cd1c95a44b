// ==== Photos ====
// A month's photos.
(function () {
  "use strict";
  var kit = LifeKit;
  if (!kit) return;
  var page = kit.page, failureInto = kit.failureInto, monthPhotos = kit.monthPhotos,
      monthPicker = kit.monthPicker;
  function drawPhotos(host, P, args) {
    var box = page(host, "life-photos-screen", tx("shell.tab_photos"), tx("app.life_photos_sub"));
    var body = el("div");
    return monthPicker(box, function (period) {
      body.textContent = "";
      monthPhotos(body, period, 12, "life-photos grid").then(function (n) {
        if (!n) body.appendChild(el("p", "placeholder", tx("app.life_no_photo")));
      }, failureInto(body));
    }, args && args.period).then(function () { box.appendChild(body); });
  }
  kit.offer("photos", "shell.tab_photos", drawPhotos);
})();
