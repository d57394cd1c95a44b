// The life archive's steering of agent rounds: start a round of a cadence
// now (for a piece of the life, an era, after the captions, with a note),
// type into the live round, end one of this application's round sessions.
// Arguments at fault are refused before anything reaches the daemon.
//
//   auto body = round_trigger_body("weekly", std::nullopt, "2024-05", " look ", false);
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core/models/round_bodies.h"
#include "platform/error.h"

namespace qm::desktop {

// The body of POST /dreamer/trigger, or why the arguments are refused.
// An era the page gives must read as the daemon's era record.
qm::Result<models::DreamerTriggerBody> round_trigger_body(std::string_view cadence, const json::Value* era,
                                                          const std::optional<std::string>& period,
                                                          const std::optional<std::string>& note, bool after_captions);

qm::Result<void> trigger_round(const models::DreamerTriggerBody& body);
qm::Result<void> message_round(std::string_view text, std::string_view cadence);
qm::Result<void> kill_round(std::string_view name);

}  // namespace qm::desktop
