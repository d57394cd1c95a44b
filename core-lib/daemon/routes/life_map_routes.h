// The life map over the daemon's HTTP API: POST /life/map/sync writes the
// person records planned from the archive, GET /life/map/view draws the map
// (radar, network or lifelines), GET /life/map/person shows one person, and
// POST /life/map/say records what the person says about someone.
//
// Every outcome is answered 200 with a JSON object whose "ok" says which it
// was; only a query or body that cannot be read is refused by the HTTP layer.
#pragma once

#include <span>

#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

std::span<const RouteRow> life_map_routes();

}  // namespace qm::daemon
