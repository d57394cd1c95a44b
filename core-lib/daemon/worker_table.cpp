#include "core-lib/daemon/worker_table.h"

#include "core-lib/daemon/gpu_worker.h"
#include "core-lib/daemon/support/leaving_sends.h"
#include "core-lib/runtime/async.h"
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
      {"utility_claude_cron", f.claude_code},
      {"rollup_watcher", f.generate_rollups},
      {"rollup_processor", f.generate_rollups},
      {"questions_watcher", true},
      {"breadcrumb_processor", true},
  };
}

workers::WorkerContext worker_context(const models::AppConfig& config, const std::filesystem::path& registry_dir,
                                      const std::string& identity_id, DaemonState& state, runtime::Runtime* runtime) {
  workers::WorkerContext context{.registry_dir = registry_dir,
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
                                 .gate = state.worker_gate,
                                 .live_watch_tasks = state.live_watch_tasks};
  // What leaves the computer is sent when the person answers its card.
  context.on_answered_card = [vault = std::filesystem::path(config.quillmoor_path)](const std::filesystem::path& card) {
    (void)send_on_the_persons_answer(vault, card);
  };
  return context;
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

}  // namespace qm::daemon
