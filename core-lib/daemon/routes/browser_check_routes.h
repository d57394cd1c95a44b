// POST /verify/browser runs the browser check to its end (minutes) and
// answers its record, always with status 200, logged under "browser";
// GET /verify/browser/progress answers the progress record meanwhile.
#pragma once

#include <span>

#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

std::span<const RouteRow> browser_check_routes();

}  // namespace qm::daemon
