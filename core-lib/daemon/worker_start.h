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
#include "core-lib/workers/manager.h"
#include "core/models/config_record.h"

namespace qm::daemon {

// The workers' timers; the defaults are the daemon's, tests shorten them.
struct WorkerTimers {
  std::chrono::milliseconds gpu_scan{10000};        // transcription scanner's rhythm
  std::chrono::milliseconds gpu_status{60000};      // GPU status logger
  std::chrono::milliseconds engine_stall{600000};   // speech engine silent this long: stalled
  std::chrono::milliseconds engine_ready{30000};    // speech engine's ready line
  std::chrono::milliseconds resource_pass{60000};   // resource monitor's pause
  std::chrono::milliseconds geocode_cycle{60000};   // geocoding processor's rhythm
  std::chrono::milliseconds feature_watch{5000};    // between looks for workers enabled later
  std::chrono::milliseconds caption_scan{30000};    // caption scanner's rhythm
  std::chrono::milliseconds triage_scan{15000};     // triage scanner's rhythm
  std::chrono::milliseconds caption_request{600000};  // one caption request to the model server
};

// True when this program can say something about the name: a worker it has,
// or one whose work runs elsewhere. Other names are passed over in silence.
bool worker_known_here(std::string_view name);

// The fifteen workers in start order, each with whether the features allow it.
std::vector<std::pair<std::string_view, bool>> worker_names(const models::AppFeatures& features);

// The context every worker receives, over the state's shared handles.
workers::WorkerContext worker_context(const models::AppConfig& config, const std::filesystem::path& registry_dir,
                                      const std::string& identity_id, DaemonState& state, runtime::Runtime* runtime);

// Starts one worker by name (the GPU scheduler here, over the daemon state,
// every other through the worker manager); nothing when this program does
// not have it or no runtime was given.
std::optional<workers::WorkerHandle> start_workers(const workers::WorkerContext& context, std::string_view name,
                                                   const std::shared_ptr<DaemonState>& state,
                                                   const WorkerTimers& timers = {});

// The whole step; answers the handles of the workers it started, the
// resource monitor's last. Records their names and the started flag in the
// state, announces "daemon-workers-starting" and leaves the feature watch
// running (late_worker_enabler.h). Without a runtime nothing is spawned (the
// lines and the records are still made).
std::vector<workers::WorkerHandle> start_sidecars_and_workers(const models::AppConfig& config,
                                                              const std::filesystem::path& registry_dir,
                                                              const std::string& identity_id,
                                                              std::shared_ptr<DaemonState> state,
                                                              runtime::Runtime* runtime,
                                                              const WorkerTimers& timers = {});

}  // namespace qm::daemon
