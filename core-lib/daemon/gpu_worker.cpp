#include "core-lib/daemon/gpu_worker.h"

#include "core-lib/runtime/async.h"
#include "core/models/speech_models.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

namespace qm::daemon {

namespace asio = boost::asio;
using runtime::Task;

Task<void> record_gpu_completion(DaemonState& state, models::GpuCompletion completion) {
  auto history = co_await runtime::write(state.gpu_history);
  if (completion.outcome == "success") ++history->completed_total;
  else if (completion.outcome == "failed") ++history->failed_total;
  history->recent.push_front(std::move(completion));
  while (history->recent.size() > kGpuRecentCompletions) history->recent.pop_back();
}

Task<void> publish_gpu_scheduler(DaemonState& state, std::shared_ptr<workers::GpuScheduler> gpu) {
  auto slot = co_await runtime::write(state.gpu_scheduler);
  *slot = std::move(gpu);
}

Task<workers::GpuLoopContext> start_gpu_worker(std::shared_ptr<DaemonState> state, std::filesystem::path registry,
                                               workers::TranscribeAssetFn transcribe_asset) {
  workers::GpuLoopContext ctx;
  ctx.gpu = std::make_shared<workers::GpuScheduler>();
  ctx.registry = std::move(registry);
  ctx.index = state->registry_index;
  ctx.emitter = state->event_emitter;
  ctx.transcription_active = state->transcription_active;
  ctx.whisper_wake = std::make_shared<runtime::Notify>();
  ctx.transcribe_asset = std::move(transcribe_asset);
  ctx.model_ready = [](std::string_view model) { return models::resolve_speech_model_file(model); };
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

}  // namespace qm::daemon
