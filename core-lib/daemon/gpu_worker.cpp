#include "core-lib/daemon/gpu_worker.h"

#include "core-lib/daemon/state/local_model_server.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/state/shared_speech_engine.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/workers/vudu_speech_engine.h"
#include "core/models/vault_layout.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

namespace qm::daemon {

namespace asio = boost::asio;
namespace tx = integrations::transcription;
using runtime::Task;

Task<void> record_gpu_completion(DaemonState& state, models::GpuCompletion completion) {
  auto history = co_await runtime::write(state.gpu_history);
  if (completion.outcome == "success")
    ++history->completed_total;
  else if (completion.outcome == "failed")
    ++history->failed_total;
  else if (completion.outcome == "skipped")
    ++history->skipped_total;
  history->recent.push_front(std::move(completion));
  while (history->recent.size() > kGpuRecentCompletions) history->recent.pop_back();
}

Task<void> publish_gpu_scheduler(DaemonState& state, std::shared_ptr<workers::GpuScheduler> gpu) {
  auto slot = co_await runtime::write(state.gpu_scheduler);
  *slot = std::move(gpu);
}

tx::EngineSettings engine_settings(const WorkerTimers& timers) {
  tx::EngineSettings settings;
  settings.stall = timers.engine_stall;
  settings.spawn.ready = timers.engine_ready;
  return settings;
}

Task<workers::GpuLoopContext> start_gpu_worker_with(std::shared_ptr<DaemonState> state, std::filesystem::path registry,
                                                    workers::TranscribeAssetFn transcribe_asset, WorkerTimers timers) {
  workers::GpuLoopContext ctx;
  ctx.gpu = std::make_shared<workers::GpuScheduler>();
  ctx.registry = std::move(registry);
  ctx.index = state->registry_index;
  ctx.emitter = state->event_emitter;
  ctx.transcription_active = state->transcription_active;
  ctx.whisper_wake = state->whisper_wakeup;
  ctx.transcribe_asset = std::move(transcribe_asset);
  ctx.model_ready = [](std::string_view model) { return workers::speech_model_ready(model); };
  ctx.gate = state->worker_gate;
  ctx.scan_interval = timers.gpu_scan;
  {
    auto config = config::load_config();
    ctx.caption = caption_control_for(state, config ? models::notes_dir(*config) : ctx.registry.parent_path(),
                                      read_daemon_port());
    ctx.caption->caption_scan = timers.caption_scan;
    ctx.caption->triage_scan = timers.triage_scan;
    ctx.caption->caption_request = timers.caption_request;
  }
  ctx.status_interval = timers.gpu_status;
  ctx.on_dispatch = [weak = std::weak_ptr<DaemonState>(state)] {
    if (auto s = weak.lock()) s->gpu_heartbeat.store(unix_now_secs());
  };
  ctx.on_completion = [weak = std::weak_ptr<DaemonState>(state)](models::GpuCompletion c) -> Task<void> {
    auto s = weak.lock();
    if (!s) co_return;
    co_await record_gpu_completion(*s, std::move(c));
  };
  auto publishing = publish_gpu_scheduler(*state, ctx.gpu);
  co_await std::move(publishing);
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, workers::start_gpu_scheduler(ctx), asio::detached);
  co_return ctx;
}

Task<workers::GpuLoopContext> start_gpu_worker(std::shared_ptr<DaemonState> state, std::filesystem::path registry,
                                               WorkerTimers timers) {
  auto making = shared_speech_engine(state, engine_settings(timers));
  tx::Dezozodirud engine = co_await std::move(making);
  auto executor = co_await asio::this_coro::executor;
  // The running transcription stops when the state's abort flag is set: the
  // person cancelled its asset, or a recording made in the application must
  // go first. Each job starts with the flag down.
  auto abort = state->transcription_abort;
  workers::TranscribeAssetFn transcribe = workers::transcribe_asset_with(
      workers::vudu_speech_engine(engine, executor, abort), state->event_emitter, read_daemon_port());
  workers::TranscribeAssetFn run = [abort, transcribe](workers::WhisperJob job) {
    abort->store(false);
    return transcribe(std::move(job));
  };
  auto starting = start_gpu_worker_with(std::move(state), std::move(registry), std::move(run), timers);
  co_return co_await std::move(starting);
}

}  // namespace qm::daemon
