// Two relays of the sessions screen to the daemon: starting the person's own
// interactive session, and the agent skill seeds the daemon offers. Each
// reads the daemon's reply; a reply that is not JSON fails with the JSON
// reader's text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::desktop {

// The new session's name from the reply of POST /dreamer/sessions/start:
// {"ok": true, "session": <text>}; else the reply's `error` text (even an
// empty one), else "Could not start a session".
qm::Result<std::string> started_session_of(std::string_view reply);
// The `seeds` of an {"ok": true} reply of GET /skill-seeds ([] when absent);
// else the reply's `error` text, else "could not read the skills".
qm::Result<json::Value> skill_seeds_of(std::string_view reply);

qm::Result<std::string> start_own_session();
qm::Result<json::Value> skill_seeds();

}  // namespace qm::desktop
