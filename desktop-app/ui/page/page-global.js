// The page global, `window.__FENNICK__`, that both shells put into their
// pages before any of the page's own scripts: `core.invoke(name, args)` (a
// promise of the command's answer, rejected with its error text),
// `core.convertFileSrc(token, scheme)` (an address of that private scheme for
// the token) and `event.listen(name, handler)` (the handler given
// {event, payload}; a promise of the function that stops listening).
// The window shell injects this file into every page as a user script and
// carries calls over the web view's message handler; the loopback shell
// serves it beside the page (as /shell-shim.js) and carries them over HTTP.
(function () {
  "use strict";
  if (window.__FENNICK__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.fennick;
  var carrier = channel ? windowShell(channel) : location.protocol === "http:" ? loopbackShell() : null;
  if (!carrier) return;
  carrier.publish({
    core: { invoke: carrier.invoke, convertFileSrc: carrier.convertFileSrc },
    event: { listen: carrier.listen }
  });

  // The window shell: a call posts {id, name, args} to the message handler
  // and the shell answers through __FENNICK_ANSWER__; events arrive through
  // __FENNICK_EVENT__. Both entry points, and the global, are fixed once made.
  function windowShell(channel) {
    var pending = new Map();
    var listeners = new Map();
    var next = 1;
    Object.defineProperty(window, "__FENNICK_ANSWER__", {
      value: function (id, ok, value) {
        var waiting = pending.get(id);
        if (!waiting) return;
        pending.delete(id);
        if (ok) waiting.resolve(value); else waiting.reject(value);
      }
    });
    Object.defineProperty(window, "__FENNICK_EVENT__", {
      value: function (name, payload) {
        (listeners.get(name) || []).slice().forEach(function (handler) {
          try { handler({ event: name, payload: payload }); } catch (e) { console.error(e); }
        });
      }
    });
    return {
      invoke: function (name, args) {
        return new Promise(function (resolve, reject) {
          var id = next++;
          pending.set(id, { resolve: resolve, reject: reject });
          channel.postMessage(JSON.stringify({ id: id, name: String(name), args: args === undefined ? {} : args }));
        });
      },
      convertFileSrc: function (token, scheme) {
        return (scheme || "asset") + "://localhost/" + encodeURIComponent(token);
      },
      listen: function (name, handler) {
        var list = listeners.get(name) || [];
        list.push(handler);
        listeners.set(name, list);
        return Promise.resolve(function () {
          var now = listeners.get(name) || [];
          var at = now.indexOf(handler);
          if (at >= 0) now.splice(at, 1);
        });
      },
      publish: function (global) {
        Object.defineProperty(window, "__FENNICK__", { value: Object.freeze(global) });
      }
    };
  }

  // The loopback shell: a call posts to /invoke/<name> with the launch's
  // token in its header, and events follow <base>events, the base address
  // "/k/<token>/" under which the page loads everything. The token comes
  // once in the page's first address: it is kept in this tab's session
  // storage for a reload and taken out of the address bar, so that it is
  // never a cookie (which every port of this address would receive) nor
  // left where it is seen or copied.
  function pageToken() {
    var KEY = "fennick_token";
    var params = new URLSearchParams(location.search);
    var given = params.get("token");
    if (!given) {
      try { return sessionStorage.getItem(KEY) || ""; } catch (e) { return ""; }
    }
    try { sessionStorage.setItem(KEY, given); } catch (e) { /* a reload then asks for the first address again */ }
    params.delete("token");
    var rest = params.toString();
    history.replaceState(history.state, "", location.pathname + (rest ? "?" + rest : "") + location.hash);
    return given;
  }
  // The page's first language, which the page asks its own words in: the
  // commands not told one speak it too. Only a tag a header can carry.
  function pageLanguage() {
    var langs = Array.isArray(navigator.languages) && navigator.languages.length ? navigator.languages : [navigator.language];
    var first = String(langs[0] || "");
    return /^[A-Za-z0-9-]{1,64}$/.test(first) ? first : "";
  }
  function loopbackShell() {
    var token = pageToken();
    var base = "/k/" + encodeURIComponent(token) + "/";
    var source = null;
    function events() {
      if (source) return source;
      source = new EventSource(base + "events");
      return source;
    }
    return {
      invoke: function (name, args) {
        var headers = { "Content-Type": "application/json", "X-Fennick-Token": token };
        var language = pageLanguage();
        if (language) headers["X-Fennick-Language"] = language;
        return fetch("/invoke/" + encodeURIComponent(name), {
          method: "POST",
          headers: headers,
          body: JSON.stringify(args || {}),
          credentials: "omit"
        }).then(function (response) {
          return response.json();
        }).then(function (answer) {
          if (answer.ok) return answer.value;
          throw answer.error;
        });
      },
      convertFileSrc: function (id, scheme) {
        return base + encodeURIComponent(scheme || "asset") + "/" + encodeURIComponent(id);
      },
      listen: function (name, handler) {
        var wrapped = function (message) {
          handler({ event: name, payload: JSON.parse(message.data) });
        };
        events().addEventListener(name, wrapped);
        return Promise.resolve(function () { events().removeEventListener(name, wrapped); });
      },
      publish: function (global) { window.__FENNICK__ = global; }
    };
  }
})();
