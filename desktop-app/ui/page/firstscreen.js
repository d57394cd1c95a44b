// The first screen every edition opens on: the vault, its daemon and what
// the daemon is doing, drawn from the first-run facts (`stage`).
(function () {
  "use strict";
  function fact(list, label, value, tone) {
    var li = el("li");
    li.appendChild(el("span", "label", label));
    var v = el("span", "value" + (tone ? " " + tone : ""), value);
    li.appendChild(v);
    list.appendChild(li);
    return v;
  }
  // What the daemon did lately, newest first; kept across redraws.
  var recent = [];
  function drawActivity(list) {
    list.textContent = "";
    recent.forEach(function (item) {
      var li = el("li", null, item.at + "  " + item.name);
      li.setAttribute("data-event", item.name);
      list.appendChild(li);
    });
  }
  var FirstScreen = {
    draw: function (root, facts) {
      root.textContent = "";
      var name = facts.app_name || "Tallyfern";
      root.appendChild(el("h1", null, facts.daemon_ok ? "Your " + name + " is running" : "Getting " + name + " ready"));
      root.appendChild(el("p", "lede", facts.daemon_ok
        ? "Everything you add to your folder is read and kept here."
        : "The part of " + name + " that reads your folder is not answering yet."));
      var list = el("ul", "facts");
      list.id = "facts";
      fact(list, "Folder", facts.vault || "", facts.vault_exists ? "" : "bad");
      fact(list, "Folder state", facts.vault_is_ours ? "ready" : (facts.vault_exists ? "not set up" : "not made yet"),
           facts.vault_is_ours ? "good" : "bad");
      var daemon = fact(list, "Reader", facts.daemon_ok ? "answering on port " + facts.daemon_port : "away",
                        facts.daemon_ok ? "good" : "bad");
      daemon.id = "daemon-state";
      fact(list, "First question", facts.setup_answered ? "answered" : (facts.setup_asked ? "waiting for you" : "not asked yet"));
      root.appendChild(list);
      var activity = el("ul", "activity");
      activity.id = "activity";
      drawActivity(activity);
      root.appendChild(activity);
    },
    noteActivity: function (root, name) {
      recent.unshift({ at: new Date().toISOString().slice(11, 19), name: name });
      if (recent.length > 8) recent.length = 8;
      var list = root.querySelector("#activity");
      if (list) drawActivity(list);
    },
    clearActivity: function (root) {
      recent = [];
      var list = root.querySelector("#activity");
      if (list) drawActivity(list);
    }
  };
  window.FirstScreen = FirstScreen;
})();
