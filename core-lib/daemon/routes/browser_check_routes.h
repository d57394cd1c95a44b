// POST /verify/browser runs the browser check to its end (minutes) and
// answers its record, always with status 200, logged under "browser";
// GET /verify/browser/progress answers the progress record meanwhile.
#pragma once

#include <span>

#include "core-lib/daemon/routes/server.h"

namespace qm::daemon {

std::span<const BuiltHandler> browser_check_handlers();

}  // namespace qm::daemon
