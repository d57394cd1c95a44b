// Commands of the sessions screen: the overview, the person's own session,
// engines, round permissions, skill seeds and the voice model.

#include "core/models/session_replies.h"
#include "desktop-app/setup/agent_account.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/sessions/round_permissions.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/setup/engine_change.h"
#include "desktop-app/terminal/session_relays.h"
#include "desktop-app/sessions/sessions_overview.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/sessions/voice_model.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

struct EngineChangeApplyArgs {
  std::string backend;
  std::optional<std::string> locale;
};
struct EngineChangeSheetArgs {
  std::optional<std::string> picked;
  std::optional<std::string> locale;
};
struct RoundPermissionRemoveArgs {
  std::string card;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::EngineChangeApplyArgs> = record<desktop::EngineChangeApplyArgs>(
    "EngineChangeApplyArgs", field(&desktop::EngineChangeApplyArgs::backend, "backend"),
    field(&desktop::EngineChangeApplyArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::EngineChangeSheetArgs> = record<desktop::EngineChangeSheetArgs>(
    "EngineChangeSheetArgs", field(&desktop::EngineChangeSheetArgs::picked, "picked"),
    field(&desktop::EngineChangeSheetArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::RoundPermissionRemoveArgs> = record<desktop::RoundPermissionRemoveArgs>(
    "RoundPermissionRemoveArgs", field(&desktop::RoundPermissionRemoveArgs::card, "card"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

qm::Result<models::AgentEnginesReply> agent_engine_choice_body(CommandInput&) { return agent_engine_choice(); }

qm::Result<AgentAccountCard> claude_account_body(CommandInput&, const LocaleArgs& a) {
  return claude_account(a.locale);
}

qm::Result<EngineChangeVerdict> engine_change_apply_body(CommandInput&, const EngineChangeApplyArgs& a) {
  return engine_change_apply(a.backend, load_ui_words(a.locale));
}

qm::Result<EngineChangeSheet> engine_change_sheet_body(CommandInput&, const EngineChangeSheetArgs& a) {
  return engine_change_sheet_reply(a.picked, load_ui_words(a.locale));
}

qm::Result<RoundPermissionRemoveAnswer> round_permission_remove(CommandInput&, const RoundPermissionRemoveArgs& a) {
  return remove_round_permission(a.card);
}

qm::Result<RoundPermissionsReply> round_permissions(CommandInput&, const LocaleArgs& a) {
  auto reply = get_from_daemon(models::routes::kRoundPermissionsView.path);
  return round_permissions_view(reply ? std::optional<std::string>(std::move(*reply)) : std::nullopt,
                                load_ui_words(a.locale));
}

qm::Result<std::string> session_start(CommandInput&) {
  // While the agent is missing or signed out nothing can run: the person is
  // told why, and no session is made for it to fail in.
  if (auto why = engine_blocked_now(std::nullopt)) return qm::fail(*why);
  return start_own_session();
}

qm::Result<SessionsOverviewReply> sessions_overview_body(CommandInput&, const LocaleArgs& a) {
  return sessions_overview(a.locale);
}

// The seeds as the daemon wrote them, each in the shape of its entry.
qm::Result<JsonReply<std::vector<models::SkillSeedEntry>>> skill_seeds_body(CommandInput&) {
  return json_reply<std::vector<models::SkillSeedEntry>>(skill_seeds());
}

qm::Result<std::string> voice_model_remove_body(CommandInput&) { return voice_model_remove(); }

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/sessions/session_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList session_bodies() { return kBodies; }

}  // namespace qm::desktop
