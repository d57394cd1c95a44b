// ==== account and reports ====
// The chrome's "Your account" button asks the account command and opens the
// account screen with its answer. The problem report opens from the daemon
// banner and the setup screen through the same `Page.show`, its command
// opening the form.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function" || !Page.el) return;
  var el = Page.el, btn = Page.button, word = Page.word;

  // The account screen: signed in (the address and sign-out), the sign-in
  // by an e-mailed code, or, for an edition without an account service, the
  // line that there is nothing to sign in to.
  function drawAccount(host, P, args) {
    var answer = args && args.answer;
    var got = answer && typeof answer === "object" ? Promise.resolve(answer) : Page.call("account", { locale: systemLocale() });
    return got.then(/** @param {AccountScreenReply} a */ function (a) {
      a = a && typeof a === "object" ? a : {};
      var w = a.words && typeof a.words === "object" ? a.words : {};
      host.textContent = "";
      var box = el("section", "account-screen");
      box.id = "account";
      box.setAttribute("data-signed-in", a.signed_in ? "true" : "false");
      var head = el("header", "screen-head");
      head.appendChild(el("h1", null, str(w.title) || tx("shell.account_title")));
      box.appendChild(head);
      if (a.signed_in) {
        box.appendChild(el("p", "account-who", str(w.signed_in_as) || str(a.email)));
        if (a.error) box.appendChild(el("p", "error-field", str(a.error)));
        box.appendChild(btn(str(w.sign_out) || tx("shell.account_sign_out"), "quiet", function () {
          Page.call("account_sign_out", {}).then(function () { Page.openScreen("account"); }, noop);
        }));
      } else if (a.can_sign_in) {
        box.appendChild(signInForm(w));
      } else {
        box.appendChild(el("p", "account-none", tx("shell.account_no_sign_in")));
      }
      if (w.closing_line) box.appendChild(el("p", "account-closing", str(w.closing_line)));
      host.appendChild(box);
    }, function (error) {
      host.textContent = "";
      host.appendChild(el("p", "placeholder", String(error)));
    });
  }

  // The address, then the code sent to it.
  /** @param {AccountWords} w */
  function signInForm(w) {
    var form = el("form", "account-sign-in");
    form.addEventListener("submit", function (e) { e.preventDefault(); });
    form.appendChild(el("h2", null, str(w.signed_out_heading)));
    if (w.sign_in_hint) form.appendChild(el("p", "account-hint", str(w.sign_in_hint)));
    var said = el("p", "account-said");
    function addressStep() {
      form.querySelectorAll(".account-step").forEach(function (n) { n.remove(); });
      var step = el("div", "account-step");
      var email = el("input", "account-email");
      email.type = "email";
      email.setAttribute("aria-label", str(w.email_label));
      email.placeholder = str(w.email_prompt);
      step.appendChild(email);
      step.appendChild(btn(str(w.email_me_code), "primary account-send", function () {
        said.textContent = "";
        Page.invoke("account_send_code", { email: email.value }).then(function () { codeStep(email.value.trim()); }, function (error) {
          said.textContent = String(error) === "invalid-email" ? str(w.email_invalid) : String(error);
        });
      }));
      form.insertBefore(step, said);
    }
    function codeStep(address) {
      form.querySelectorAll(".account-step").forEach(function (n) { n.remove(); });
      var step = el("div", "account-step");
      step.appendChild(el("p", null, str(w.code_sent).split("{address}").join(isolate(address))));
      var code = el("input", "account-code");
      code.setAttribute("aria-label", str(w.code_label));
      code.autocomplete = "one-time-code";
      step.appendChild(code);
      step.appendChild(btn(str(w.sign_in), "primary account-verify", function () {
        Page.call("account_verify", { email: address, code: code.value }).then(function () { Page.openScreen("account"); }, noop);
      }));
      step.appendChild(btn(str(w.different_address), "quiet account-again", addressStep));
      if (w.link_note) step.appendChild(el("p", "account-hint", str(w.link_note)));
      form.insertBefore(step, said);
    }
    form.appendChild(said);
    addressStep();
    return form;
  }

  Page.addScreen("account", null, drawAccount);
  byId("account-button").addEventListener("click", function () { Page.show("account", "account", { locale: systemLocale() }); });
})();
