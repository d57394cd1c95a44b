#include <chrono>

#include "core-lib/runtime/async.h"
#include "base/log.h"
#include "core-lib/workers/geocoding.h"
#include "core-lib/workers/worker_task.h"
#include "platform/processes.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

namespace qm::workers::geocoding {

namespace {

constexpr auto kThrottlePause = std::chrono::seconds(10);

runtime::Task<> geocoding_loop(WorkerContext context) {
  // The gate is waited for after a back-off, not before it.
  WorkerBeat beat(co_await runtime::asio::this_coro::executor, {.log_target = kGeocodingTarget,
                                                                .started = "Starting geocoding processor...",
                                                                .period = context.geocode_cycle,
                                                                .gate = nullptr});
  const std::filesystem::path helper = platform::current_executable().value_or(std::filesystem::path{});
  auto processor = std::make_shared<GeocodingProcessor>(
      GeocodingInputs{.places_root = context.notes_dir, .cache_file = geocode_cache_path(), .helper = helper});
  for (;;) {
    co_await beat.next();
    if (const std::int64_t wait = processor->backoff_secs(); wait > 0) {
      log::warn(kGeocodingTarget, "Geocoding: backing off {}s (geocoder unavailable)", wait);
      co_await runtime::sleep_for(std::chrono::seconds(wait));
    }
    co_await wait_until_open(context.gate.get());
    index::RegistryIndexHandle index = co_await current_index(context);
    if (!index) continue;
    auto events = context.event_emitter;
    auto flag = context.transcription_active;
    // The helper run, the cache file and the notes are blocking work; the
    // helper is waited for on the blocking pool.
    auto cycle = [processor, index, events, flag] {
      return processor->run_cycle(index.get(), events.get(), flag.get());
    };
    co_await runtime::run_blocking(std::move(cycle));
    if (processor->pause_after()) {
      log::debug(kGeocodingTarget, "Geocoding: pausing {}s \u2014 Apple's burst limit", 10);
      co_await runtime::sleep_for(kThrottlePause);
    }
  }
}

}  // namespace

WorkerHandle start_geocoding_processor(const WorkerContext& context) {
  return spawn_worker_task(*context.runtime, "geocoding_processor", geocoding_loop(context));
}

}  // namespace qm::workers::geocoding
