#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "core-lib/runtime/async.h"
#include "base/log.h"
#include "core-lib/workers/reconciler.h"
#include "core-lib/workers/worker_task.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

namespace qm::workers::reconciler {

namespace {

constexpr auto kSweepPeriod = std::chrono::seconds(300);

runtime::Task<> reconciler_loop(SweepInputs inputs, std::filesystem::path vault,
                                std::shared_ptr<runtime::EventEmitter> events, std::shared_ptr<const WorkerGate> gate) {
  WorkerBeat beat(co_await runtime::asio::this_coro::executor, {.log_target = kReconcilerTarget,
                                                                .started = "Starting reconciler...",
                                                                .period = kSweepPeriod,
                                                                .gate = gate.get()});
  // Shared with the blocking work, which may outlive a cancelled wait. A
  // restart takes up the count and the times the last run kept.
  auto kept = std::make_shared<KeptSweeps>();
  if (!vault.empty()) {
    auto read = [vault] { return read_kept_sweeps(vault); };
    auto read_back = co_await runtime::run_blocking(std::move(read));
    if (read_back) *kept = std::move(*read_back);
  }
  // The task's end (its frame destroyed with the runtime) stops a sweep
  // under way on the blocking pool, ending a wait of its pace at once.
  struct StopOnEnd {
    std::stop_source source;
    ~StopOnEnd() { source.request_stop(); }
  } stopping;
  bool first = true;
  for (std::uint64_t tick = kept->next_sweep;; ++tick) {
    co_await beat.next();
    const bool full = tick % kFullSweepEvery == 0;
    log::debug(kReconcilerTarget, "Reconciler: Starting reconciliation sweep (full_sweep={})...", full);
    // The first sweep of a start goes at full speed, so that the start's
    // passes end soon; a later full sweep, which reads every note, is paced
    // so as to spread its cost over the minutes before the next is due.
    std::optional<SweepPace> pace;
    if (full && !first) pace = SweepPace{.stop = stopping.source.get_token()};
    first = false;
    // Folder walks, reads and rewrites are blocking file work.
    // Named before the await: g++ 12 may destroy an awaited temporary twice.
    auto sweep = [inputs, full, kept, events, vault, tick, pace] {
      return sweep_and_keep(inputs, full, tick, *kept, vault, events.get(), pace ? &*pace : nullptr);
    };
    auto swept = co_await runtime::run_blocking(std::move(sweep));
    if (!swept) {
      log::error(kReconcilerTarget, "Reconciliation failed: {}", swept.error().display());
      continue;
    }
    if (auto line = summary_line(*swept, full)) log::info(kReconcilerTarget, "{}", *line);
  }
}

}  // namespace

WorkerHandle start_reconciler(const WorkerContext& context) {
  SweepInputs inputs{.registry_dir = context.registry_dir, .recordings_dir = std::nullopt, .notes_dir = std::nullopt};
  return spawn_worker_task(*context.runtime, "reconciler",
                           reconciler_loop(std::move(inputs), context.vault_root, context.event_emitter, context.gate));
}

}  // namespace qm::workers::reconciler
