// POST /studios/message: the person's message to one of the vault's studios,
// saved as a new brief in the studio's queue (so it is never lost) and then
// handed to the studio's running session, or to a new studio round.
#pragma once

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/round_bodies.h"

namespace qm::daemon {

json::Value handle_studios_message(const models::StudiosMessageBody& body);

std::span<const RouteRow> studio_routes();

}  // namespace qm::daemon
