// GET /skill-seeds lists the skill seeds this app offers, each marked
// installed when the vault already holds that skill; POST /skill-seeds/shape
// writes one seed's prompt into the vault's .tmp and starts an agent session
// that reads it. Answers are 200 with `ok`.
#pragma once

#include <span>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

json::Value handle_skill_seeds();
json::Value handle_skill_seeds_shape(std::string_view id);

std::span<const RouteRow> skill_seed_routes();

}  // namespace qm::daemon
