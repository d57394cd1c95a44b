// ==== Photos ====
// A month's photos.
(function () {
  "use strict";
  var kit = LifeKit;
  if (!kit) return;
  var Page = window.Page;
  var page = kit.page, failureInto = kit.failureInto, monthPhotos = kit.monthPhotos,
      monthPicker = kit.monthPicker;
  function monthAfter(key) {
    var day = new Date(key + "-01T00:00:00Z");
    day.setUTCMonth(day.getUTCMonth() + 1);
    return day.toISOString().slice(0, 7);
  }
  // The story's months stop before the month under way, whose story is not
  // written until it is over; its photos are worth seeing now, so the row
  // takes that month in too once it has a photo to show.
  function monthsBefore() {
    var now = thisMonth();
    return Page.invoke("qm_month_photos", { period: now, limit: 1 }).then(function (urls) {
      return list(urls).length ? monthAfter(now) : now;
    }, function () { return now; });
  }
  function drawPhotos(host, P, args) {
    var box = page(host, "life-photos-screen", tx("shell.tab_photos"), tx("app.life_photos_sub"));
    var body = el("div");
    return monthsBefore().then(function (before) {
      return monthPicker(box, function (period) {
        body.textContent = "";
        monthPhotos(body, period, 12, "life-photos grid").then(function (n) {
          if (!n) body.appendChild(el("p", "placeholder", tx("app.life_no_photo")));
        }, failureInto(body));
      }, args && args.period, before);
    }).then(function () { box.appendChild(body); });
  }
  kit.offer("photos", "shell.tab_photos", drawPhotos);
})();
