// The last step of the daemon's start-up: the sidecar verdicts and the start
// of every background worker the features in force allow, in the order of the
// worker table. The run loop calls it once the index is ready; the set-up gate
// calls it when onboarding completes.
//
//   std::vector<workers::WorkerHandle> started =
//       start_sidecars_and_workers(config, registry, identity, state, &runtime);
//   eprint(fmt::format("Started {} background workers\n", started.size()));
//
// A worker that this program does not have yet is neither started nor listed;
// the names whose work runs elsewhere are reported as not available here.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/worker_table.h"
#include "core-lib/workers/manager.h"
#include "core/models/config_record.h"

namespace qm::daemon {

// The whole step; answers the handles of the workers it started, the
// resource monitor's last. Records their names and the started flag in the
// state, announces "daemon-workers-starting" and leaves the feature watch
// running (late_worker_enabler.h). Without a runtime nothing is spawned (the
// lines and the records are still made).
std::vector<workers::WorkerHandle> start_sidecars_and_workers(
    const models::AppConfig& config, const std::filesystem::path& registry_dir, const std::string& identity_id,
    std::shared_ptr<DaemonState> state, runtime::Runtime* runtime, const WorkerTimers& timers = {});

}  // namespace qm::daemon
