// GET /prerequisites: the outside programs the set-up screens list, each
// installed or missing, with its install hint: {"tools": [...]}.
#pragma once

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

json::Value handle_prerequisites();

std::span<const RouteRow> prerequisites_routes();

}  // namespace qm::daemon
