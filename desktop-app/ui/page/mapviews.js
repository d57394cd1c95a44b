// The map views. A drawing is plain SVG from the application: it carries no
// script and no colour (its roles are the custom properties of
// map-palette.css, chosen by the page root's data-brand). What the person can
// press carries data attributes, read here by one click listener per view
// from the nearest element that has one:
//   data-party        opens that party
//   data-expand       toggles "a:<value>" in the view's expanded list
//   data-hit (radar)  "sector" + data-sector, "centre", "market", or "cell"
//                     + data-sector, data-owner, data-band
// Views register their drawing by name.
(function () {
  "use strict";
  var views = {};

  // What a press on `target` asks for, or null.
  function pressOf(target, view) {
    var node = target && target.closest ? target.closest("[data-party],[data-expand],[data-hit]") : null;
    if (!node || (view && !view.contains(node))) return null;
    if (node.hasAttribute("data-party")) return { kind: "party", party: node.getAttribute("data-party") };
    if (node.hasAttribute("data-expand")) return { kind: "expand", entry: "a:" + node.getAttribute("data-expand") };
    var hit = node.getAttribute("data-hit");
    if (hit === "sector") return { kind: "sector", sector: node.getAttribute("data-sector") || "" };
    if (hit === "centre") return { kind: "select", selection: null };
    if (hit === "market") return { kind: "select", selection: { hit: "market" } };
    if (hit === "cell") {
      return {
        kind: "select",
        selection: {
          hit: "cell",
          sector: node.getAttribute("data-sector") || "",
          owner: node.hasAttribute("data-owner") ? node.getAttribute("data-owner") : null,
          band: node.getAttribute("data-band") || ""
        }
      };
    }
    return null;
  }

  var SVG_NS = "http://www.w3.org/2000/svg";
  // Elements that run what they carry, or animate an attribute (an
  // animation can give a link a script target after the checks below).
  var DROPPED = /^(script|foreignobject|set|animate|animatemotion|animatetransform|discard|handler|listener)$/i;

  // A link or picture source that stays inside the page: a part of the
  // drawing, a path of the page or an inline picture. The URL parser skips
  // controls and white space inside a scheme ("java\tscript:"), so they are
  // skipped here too before the scheme is read.
  function safeReference(value) {
    var v = String(value).replace(/[\u0000-\u0020\u007f-\u009f]/g, "").toLowerCase();
    return !/^[a-z][a-z0-9+.\-]*:/.test(v) || /^data:image\//.test(v);
  }

  // Puts an SVG drawing into `host` without reading it as script: scripts,
  // animations, foreign objects and elements of other languages (an HTML
  // frame), event-handler attributes and links out of the page are left out.
  function place(host, svgText) {
    var doc = new DOMParser().parseFromString(String(svgText || ""), "image/svg+xml");
    var svg = doc.documentElement;
    host.textContent = "";
    if (!svg || svg.nodeName.toLowerCase() !== "svg" || svg.namespaceURI !== SVG_NS) return null;
    Array.prototype.slice.call(svg.querySelectorAll("*")).forEach(function (n) {
      if (n.namespaceURI !== SVG_NS || DROPPED.test(n.localName)) n.remove();
    });
    [svg].concat(Array.prototype.slice.call(svg.querySelectorAll("*"))).forEach(function (n) {
      Array.prototype.slice.call(n.attributes).forEach(function (a) {
        var name = a.name.toLowerCase();
        var local = a.localName.toLowerCase();
        if (name.startsWith("on") || ((local === "href" || local === "src") && !safeReference(a.value))) {
          n.removeAttributeNode(a);
        }
      });
    });
    var shown = document.importNode(svg, true);
    host.appendChild(shown);
    return shown;
  }

  window.MapViews = {
    register: function (name, draw) { views[String(name)] = draw; },
    // draw(host, page, data) draws the view.
    show: function (host, name, page, data) {
      return typeof views[name] === "function" ? views[name](host, page, data) : null;
    },
    place: place,
    pressOf: pressOf,
    // One listener per view: `onPress` gets what pressOf reads. A name
    // that opens its party, and a row that shows more, are reached with
    // the keyboard too (Tab, then Enter or Space), as buttons are.
    listen: function (view, onPress) {
      view.addEventListener("click", function (event) {
        var press = pressOf(event.target, view);
        if (press) onPress(press, event);
      });
      Array.prototype.forEach.call(view.querySelectorAll("[data-party],[data-expand]"), function (node) {
        node.setAttribute("tabindex", "0");
        node.setAttribute("role", "button");
      });
      view.addEventListener("keydown", function (event) {
        if (event.key !== "Enter" && event.key !== " ") return;
        if (!event.target || !event.target.hasAttribute || !event.target.hasAttribute("tabindex")) return;
        var press = pressOf(event.target, view);
        if (!press) return;
        event.preventDefault();
        onPress(press, event);
      });
    },
    setBrand: function (word) { document.documentElement.setAttribute("data-brand", String(word || "").toLowerCase()); }
  };
})();
