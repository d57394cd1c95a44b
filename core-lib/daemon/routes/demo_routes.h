// POST /demo/provision: builds the made-up demo vault from the public demo
// dataset and answers when it is ready, with the job's status and object
// (200 with the counts, or 409/500/502 with `ok` false and `why`). The body
// ({"photos": bool, "into_active_vault": bool}) may be left out; one that
// cannot be read counts as left out.
#pragma once

#include <span>

#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

std::span<const RouteRow> demo_routes();

}  // namespace qm::daemon
