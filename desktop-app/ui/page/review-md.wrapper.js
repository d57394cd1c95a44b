// ReviewMd: the review page renderer. The build joins this file after
// markdown-it and DOMPurify (see join_review_md.cmake), which it sees as
// `markdownit` and `DOMPurify`; the joined file is vendor/review-md.web.js.
//
// A draft is written by an agent, so nothing of it may run: its Markdown
// (raw HTML included) is rendered, sanitised by DOMPurify into nodes (never
// re-read as HTML), its links become data-href that the page opens itself,
// its images are shown only as inline data the application read for them,
// its films and sound files only from the application's media scheme, and
// the whole draft is mounted in a frame sandboxed without scripts and
// without the page's global object.
var ReviewMdMarkdown = markdownit({ html: true, linkify: true, typographer: false });

var ReviewMdMedia = /\.(mp4|m4v|mov|m4a|mp3|wav|aac)$/i;
var ReviewMdFence = /^\s{0,3}(```|~~~)/;

// The note app's own forms: "![[file.png|300]]" embeds a file, "[[Other
// draft]]" or "[[Other draft|words]]" links to one. Fenced code stays as it
// is written.
function reviewMdNoteForms(text) {
  var inFence = false;
  return String(text).replace(/\r\n?/g, "\n").split("\n").map(function (line) {
    if (ReviewMdFence.test(line)) {
      inFence = !inFence;
      return line;
    }
    if (inFence) return line;
    return line
      .replace(/!\[\[([^\]|#\n]+)[^\]\n]*\]\]/g, function (all, target) { return "![](<" + target.trim() + ">)"; })
      .replace(/\[\[([^\]|#\n]+)(?:#[^\]|\n]*)?(?:\|([^\]\n]+))?\]\]/g, function (all, target, words) {
        var file = target.trim();
        if (!/\.[A-Za-z0-9]{1,5}$/.test(file)) file += ".md";
        return "[" + (words || target).trim().replace(/[\[\]]/g, "") + "](<" + file + ">)";
      });
  }).join("\n");
}

// Event-handler attributes are renamed inside the tags before the browser
// parses the draft at all (it would otherwise compile them, only for the
// page's policy to refuse them); DOMPurify then drops them with every other
// attribute it does not know.
function reviewMdNoHandlers(html) {
  return html.replace(/<[^>]+>/g, function (tag) {
    return tag.replace(/([\s\/"'])on([a-z0-9_-]*\s*=)/gi, "$1data-x-on$2");
  });
}

function reviewMdClean(text) {
  var html = reviewMdNoHandlers(ReviewMdMarkdown.render(reviewMdNoteForms(text)));
  return DOMPurify.sanitize(html, {
    RETURN_DOM_FRAGMENT: true,
    ALLOW_DATA_ATTR: false,
    FORBID_TAGS: ["style", "link", "meta", "base", "form", "input", "button", "textarea", "select", "option",
                  "iframe", "frame", "frameset", "object", "embed", "portal", "dialog"],
    FORBID_ATTR: ["style", "srcset", "action", "formaction", "ping", "target", "autofocus"]
  });
}

function reviewMdIsLocal(src) {
  return !!src && !/^(data|https?|blob|about|javascript):/i.test(src) && src.charAt(0) !== "#";
}

function reviewMdMediaName(src) {
  return String(src).split(/[?#]/)[0];
}

// The local image references of a draft, each once, in document order: what
// the page asks the application to read (`review_images`).
function reviewMdLocalImages(text) {
  var seen = {};
  var out = [];
  var images = reviewMdClean(text).querySelectorAll("img[src]");
  Array.prototype.forEach.call(images, function (img) {
    var src = img.getAttribute("src");
    if (!reviewMdIsLocal(src) || ReviewMdMedia.test(reviewMdMediaName(src)) || seen[src]) return;
    seen[src] = true;
    out.push(src);
  });
  return out;
}

function reviewMdPlaceholder(doc, kind, src) {
  var span = doc.createElement("span");
  span.className = "review-missing";
  span.textContent = kind + ": " + src;
  return span;
}

// Links, images and media of the sanitised draft made safe to show.
function reviewMdSettle(fragment, doc, options) {
  var images = options.images || {};
  var media = {};
  (options.media || []).forEach(function (item) {
    if (item && typeof item.src === "string" && typeof item.token === "string") media[item.src] = item;
  });
  function player(item, title) {
    var node = doc.createElement(item.audio ? "audio" : "video");
    node.setAttribute("controls", "");
    // Nothing is fetched before the person presses play.
    node.setAttribute("preload", "none");
    node.setAttribute("src", options.mediaUrl(item.token));
    if (!item.audio && typeof item.poster === "string" && /^data:image\//.test(item.poster)) node.setAttribute("poster", item.poster);
    if (title) node.setAttribute("title", title);
    node.className = "review-media";
    return node;
  }
  Array.prototype.forEach.call(fragment.querySelectorAll("a"), function (a) {
    var href = a.getAttribute("href");
    a.removeAttribute("href");
    if (href) {
      a.setAttribute("data-href", href);
      a.setAttribute("role", "link");
      a.setAttribute("tabindex", "0");
      a.setAttribute("title", href);
      a.classList.add("review-link");
    }
  });
  Array.prototype.forEach.call(fragment.querySelectorAll("img"), function (img) {
    var src = img.getAttribute("src") || "";
    if (/^data:image\//i.test(src)) return;
    if (media[src] && options.mediaUrl) {
      img.replaceWith(player(media[src], img.getAttribute("alt")));
    } else if (typeof images[src] === "string" && /^data:image\//i.test(images[src])) {
      img.setAttribute("src", images[src]);
    } else {
      img.replaceWith(reviewMdPlaceholder(doc, "image", img.getAttribute("alt") || src));
    }
  });
  Array.prototype.forEach.call(fragment.querySelectorAll("video,audio"), function (node) {
    if (node.classList.contains("review-media")) return;
    var src = node.getAttribute("src");
    if (!src) {
      var source = node.querySelector("source[src]");
      src = source ? source.getAttribute("src") : "";
    }
    if (media[src] && options.mediaUrl) node.replaceWith(player(media[src]));
    else node.replaceWith(reviewMdPlaceholder(doc, node.nodeName.toLowerCase() === "audio" ? "sound" : "film", src || "?"));
  });
  Array.prototype.forEach.call(fragment.querySelectorAll("source,track"), function (node) { node.remove(); });
  // "> [!warning] Title" callouts.
  Array.prototype.forEach.call(fragment.querySelectorAll("blockquote"), function (quote) {
    var first = quote.firstElementChild;
    var head = first && first.firstChild;
    if (!head || head.nodeType !== 3) return;
    var m = /^\s*\[!([A-Za-z-]+)\][ \t]*([^\n]*)\n?/.exec(head.nodeValue);
    if (!m) return;
    quote.classList.add("callout", "callout-" + m[1].toLowerCase());
    head.nodeValue = head.nodeValue.slice(m[0].length);
    var title = doc.createElement("strong");
    title.className = "callout-title";
    title.textContent = m[2] || m[1].charAt(0).toUpperCase() + m[1].slice(1).toLowerCase();
    quote.insertBefore(title, quote.firstChild);
  });
}

var ReviewMdFrame = '<!doctype html><html><head><meta charset="utf-8">' +
  '<link rel="stylesheet" href="fonts.css"><link rel="stylesheet" href="style.css">' +
  '</head><body class="review-doc"></body></html>';

// Mounts the draft into options.container (replacing what it held) and
// resolves with { frame, document } once it is drawn. Options: images (src
// to data URL), media (the `review_media` items), mediaUrl(token), onLink(href)
// for every link but one to a heading of the draft itself, title.
function reviewMdMount(doc, text, options) {
  options = options || {};
  var container = options.container;
  if (!container) return Promise.reject(new Error("ReviewMd.mount needs a container"));
  var frame = doc.createElement("iframe");
  frame.className = "review-frame";
  frame.setAttribute("sandbox", "allow-same-origin");
  frame.setAttribute("referrerpolicy", "no-referrer");
  frame.setAttribute("title", options.title || "");
  var fragment = reviewMdClean(text);
  reviewMdSettle(fragment, doc, options);
  return new Promise(function (resolve) {
    frame.addEventListener("load", function () {
      var inner = frame.contentDocument;
      var article = inner.createElement("article");
      article.className = "review-body";
      article.appendChild(inner.importNode(fragment, true));
      inner.body.appendChild(article);
      // A link is followed when pressed, or with Enter once the keyboard
      // reached it.
      function follow(event) {
        var target = event.target && event.target.closest ? event.target.closest("[data-href]") : null;
        if (!target) return;
        event.preventDefault();
        var href = target.getAttribute("data-href");
        if (href.charAt(0) === "#") {
          var to = inner.getElementById(decodeURIComponent(href.slice(1)));
          if (to) to.scrollIntoView();
        } else if (typeof options.onLink === "function") {
          options.onLink(href);
        }
      }
      inner.addEventListener("click", follow);
      inner.addEventListener("keydown", function (event) { if (event.key === "Enter") follow(event); });
      function fit() { frame.style.height = Math.max(120, inner.documentElement.scrollHeight) + "px"; }
      fit();
      if (typeof ResizeObserver === "function") new ResizeObserver(fit).observe(inner.body);
      resolve({ frame: frame, document: inner });
    }, { once: true });
    frame.srcdoc = ReviewMdFrame;
    container.textContent = "";
    container.appendChild(frame);
  });
}

window.ReviewMd = { localImages: reviewMdLocalImages, mount: reviewMdMount };
