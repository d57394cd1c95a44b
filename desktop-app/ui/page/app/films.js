// ==== Films ====
// The films made of a month, to watch and keep.
(function () {
  "use strict";
  var kit = LifeKit;
  if (!kit) return;
  var Page = window.Page;
  var btn = kit.btn, page = kit.page, panel = kit.panel, failureInto = kit.failureInto,
      monthPicker = kit.monthPicker;
  function mediaSrc(token) { return window.__FENNICK__.core.convertFileSrc(token, "reviewmedia"); }
  function drawFilms(host, P, args) {
    var box = page(host, "life-films", tx("shell.tab_films"), tx("app.life_films_sub"));
    var body = el("div", "life-films-body");
    return monthPicker(box, function (period) {
      body.textContent = "";
      Page.invoke("qm_films", { period: period }).then(/** @param {PageFilms} f */ function (f) {
        var sets = list(f && f.sets);
        if (!sets.length) body.appendChild(el("p", "placeholder", tx(f && f.making ? "app.life_film_making" : "app.life_no_film")));
        sets.forEach(function (set) {
          var sp = panel(body, str(set.title) || str(set.studio), "film-set");
          list(set.films).forEach(function (film) {
            var card = el("figure", "film-card");
            card.setAttribute("data-film", str(film.id));
            if (film.media_token) {
              var video = el("video", "film-video");
              video.controls = true;
              video.preload = "metadata";
              video.src = mediaSrc(film.media_token);
              if (/^data:image\//.test(str(film.poster_data))) video.poster = film.poster_data;
              card.appendChild(video);
            } else {
              card.appendChild(el("p", "review-missing", tx("app.life_film_file", { file: str(film.file_path || film.file) })));
            }
            var cap = el("figcaption");
            cap.appendChild(el("strong", null, str(film.title)));
            var facts = [film.audience, film.style, film.language].filter(function (x) { return typeof x === "string" && x; });
            if (facts.length) cap.appendChild(el("span", "hint", " " + facts.join(" · ")));
            card.appendChild(cap);
            card.appendChild(btn(tx(film.kept ? "app.life_cut_kept" : "app.life_keep_cut"), film.kept ? "primary" : "quiet", function () {
              Page.call("qm_film_keep", { set: str(set.set), film: str(film.id) }).then(function () { Page.notice(tx("app.life_kept"), "quiet"); }, noop);
            }));
            sp.appendChild(card);
          });
        });
      }, failureInto(body));
    }, args && args.period).then(function () { box.appendChild(body); });
  }
  kit.offer("films", "shell.tab_films", drawFilms);
})();
