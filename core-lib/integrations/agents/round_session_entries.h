// The round sessions of the terminal multiplexer as the digest of rounds in
// progress lists them: one entry per session name, in the names' order,
// with what the name tells (`session`, `cadence`, `map`, `spawned_at`; null
// where the name is not a round session's or carries no map).
#pragma once

#include <string>
#include <vector>

#include "codec/json_value.h"

namespace qm::agents {

std::vector<json::Value> round_session_entries(const std::vector<std::string>& names);

}  // namespace qm::agents
