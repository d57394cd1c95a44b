// The round-permission list: what agent rounds were allowed to do, each
// with a way to take the permission back. It is a part of the page's one
// registry ("sessions/round-permissions"), drawn into the host the page
// gives it.
(function () {
  "use strict";
  window.RoundPerms = {
    // draw(host, page) draws the list; false when no list is built.
    show: /** @param {PageApi} page */ function (host, page) {
      var drawList = screenOf("sessions/round-permissions");
      if (!drawList) return false;
      drawList(host, page);
      return true;
    }
  };

  // The day a rule was allowed, as a medium date in the page's language; the
  // daemon's text as it came when it is no date.
  function day(at) {
    var when = Date.parse(str(at));
    if (!str(at) || isNaN(when)) return str(at);
    try {
      return new Intl.DateTimeFormat(document.documentElement.lang || undefined, { dateStyle: "medium" }).format(new Date(when));
    } catch (error) {
      return str(at);
    }
  }
  // "Allowed {date}. The AI tried: {what}" with both filled in, in one pass
  // so that a placeholder inside what the round tried stays as it is.
  function allowedOn(text, date, what) {
    return str(text).replace(/\{(date|what)\}/g, function (whole, key) { return key === "date" ? date : isolate(what); });
  }

  // A list that could not be read says so; it is never drawn as empty.
  /** @param {PageApi} page */
  function drawPermissions(host, page, failedBefore) {
    var el = page.el;
    return page.invoke("round_permissions", { locale: systemLocale() }).then(/** @param {RoundPermissionsReply} answer */ function (answer) {
      answer = answer && typeof answer === "object" ? answer : {};
      var words = answer.words && typeof answer.words === "object" ? answer.words : {};
      var w = function (key) { return str(words[key]) || key; };
      host.textContent = "";
      host.setAttribute("data-ok", answer.ok === true ? "true" : "false");
      host.appendChild(el("h3", null, w("perm_title")));
      host.appendChild(el("p", "hint", w("perm_intro")));
      var allowed = Array.isArray(answer.allowed) ? answer.allowed : [];
      if (answer.ok !== true) {
        host.appendChild(el("p", "placeholder perm-could-not", w("perm_could_not_ask")));
      } else if (!allowed.length) {
        host.appendChild(el("p", "placeholder perm-empty", w("perm_empty")));
      } else {
        var list = el("ul", "perm-list");
        allowed.forEach(function (rule) {
          if (!rule || typeof rule !== "object") return;
          var li = el("li", "perm-rule");
          li.setAttribute("data-card", str(rule.card));
          var body = el("div", "perm-words");
          var rules = el("div", "perm-codes");
          (Array.isArray(rule.rules) ? rule.rules : []).forEach(function (r) { rules.appendChild(el("code", null, str(r))); });
          body.appendChild(rules);
          body.appendChild(el("p", "perm-when", allowedOn(w("perm_allowed_on"), day(rule.at), str(rule.what))));
          li.appendChild(body);
          var remove = page.button(w("perm_remove"), "quiet perm-remove", function () {
            remove.disabled = true;
            page.invoke("round_permission_remove", { card: str(rule.card) }).then(/** @param {RoundPermissionRemoveAnswer} reply */ function (reply) {
              return !(reply && reply.ok === true);
            }, function () { return true; }).then(function (failed) { drawPermissions(host, page, failed); });
          });
          li.appendChild(remove);
          list.appendChild(li);
        });
        host.appendChild(list);
      }
      if (failedBefore) host.appendChild(el("p", "perm-failed", w("perm_remove_failed")));
    }, function (error) {
      host.textContent = "";
      host.appendChild(el("p", "placeholder perm-could-not", String(error)));
    });
  }
  addScreen("sessions/round-permissions", null, /** @param {PageApi} page */ function (host, page) { drawPermissions(host, page, false); });
})();
