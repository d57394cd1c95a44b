// The routes that show and steer the agents' tmux sessions: the session list
// with the sweeper's records, the held rounds and the queued notes; one
// session's pane; starting the person's own session; ending a session; a
// round that signals its end; the person's note to a round (typed into its
// live session or queued) and the round trigger.
//
// Every route that names a session accepts only the system's own session
// names ("tf-"/"qm-" and letters, digits, "-", "_"); any other name is
// refused with 400 before tmux is asked.
#pragma once

#include <string_view>

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/round_bodies.h"

namespace qm::daemon {

json::Value handle_dreamer_sessions();
// The same, as a round asking for itself sees it: its own session and the
// notes queued for it, nothing of the other rounds.
json::Value handle_dreamer_sessions_of(std::string_view round);
json::Value handle_dreamer_message(const models::DreamerMessageBody& body);
json::Value handle_dreamer_trigger(const models::DreamerTriggerBody& body);

std::span<const RouteRow> session_routes();

}  // namespace qm::daemon
