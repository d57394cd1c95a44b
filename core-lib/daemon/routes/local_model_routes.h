// The rows of the local model routes: GET /local-llm, POST /local-llm/unload
// and /local-llm/release, POST /vlm/resume and POST /vlm/caption-assets, over
// the daemon's side of its local model servers (state/local_model_server.h).
#pragma once

#include <span>

#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

// The rows of this family of routes.
std::span<const RouteRow> local_model_routes();

}  // namespace qm::daemon
