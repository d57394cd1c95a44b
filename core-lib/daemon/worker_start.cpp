#include "core-lib/daemon/worker_start.h"

#include <fmt/core.h>

#include "core-lib/daemon/late_worker_enabler.h"
#include "core-lib/daemon/state/print_routines.h"
#include "core-lib/daemon/state/config_steps.h"
#include "core-lib/daemon/state/workers_stopped.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/vault/feature_folders.h"
#include "core/models/vault_layout.h"

namespace qm::daemon {

std::vector<workers::WorkerHandle> start_sidecars_and_workers(const models::AppConfig& config,
                                                              const std::filesystem::path& registry_dir,
                                                              const std::string& identity_id,
                                                              std::shared_ptr<DaemonState> state,
                                                              runtime::Runtime* runtime, const WorkerTimers& timers) {
  const models::AppFeatures features = models::effective_features(config);
  services::scaffold_feature_folders(config.quillmoor_path, features);
  const bool ollama_wanted = features.caption_photos ||
                             (features.claude_code && (config.claude_backend == models::ClaudeBackend::ollama_local ||
                                                       config.claude_backend == models::ClaudeBackend::ollama_cloud));
  if (!ollama_wanted) {
    eprint(
        fmt::format("  [sidecar] ollama \xe2\x80\x94 not started: photo captioning is off and the AI engine ({}) "
                    "does not run through Ollama; it starts on demand if that changes\n",
                    claude_backend_display_name(config.claude_backend)));
  }
  if (features.caption_photos && config.vlm_backend == models::VlmBackend::swiftlm) {
    eprint(
        "  [sidecar] swiftlm \xe2\x80\x94 vlm_backend==swiftlm but not Apple Silicon; expecting upgrade migration to "
        "flip to ollama on next launch\n");
  }

  workers::WorkerContext context = worker_context(config, registry_dir, identity_id, *state, runtime);
  context.resource_pass = timers.resource_pass;
  context.geocode_cycle = timers.geocode_cycle;
  context.vault_sync_tick = timers.vault_sync_tick;
  context.vault_sync_quiet = timers.vault_sync_quiet;
  std::vector<workers::WorkerHandle> handles;
  std::vector<std::string> started;
  for (const auto& [name, enabled] : worker_names(features)) {
    if (!worker_known_here(name)) continue;
    if (!enabled) {
      eprint(fmt::format("  [worker] {} \xe2\x80\x94 disabled\n", name));
      continue;
    }
    if (auto handle = start_workers(context, name, state, timers)) {
      handles.push_back(std::move(*handle));
      started.emplace_back(name);
      eprint(fmt::format("  [worker] {} \xe2\x80\x94 started\n", name));
    } else {
      eprint(fmt::format("  [worker] {} \xe2\x80\x94 not available on this platform\n", name));
    }
  }
  if (auto monitor = workers::start_worker("resource_monitor", context)) {
    handles.push_back(std::move(*monitor));
    started.emplace_back("resource_monitor");
    eprint("  [worker] resource_monitor \xe2\x80\x94 started\n");
  }
  state->worker_names.set(started);
  // Workers the person stopped stay stopped across a restart: their tasks
  // wait at the closed gate until POST /process/start.
  if (workers_saved_stopped()) {
    state->worker_gate->set_open(false);
    eprint("  [worker] all \xe2\x80\x94 held stopped, as they were left; POST /process/start resumes them\n");
  } else {
    state->workers_running.store(true);
    state->event_emitter->emit("daemon-workers-starting", json::Value::object());
  }
  if (runtime != nullptr) {
    LateWorkerOptions watch{.poll = timers.feature_watch, .timers = timers, .out = nullptr};
    boost::asio::co_spawn(runtime->executor(), late_worker_enabler(state, context, std::move(started), watch),
                          boost::asio::detached);
  }
  return handles;
}

}  // namespace qm::daemon
