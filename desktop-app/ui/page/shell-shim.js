// The page global of the loopback shell: `core.invoke` posts a call to
// /invoke/<name> (the per-launch token travels in the page's cookie),
// `event.listen` follows /events.
(function () {
  "use strict";
  var source = null;
  var listeners = {};
  function events() {
    if (source) return source;
    source = new EventSource("/events");
    return source;
  }
  window.__FENNICK__ = {
    core: {
      invoke: function (name, args) {
        return fetch("/invoke/" + encodeURIComponent(name), {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify(args || {}),
          credentials: "same-origin"
        }).then(function (response) {
          return response.json();
        }).then(function (answer) {
          if (answer.ok) return answer.value;
          throw answer.error;
        });
      },
      convertFileSrc: function (token, scheme) {
        return "/" + encodeURIComponent(scheme || "asset") + "/" + encodeURIComponent(token);
      }
    },
    event: {
      listen: function (name, handler) {
        var wrapped = function (message) {
          handler({ event: name, payload: JSON.parse(message.data) });
        };
        events().addEventListener(name, wrapped);
        (listeners[name] = listeners[name] || []).push(wrapped);
        return Promise.resolve(function () { events().removeEventListener(name, wrapped); });
      }
    }
  };
})();
