// The round-permission list: what agent rounds were allowed to do, each
// with a way to take the permission back. Its screen registers here and is
// drawn into the host the page gives it.
(function () {
  "use strict";
  var drawList = null;
  window.RoundPerms = {
    register: function (draw) { drawList = draw; },
    // draw(host, page) draws the list; false when no list is built.
    show: function (host, page) {
      if (typeof drawList !== "function") return false;
      drawList(host, page);
      return true;
    }
  };
})();
