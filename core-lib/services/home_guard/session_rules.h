// The settings every agent session the system starts gets for the agent's
// automatic mode: the environment it works in and the kinds of action that
// are this system's ordinary work, each list after the agent's own defaults.
#pragma once

#include <string_view>

namespace qm::services::home_guard {

// One line of compact JSON: {"autoMode":{"allow":[...],"environment":[...]}}.
std::string_view home_guard_session_rules();

}  // namespace qm::services::home_guard
