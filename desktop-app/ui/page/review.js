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
        else reject(new Error("the review renderer did not load"));
      };
      script.onerror = function () {
        loading = null;
        reject(new Error("the review renderer did not load"));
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

  window.Review = {
    renderer: renderer,
    draw: draw,
    register: function (name, show) { screens[String(name)] = show; },
    // show(host, page, data) draws a review screen.
    show: function (host, name, page, data) {
      return typeof screens[name] === "function" ? screens[name](host, page, data) : null;
    }
  };
})();
