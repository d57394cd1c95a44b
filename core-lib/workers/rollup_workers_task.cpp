#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "core-lib/runtime/async.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/log.h"
#include "core-lib/workers/rollup_bodies.h"
#include "core-lib/workers/rollup_workers.h"
#include "core-lib/workers/worker_task.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

namespace qm::workers::rollups {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The pause between passes; a test may shorten it (milliseconds in the
// environment variable) to drive a long backlog through.
std::chrono::steady_clock::duration period_from_env(const char* name, std::chrono::steady_clock::duration fallback) {
  if (const char* text = std::getenv(name)) {
    std::uint64_t ms = 0;
    const std::string_view v(text);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
    if (ec == std::errc() && end == v.data() + v.size() && ms > 0) return std::chrono::milliseconds(ms);
  }
  return fallback;
}

// A pass finishes up to this many notes of one kind together: a backlog
// (a new vault, a long time away) drains in minutes, not hours, and its
// notes' flushes are grouped. Each new note stays open until the pass
// flushes them, so a pass keeps well below the files a process may have
// open.
constexpr std::size_t kNotesPerPass = 128;

// Both rollup workers pass at once and again right after, then once a period.
WorkerBeatOptions rollup_beat(std::string_view target, std::string_view started, const char* period_variable,
                              std::chrono::steady_clock::duration period, const WorkerGate* gate) {
  return {.log_target = target,
          .started = started,
          .period = period_from_env(period_variable, period),
          .gate = gate,
          .pass_before_first_tick = true};
}

runtime::Task<> watcher_loop(fs::path registry_dir, fs::path notes_dir, std::shared_ptr<const WorkerGate> gate) {
  WorkerBeat beat(
      co_await runtime::asio::this_coro::executor,
      rollup_beat(kWatcherTarget, "Starting Rollup Watcher...", "QM_ROLLUP_WATCHER_PERIOD_MS", 300s, gate.get()));
  for (;;) {
    co_await beat.next();
    log::debug(kWatcherTarget, "Rollup Watcher: Starting scan...");
    auto scan = [registry_dir, notes_dir] { return scan_for_new_rollups(registry_dir, notes_dir); };
    auto counts = co_await runtime::run_blocking(std::move(scan));
    if (!counts) {
      log::error(kWatcherTarget, "Rollup Watcher scan failed: {}", counts.error().display());
    } else if (counts->total > 0) {
      log::info(kWatcherTarget, "Rollup Watcher: Created {} new rollups (daily={}, weekly={}, monthly={}, yearly={})",
                counts->total, counts->daily, counts->weekly, counts->monthly, counts->yearly);
    }
  }
}

runtime::Task<> processor_loop(fs::path registry_dir, fs::path notes_dir, std::shared_ptr<runtime::EventEmitter> events,
                               std::shared_ptr<const WorkerGate> gate) {
  WorkerBeat beat(
      co_await runtime::asio::this_coro::executor,
      rollup_beat(kProcessorTarget, "Starting Rollup Processor...", "QM_ROLLUP_PROCESSOR_PERIOD_MS", 10s, gate.get()));
  auto backlog = std::make_shared<PendingRollupBacklog>(rollup_threads());
  auto days = std::make_shared<DailyBodyReader>();
  for (;;) {
    co_await beat.next();
    log::debug(kProcessorTarget, "Rollup Processor: Scanning for pending rollups...");
    auto pass = [registry_dir, notes_dir, events, backlog, days] {
      // The pass's days read one snapshot of the index, ended with the pass.
      auto held = days->hold();
      const DailyBodyBuilder daily = [&days](const fs::path&, const fs::path& notes, CivilDate day) {
        return days->body_at(index::registry_index_db_path(), notes, day);
      };
      return backlog->process_batch(registry_dir, notes_dir, events.get(), daily, kNotesPerPass);
    };
    auto outcome = co_await runtime::run_blocking(std::move(pass));
    if (!outcome) {
      log::error(kProcessorTarget, "Rollup Processor error: {}", outcome.error().message());
    } else if (*outcome) {
      for (std::size_t i = 0; i < (*outcome)->finished; ++i)
        log::info(kProcessorTarget, "Rollup Processor: Successfully processed {} rollup", (*outcome)->kind);
      for (const Error& failure : (*outcome)->failures)
        log::error(kProcessorTarget, "Rollup Processor error: {}", failure.message());
    } else {
      log::debug(kProcessorTarget, "Rollup Processor: No pending rollups found");
    }
  }
}

}  // namespace

WorkerHandle start_rollup_watcher(const WorkerContext& context) {
  return spawn_worker_task(*context.runtime, "rollup_watcher",
                           watcher_loop(context.registry_dir, context.notes_dir, context.gate));
}

WorkerHandle start_rollup_processor(const WorkerContext& context) {
  return spawn_worker_task(
      *context.runtime, "rollup_processor",
      processor_loop(context.registry_dir, context.notes_dir, context.event_emitter, context.gate));
}

}  // namespace qm::workers::rollups
