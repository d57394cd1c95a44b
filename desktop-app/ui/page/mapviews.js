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

  // Puts an SVG drawing into `host` without reading it as script: scripts,
  // event-handler attributes and foreign objects are left out.
  function place(host, svgText) {
    var doc = new DOMParser().parseFromString(String(svgText || ""), "image/svg+xml");
    var svg = doc.documentElement;
    host.textContent = "";
    if (!svg || svg.nodeName.toLowerCase() !== "svg") return null;
    Array.prototype.forEach.call(svg.querySelectorAll("script,foreignObject"), function (n) { n.remove(); });
    [svg].concat(Array.prototype.slice.call(svg.querySelectorAll("*"))).forEach(function (n) {
      Array.prototype.slice.call(n.attributes).forEach(function (a) {
        var name = a.name.toLowerCase();
        var value = a.value.trim().toLowerCase();
        if (name.startsWith("on") || ((name === "href" || name === "xlink:href") && value.startsWith("javascript:"))) {
          n.removeAttribute(a.name);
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
    // One listener per view: `onPress` gets what pressOf reads.
    listen: function (view, onPress) {
      view.addEventListener("click", function (event) {
        var press = pressOf(event.target, view);
        if (press) onPress(press, event);
      });
    },
    setBrand: function (word) { document.documentElement.setAttribute("data-brand", String(word || "").toLowerCase()); }
  };
})();
