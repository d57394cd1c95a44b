// The review screens: an agent's draft drawn as Markdown in a sandboxed frame
// (the renderer, vendor/review-md.web.js, is loaded the first time a draft is
// drawn), its local images turned into inline data by the application, its
// films and sound files played from the `reviewmedia` scheme, and its links
// opened in the person's browser or resolved to another file of the vault.
(function () {
  "use strict";
  var loading = null;
  var screens = {};

  // The renderer, once: a plain script of the page, so the page's security
  // policy allows it like every other.
  function renderer() {
    if (window.ReviewMd) return Promise.resolve(window.ReviewMd);
    if (loading) return loading;
    loading = new Promise(function (resolve, reject) {
      var script = document.createElement("script");
      script.src = "vendor/review-md.web.js";
      script.onload = function () {
        if (window.ReviewMd) resolve(window.ReviewMd);
        else reject(new Error(tx("shell.review_renderer_missing")));
      };
      script.onerror = function () {
        loading = null;
        reject(new Error(tx("shell.review_renderer_missing")));
      };
      document.head.appendChild(script);
    });
    return loading;
  }

  function mediaUrl(token) {
    return window.__FENNICK__.core.convertFileSrc(token, "reviewmedia");
  }

  // Draws the draft (`path` of the file, its `text`) into `host`. `onDocument`
  // gets the vault path of a relative link the person followed.
  /** @param {PageApi} page */
  function draw(host, draft, page, onDocument) {
    var path = String(draft.path || "");
    var text = String(draft.text || "");
    return renderer().then(function (md) {
      var srcs = md.localImages(text);
      var images = srcs.length ? page.invoke("review_images", { path: path, srcs: srcs }).catch(function () { return {}; })
                               : Promise.resolve({});
      var media = page.invoke("review_media", { path: path, text: text }).catch(function () { return []; });
      return Promise.all([images, media]).then(function (got) {
        return md.mount(document, text, {
          container: host,
          title: tx("shell.review_draft_title"),
          images: got[0] && typeof got[0] === "object" ? got[0] : {},
          media: Array.isArray(got[1]) ? got[1] : [],
          mediaUrl: mediaUrl,
          onLink: function (href) {
            if (/^https?:\/\//i.test(href)) return page.openWeb(href);
            // Another scheme (mail, file, script…) is not followed from a draft.
            if (/^[a-z][a-z0-9+.-]*:/i.test(href) && !/^[a-z]:[\\/]/i.test(href)) return null;
            return page.call("review_link", { current: path, href: href }).then(function (resolved) {
              if (typeof onDocument === "function") onDocument(resolved);
            }, function () {});
          }
        });
      });
    });
  }

  // `review_render` fails in its own fixed words, which name the path: the
  // person reads in their language what became of the draft at `asked`
  // (the path as the screen asked for it), and the command's words go to
  // the log. A file that fails in another way could not be read.
  /** @type {Array<[RegExp, string]>} */
  var RENDER_FAILURES = [
    [/ is not a Markdown file$/, "review_draft_not_markdown"],
    [/ does not exist$/, "review_draft_missing"],
    [/Refusing to read .*outside the vault$/, "review_draft_outside"],
  ];
  function failureText(error, asked, shown) {
    var said = String(error);
    console.warn(said);
    var key = "review_draft_unreadable";
    for (var i = 0; i < RENDER_FAILURES.length; i++) {
      if (RENDER_FAILURES[i][0].test(said)) { key = RENDER_FAILURES[i][1]; break; }
    }
    if (key === "review_draft_missing" && shown) key = "review_draft_gone";
    return tx(txKey("shell", key), { path: isolate(asked) });
  }

  // The review screen: one draft, redrawn when its file changes (asked
  // every two seconds), with a box for the person's words about it. A link
  // to another draft of the vault opens that draft here.
  /** @param {PageApi} page */
  function reviewScreen(host, page, args) {
    function make(tag, cls, text, into) {
      var node = document.createElement(tag);
      if (cls) node.className = cls;
      if (text) node.textContent = text;
      if (tag === "button") node.type = "button";
      if (into) into.appendChild(node);
      return node;
    }
    var box = make("section", "review-screen");
    box.id = "review-screen";
    var head = make("header", "screen-head", "", box);
    make("h1", null, tx("shell.tab_review"), head);
    var lede = make("p", "lede", "", head);
    var open = make("div", "review-open", "", box);
    var field = make("input", "answer-line", "", open);
    field.dir = "auto";  // a path reads in its own direction, whatever the page's
    field.placeholder = tx("shell.review_draft_file");
    var go = make("button", "quiet", tx("shell.areas_open"), open);
    var frameHost = make("div", "review-host", "", box);
    frameHost.id = "review-draft";
    var steer = make("div", "review-steer", "", box);
    steer.hidden = true;
    var words = make("textarea", "answer-box", "", steer);
    words.rows = 2;
    words.placeholder = tx("shell.review_feedback_placeholder");
    var send = make("button", "primary", tx("shell.card_send"), steer);
    host.appendChild(box);

    var path = "";
    var stamp = null;
    var timer = null;
    // Whether the draft of `path` was on show: a file that went is then
    // gone, where one that never was is not there.
    var shown = false;
    function gone(asked, error) {
      if (asked !== path) return;
      stamp = null;
      frameHost.textContent = "";
      make("p", "placeholder review-gone", failureText(error, asked, shown), frameHost);
      steer.hidden = true;
    }
    function look() {
      if (!path) return Promise.resolve();
      var asked = path;
      return page.invoke("review_render", { path: asked }).then(/** @param {ReviewPage} r */ function (r) {
        if (asked !== path || !r || r.stamp === stamp) return;
        stamp = r.stamp;
        shown = true;
        lede.textContent = asked;
        lede.dir = "auto";
        steer.hidden = r.steer !== true;
        box.setAttribute("data-kind", String(r.kind || ""));
        return draw(frameHost, { path: asked, text: r.text }, page, show).then(function () {
          box.setAttribute("data-drawn", String(stamp));
        });
      }, function (error) { gone(asked, error); });
    }
    function show(next) {
      path = String(next || "");
      field.value = path;
      stamp = null;
      shown = false;
      return look();
    }
    go.addEventListener("click", function () { show(field.value.trim()); });
    enterPresses(/** @type {HTMLInputElement} */ (field), /** @type {HTMLButtonElement} */ (go));
    send.addEventListener("click", function () {
      page.call("review_steer", { path: path, words: words.value }).then(function () {
        words.value = "";
        page.notice(tx("shell.review_sent"), "quiet");
      }, function () {});
    });
    timer = setInterval(look, 2000);
    var first = args && typeof args.path === "string" ? show(args.path) : Promise.resolve();
    return first.then(function () { return function () { clearInterval(timer); }; });
  }
  if (window.Page && typeof window.Page.addScreen === "function") window.Page.addScreen("review", "shell.tab_review", reviewScreen);

  window.Review = {
    renderer: renderer,
    draw: draw,
    register: function (name, show) { screens[String(name)] = show; },
    // show(host, page, data) draws a review screen.
    show: /** @param {PageApi} page */ function (host, name, page, data) {
      return typeof screens[name] === "function" ? screens[name](host, page, data) : null;
    }
  };
})();
