// ==== account and reports ====
// The chrome's "Your account" button asks the account command (a screen
// added under the name "account" opens with its answer). The problem report
// opens from the daemon banner and the setup screen through the same
// `Page.show`, its command opening the form.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page) return;
  byId("account-button").addEventListener("click", function () { Page.show("account", "account", {}); });
})();
