// The routes of spoken capture that await the daemon's shared state: the
// recording of a listen request (POST /listen/:id/audio) and the live
// voice-memo watch (GET /voice-memos/access, POST /voice-memos/watch/start and
// /stop). Their bodies are coroutines on the daemon's runtime.
#pragma once

#include <span>

#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

// The rows of this family of routes.
std::span<const RouteRow> capture_routes();

}  // namespace qm::daemon
