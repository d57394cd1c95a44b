#include <algorithm>

#include "core-lib/runtime/async.h"
#include "base/log.h"
#include "core-lib/workers/time_rollup_processor.h"
#include "core-lib/workers/worker_starters.h"
#include "core-lib/workers/worker_task.h"

namespace qm::workers {

namespace {

// Passes on a fixed beat counted from the start: the first at once, the
// second right after it, then one per interval. A pass that overruns its
// beat is followed by the next at once, never by a burst of missed ones.
boost::asio::awaitable<void> time_rollup_loop(std::filesystem::path notes_dir,
                                              std::shared_ptr<runtime::EventEmitter> emitter,
                                              std::shared_ptr<const WorkerGate> gate) {
  log::info(time_logs::kRollupLogTarget, "Starting Time Rollup Processor...");
  const auto interval = time_rollup_interval();
  // Shared with the pass on the pool, which outlives a cancelled wait.
  auto state = std::make_shared<TimeRollupState>();
  auto next_tick = std::chrono::steady_clock::now();
  for (;;) {
    if (!state->first_pass) {
      const auto now = std::chrono::steady_clock::now();
      if (next_tick > now) co_await runtime::sleep_for(next_tick - now);
      next_tick = std::max(next_tick + interval, std::chrono::steady_clock::now());
    }
    co_await wait_until_open(gate.get());
    // Named before the await: g++ 12 may destroy an awaited temporary twice.
    auto pass = [state, notes_dir, emitter] { time_rollup_pass(*state, notes_dir, emitter.get()); };
    (void)co_await runtime::run_blocking(std::move(pass));
  }
}

}  // namespace

WorkerHandle start_time_rollup_processor(const WorkerContext& context) {
  return spawn_worker_task(*context.runtime, "time_rollup_processor",
                           time_rollup_loop(context.notes_dir, context.event_emitter, context.gate));
}

}  // namespace qm::workers
