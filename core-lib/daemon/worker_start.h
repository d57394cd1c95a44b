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

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/daemon/daemon_state.h"
#include "core-lib/workers/manager.h"
#include "core/models/config_record.h"

namespace qm::daemon {

// The AI engine's name as the daemon's lines show it: "Anthropic",
// "OllamaLocal", "OllamaCloud" or "SwiftlmLocal".
std::string_view claude_backend_display_name(models::ClaudeBackend backend);

// The fifteen workers in start order, each with whether the features allow it.
std::vector<std::pair<std::string_view, bool>> worker_names(const models::AppFeatures& features);

// The context every worker receives, over the state's shared handles.
workers::WorkerContext worker_context(const models::AppConfig& config, const std::filesystem::path& registry_dir,
                                      const std::string& identity_id, DaemonState& state, runtime::Runtime* runtime);

// Starts one worker by name (the GPU scheduler here, every other through the
// worker manager); nothing when this program does not have it.
std::optional<workers::WorkerHandle> start_workers(const workers::WorkerContext& context, std::string_view name);

// The whole step; answers the handles of the workers it started. Records their
// names and the started flag in the state and announces
// "daemon-workers-starting".
std::vector<workers::WorkerHandle> start_sidecars_and_workers(const models::AppConfig& config,
                                                              const std::filesystem::path& registry_dir,
                                                              const std::string& identity_id,
                                                              std::shared_ptr<DaemonState> state,
                                                              runtime::Runtime* runtime);

}  // namespace qm::daemon
