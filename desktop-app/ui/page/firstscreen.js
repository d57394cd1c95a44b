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
      // The daemon's own name of the change, as a path is: left to right
      // in every language.
      li.dir = "ltr";
      list.appendChild(li);
    });
  }
  var FirstScreen = {
    draw: function (root, facts) {
      root.textContent = "";
      var name = { app: facts.app_name || "Tallyfern" };
      root.appendChild(el("h1", null, tx(facts.daemon_ok ? "shell.start_running" : "shell.start_getting_ready", name)));
      root.appendChild(el("p", "lede", tx(facts.daemon_ok ? "shell.start_running_lede" : "shell.start_away_lede", name)));
      var list = el("ul", "facts");
      list.id = "facts";
      // A path reads left to right in every language.
      fact(list, tx("shell.start_folder"), facts.vault || "", facts.vault_exists ? "" : "bad").dir = "ltr";
      fact(list, tx("shell.start_folder_state"), tx(facts.vault_is_ours ? "shell.start_state_ready" :
           (facts.vault_exists ? "shell.start_state_not_set_up" : "shell.start_state_not_made")),
           facts.vault_is_ours ? "good" : "bad");
      var daemon = fact(list, tx("shell.start_reader"), facts.daemon_ok ? tx("shell.start_reader_answering", { port: String(facts.daemon_port) })
                        : tx("shell.start_reader_away"), facts.daemon_ok ? "good" : "bad");
      daemon.id = "daemon-state";
      fact(list, tx("shell.start_first_question"), tx(facts.setup_answered ? "shell.start_question_answered" :
           (facts.setup_asked ? "shell.start_question_waiting" : "shell.start_question_not_asked")));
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
