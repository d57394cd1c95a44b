#include <chrono>

#include "core-lib/integrations/agents/demo_identity.h"
#include "core-lib/runtime/async.h"
#include "base/log.h"
#include "core-lib/workers/metadata_enrichment.h"
#include "core-lib/workers/worker_task.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

namespace qm::workers::enrichment {

namespace {

constexpr auto kEnrichmentCyclePeriod = std::chrono::seconds(600);

runtime::Task<> enrichment_loop(WorkerContext context) {
  WorkerBeat beat(co_await runtime::asio::this_coro::executor, {.log_target = kEnrichmentTarget,
                                                                .started = "Starting metadata enrichment processor...",
                                                                .period = kEnrichmentCyclePeriod,
                                                                .gate = context.gate.get()});
  for (;;) {
    co_await beat.next();
    index::RegistryIndexHandle index = co_await current_index(context);
    if (!index) continue;
    auto events = context.event_emitter;
    auto flag = context.transcription_active;
    // Notes, the index and the text engine are blocking work.
    // Named before the await: g++ 12 may destroy an awaited temporary twice.
    auto cycle = [index, events, flag] {
      const auto demo = agents::load_active_identity();
      TextReader reader = [demo](const std::string& uuid) { return photos::read_photo_text(uuid, demo); };
      return run_cycle(index.get(), events.get(), flag.get(), reader);
    };
    co_await runtime::run_blocking(std::move(cycle));
  }
}

}  // namespace

WorkerHandle start_metadata_enrichment_processor(const WorkerContext& context) {
  return spawn_worker_task(*context.runtime, "metadata_enrichment_processor", enrichment_loop(context));
}

}  // namespace qm::workers::enrichment
