// Commands of the page's shared state: the person's acceptance that the
// coding agent may sign into web portals, and the consent banner's answer.
#include "desktop-app/app/acceptance.h"
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/windows/tray_model.h"

namespace qm::desktop {

namespace {

// ---- Acceptance ----

// Only a sign-in question ("login") asks for the acceptance.
CommandResult acceptance_for(CommandInput& in) {
  const auto kind = in.args.opt_text("kind");
  if (!kind || *kind != "login") {
    json::Value out = json::Value::object();
    out["decision"] = json::Value();
    return out;
  }
  return acceptance_reply(in.args.text("slug"), 0, in.args.opt_text("locale"));
}

CommandResult acceptance_before_close(CommandInput& in) {
  return acceptance_reply(std::nullopt, 1, in.args.opt_text("locale"));
}

CommandResult acceptance_answer(CommandInput& in) {
  auto answered = answer_acceptance(in.args.text("slug"), in.args.opt_text("questionText"), in.args.boolean("accept"));
  if (!answered) return std::unexpected(answered.error());
  return json::Value(*answered);
}

CommandResult acceptance_accept_for_close(CommandInput&) {
  auto accepted = accept_for_close();
  if (!accepted) return std::unexpected(accepted.error());
  return json::Value(*accepted);
}

// Declining the banner records the decline as far as it can and ends the
// application through the quit routine.
CommandResult consent_banner_answer(CommandInput& in) {
  if (in.args.boolean("accept")) return acceptance_accept_for_close(in);
  decline_for_close();
  quit_application(in.app);
  return json::Value(false);
}

// Sorted by name.
constexpr NamedBody kBodies[] = {
    {"acceptance_accept_for_close", acceptance_accept_for_close},
    {"acceptance_answer", acceptance_answer},
    {"acceptance_before_close", acceptance_before_close},
    {"acceptance_for", acceptance_for},
    {"consent_banner_answer", consent_banner_answer},
};

}  // namespace

BodyList page_bodies() { return kBodies; }

}  // namespace qm::desktop
