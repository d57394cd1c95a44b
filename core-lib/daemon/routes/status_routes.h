// GET /status, GET /health and GET /progress: the rows that answer from the
// status source alone, so they serve without the daemon's shared state.
#pragma once

#include <span>

#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

// The rows of this family of routes.
std::span<const RouteRow> status_routes();

}  // namespace qm::daemon
