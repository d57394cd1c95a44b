// POST /process/start and POST /process/stop: the person's switch of the
// daemon's background workers. Stopping closes the workers' run gate, so each
// worker ends the round it is in and then waits (the GPU loop finishes its
// running job and starts no other; the scanners queue nothing); starting
// opens it again. The worker tasks themselves live on, so starting twice never
// runs two copies of a worker. The choice is saved beside the configuration,
// and a daemon that starts while it says "stopped" keeps its workers stopped
// until POST /process/start.
//
//   json::Value reply = stop_workers(*state);   // {"message":"Workers stopping","ok":true}
//   reply = stop_workers(*state);               // {"error":"Workers not running","ok":false}
#pragma once

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/state/workers_stopped.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

// Sets the running flag and the run gate, publishes "daemon-workers-starting"
// and saves the choice; `ok` false with "Workers already running" when they
// run.
json::Value start_workers_on_request(DaemonState& state);

// The mirror image: "daemon-workers-stopping", "Workers stopping", or "Workers
// not running".
json::Value stop_workers_on_request(DaemonState& state);

// The rows of this family of routes.
std::span<const RouteRow> process_routes();

}  // namespace qm::daemon
