// POST /verify/engine: the onboarding engine check as a route. When the agent
// runs through the local model server, the server is started first if it is
// not running (its outcome is only logged); then the check runs, is logged
// under "engine" and is the reply, always with status 200.
#pragma once

#include <span>

#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

std::span<const RouteRow> engine_check_routes();

}  // namespace qm::daemon
