#include "desktop-app/life/round_triggers.h"

#include "codec/json_reader.h"
#include "core-lib/integrations/agents/session_names.h"
#include "base/text.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/life/story_months.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

// A refusal the person reads, in the language of the screens.
std::string refusal(std::string_view key, const std::vector<decisions::Placeholder>& placeholders = {}) {
  return ui_text("app", key, load_ui_words(std::nullopt), placeholders);
}

// The round's step: done when the daemon's record says `ok`, else its
// refusal's words or the step's own.
template <class Body, class Reply>
qm::Result<void> round_reply(const models::PostRoute<Body, Reply>& route, const Body& body, std::string_view refused) {
  auto done = daemon_step(route, body, refused);
  if (!done) return qm::fail(std::move(done.error()));
  return {};
}

}  // namespace

qm::Result<models::DreamerTriggerBody> round_trigger_body(std::string_view cadence, const json::Value* era,
                                                          const std::optional<std::string>& period,
                                                          const std::optional<std::string>& note, bool after_captions) {
  models::DreamerTriggerBody body{.cadence = std::string(cadence), .after_captions = after_captions};
  if (note) {
    const std::string_view trimmed = base::trim(*note);
    if (!trimmed.empty()) body.note = std::string(trimmed);
  }
  if (period) {
    auto checked = check_piece_period(*period);
    if (!checked) return qm::fail(checked.error());
    if (*checked == "life" || checked->starts_with("era-")) {
      return qm::fail(refusal("life_round_whole_period", {{"period", *checked}}));
    }
    body.period = *checked;
  }
  if (era && !era->is_null()) {
    // The daemon refuses an era that is not its record; refused here, the
    // page hears why without a round trip.
    auto selected = codec::read_from_value<models::EraRef>(*era);
    if (!selected) return qm::fail("the era is not one the daemon reads: " + selected.error().display());
    body.selected_era = std::move(*selected);
  }
  return body;
}

qm::Result<void> trigger_round(const models::DreamerTriggerBody& body) {
  return round_reply(models::routes::kDreamerTrigger, body, refusal("life_round_not_started"));
}

qm::Result<void> message_round(std::string_view text, std::string_view cadence) {
  if (base::trim(text).empty()) return qm::fail(refusal("life_round_nothing_typed"));
  return round_reply(models::routes::kDreamerMessage,
                     models::DreamerMessageBody{.text = std::string(text), .cadence = std::string(cadence)},
                     refusal("life_round_none_running"));
}

qm::Result<void> kill_round(std::string_view name) {
  if (!name.starts_with(std::string(agents::kSessionPrefix) + "dreamer-")) {
    return qm::fail(std::string(name) + " is not one of this app's dreamer sessions");
  }
  return round_reply(models::routes::kDreamerKill, models::DreamerKillBody{.name = std::string(name)},
                     "Kill session failed");
}

}  // namespace qm::desktop
