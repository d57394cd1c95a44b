// The rows of the listen routes: POST /listen, GET /listen/pending, GET
// /listen/:id (a long poll), POST /listen/:id/started and POST
// /listen/:id/cancel, over the listen requests (listen/listen_requests.h).
#pragma once

#include <span>

#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

// The rows of this family of routes.
std::span<const RouteRow> listen_routes();

}  // namespace qm::daemon
