#include "core-lib/daemon/worker_start.h"

#include <fmt/core.h>

#include "core-lib/daemon/gpu_worker.h"
#include "core-lib/daemon/late_worker_enabler.h"
#include "core-lib/daemon/state/print_routines.h"
#include "core-lib/daemon/state/config_steps.h"
#include "core-lib/daemon/state/workers_stopped.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/vault/feature_folders.h"
#include "core/models/vault_layout.h"

namespace qm::daemon {

bool worker_known_here(std::string_view name) {
  return name == "gpu_scheduler" || workers::worker_is_built(name) || workers::worker_runs_elsewhere(name);
}

std::vector<std::pair<std::string_view, bool>> worker_names(const models::AppFeatures& f) {
  return {
      {"voice_watcher", f.capture_voice_memos},
      {"media_watcher", true},
      {"vault_sync", true},
      {"photo_watcher", f.capture_photos || f.capture_videos},
      {"gpu_scheduler", f.caption_photos || f.transcribe_audio},
      {"reconciler", true},
      {"geocoding_processor", f.capture_photos},
      {"metadata_enrichment_processor", f.capture_photos},
      {"time_logs_source_watcher", f.capture_time_logs},
      {"time_logs_watcher", f.capture_time_logs},
      {"time_rollup_processor", f.time_reporting},
      {"dreamer_cron", f.claude_code},
      {"rollup_watcher", f.generate_rollups},
      {"rollup_processor", f.generate_rollups},
      {"questions_watcher", true},
      {"breadcrumb_processor", true},
  };
}

workers::WorkerContext worker_context(const models::AppConfig& config, const std::filesystem::path& registry_dir,
                                      const std::string& identity_id, DaemonState& state, runtime::Runtime* runtime) {
  return workers::WorkerContext{.registry_dir = registry_dir,
                                .notes_dir = models::notes_dir(config),
                                .vault_root = config.quillmoor_path,
                                .identity_id = identity_id,
                                .agent_program = {},
                                .runtime = runtime,
                                .event_emitter = state.event_emitter,
                                .registry_index = state.registry_index,
                                .gpu_wake = state.gpu_wake,
                                .transcription_abort = state.transcription_abort,
                                .dispatch_busy = state.dispatch_busy,
                                .transcription_active = state.transcription_active,
                                .gate = state.worker_gate};
}

std::optional<workers::WorkerHandle> start_workers(const workers::WorkerContext& context, std::string_view name,
                                                   const std::shared_ptr<DaemonState>& state,
                                                   const WorkerTimers& timers) {
  if (name == "gpu_scheduler") {
    if (context.runtime == nullptr || !state) return std::nullopt;
    // Its start publishes the queue and the speech engine, then leaves the
    // scheduler's own tasks running.
    boost::asio::co_spawn(context.runtime->executor(), start_gpu_worker(state, context.registry_dir, timers),
                          boost::asio::detached);
    return workers::WorkerHandle{.name = std::string(name)};
  }
  return workers::start_worker(name, context);
}

std::vector<workers::WorkerHandle> start_sidecars_and_workers(const models::AppConfig& config,
                                                              const std::filesystem::path& registry_dir,
                                                              const std::string& identity_id,
                                                              std::shared_ptr<DaemonState> state,
                                                              runtime::Runtime* runtime,
                                                              const WorkerTimers& timers) {
  const models::AppFeatures features = models::effective_features(config);
  services::scaffold_feature_folders(config.quillmoor_path, features);
  const bool ollama_wanted =
      features.caption_photos ||
      (features.claude_code && (config.claude_backend == models::ClaudeBackend::ollama_local ||
                                config.claude_backend == models::ClaudeBackend::ollama_cloud));
  if (!ollama_wanted) {
    eprint(fmt::format("  [sidecar] ollama \xe2\x80\x94 not started: photo captioning is off and the AI engine ({}) "
                       "does not run through Ollama; it starts on demand if that changes\n",
                       claude_backend_display_name(config.claude_backend)));
  }
  if (features.caption_photos && config.vlm_backend == models::VlmBackend::swiftlm) {
    eprint("  [sidecar] swiftlm \xe2\x80\x94 vlm_backend==swiftlm but not Apple Silicon; expecting upgrade migration to "
           "flip to ollama on next launch\n");
  }

  workers::WorkerContext context = worker_context(config, registry_dir, identity_id, *state, runtime);
  context.resource_pass = timers.resource_pass;
  context.geocode_cycle = timers.geocode_cycle;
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
