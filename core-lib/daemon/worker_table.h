// The table of the daemon's background workers: which names this program
// knows, the fifteen in start order with whether the features allow each, the
// context they all receive, and the start of one by name. The start-up's last
// step (worker_start.h) and the feature watch (late_worker_enabler.h) start
// workers through it.
//
//   for (auto [name, enabled] : worker_names(models::effective_features(config)))
//     if (enabled && worker_known_here(name)) start_workers(context, name, state, timers);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/worker_timers.h"
#include "core-lib/workers/manager.h"
#include "core/models/config_record.h"

namespace qm::daemon {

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

}  // namespace qm::daemon
