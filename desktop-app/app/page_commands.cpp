// Commands of the page's shared state: the person's acceptance that the
// coding agent may sign into web portals, and the consent banner's answer.
#include "desktop-app/app/acceptance.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/windows/tray_model.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

struct AcceptanceAnswerArgs {
  std::string slug;
  std::optional<std::string> question_text;
  bool accept;
};
struct AcceptanceForArgs {
  std::optional<std::string> kind;
  std::string slug;
  std::optional<std::string> locale;
};
struct ConsentBannerAnswerArgs {
  bool accept;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::AcceptanceAnswerArgs> =
    record<desktop::AcceptanceAnswerArgs>("AcceptanceAnswerArgs", field(&desktop::AcceptanceAnswerArgs::slug, "slug"),
                                          field(&desktop::AcceptanceAnswerArgs::question_text, "questionText"),
                                          field(&desktop::AcceptanceAnswerArgs::accept, "accept"));
template <>
inline constexpr auto describe<desktop::AcceptanceForArgs> = record<desktop::AcceptanceForArgs>(
    "AcceptanceForArgs", field(&desktop::AcceptanceForArgs::kind, "kind"),
    field(&desktop::AcceptanceForArgs::slug, "slug"), field(&desktop::AcceptanceForArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::ConsentBannerAnswerArgs> = record<desktop::ConsentBannerAnswerArgs>(
    "ConsentBannerAnswerArgs", field(&desktop::ConsentBannerAnswerArgs::accept, "accept"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

// ---- Acceptance ----

// Only a sign-in question ("login") asks for the acceptance.
qm::Result<AcceptanceReply> acceptance_for(CommandInput&, const AcceptanceForArgs& a) {
  const auto kind = a.kind;
  if (!kind || *kind != "login") return AcceptanceReply{};
  return acceptance_reply(a.slug, 0, a.locale);
}

qm::Result<AcceptanceReply> acceptance_before_close(CommandInput&, const LocaleArgs& a) {
  return acceptance_reply(std::nullopt, 1, a.locale);
}

qm::Result<bool> acceptance_answer(CommandInput&, const AcceptanceAnswerArgs& a) {
  return answer_acceptance(a.slug, a.question_text, a.accept);
}

qm::Result<bool> acceptance_accept_for_close(CommandInput&) { return accept_for_close(); }

// Declining the banner records the decline as far as it can and ends the
// application through the quit routine.
qm::Result<bool> consent_banner_answer(CommandInput& in, const ConsentBannerAnswerArgs& a) {
  if (a.accept) return acceptance_accept_for_close(in);
  decline_for_close();
  quit_application(in.app);
  return false;
}

qm::Result<bool> consent_confirm(CommandInput&) { return confirm_standing_acceptance(); }

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/app/page_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList page_bodies() { return kBodies; }

}  // namespace qm::desktop
