// What a worker's starter uses to put its task on the runtime: the task's
// handle with its ended flag, and the wait at a closed run gate.
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
//
//   WorkerHandle start_reconciler(const WorkerContext& c) {
//     return spawn_worker_task(c, "reconciler", reconciler_loop(c.registry_dir, c.registry_index, c.gate));
//   }
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "codec/json_value.h"
#include "core-lib/runtime/async.h"
#include "core-lib/workers/worker_context.h"
#include "core-lib/workers/worker_gate.h"

namespace qm::workers {

// Spawns `body` on the context's runtime; the handle's flag rises when it ends.
template <class Body>
WorkerHandle spawn_worker_task(runtime::Runtime& rt, std::string name, Body body) {
  WorkerHandle handle{.name = std::move(name)};
  boost::asio::co_spawn(rt.executor(), std::move(body),
                        [ended = handle.ended](std::exception_ptr) { ended->store(true); });
  return handle;
}

// Returns at once while `gate` is open (or absent); otherwise when it opens.
boost::asio::awaitable<void> wait_until_open(const WorkerGate* gate);

// The open index of the daemon, taken under a short read hold (none while
// the daemon has not opened it); blocking work then uses the handle itself.
boost::asio::awaitable<index::RegistryIndexHandle> current_index(const WorkerContext& context);

// The context's event emitter as a function to call; empty without one.
std::function<void(std::string_view, json::Value)> emit_through(const WorkerContext& context);

// The task of a worker whose own thread does the work: starts it and holds
// it as long as the task lives, so that it stops when the task ends.
template <class Threaded>
boost::asio::awaitable<void> own_threaded_worker(std::shared_ptr<Threaded> worker) {
  worker->start();
  for (;;) co_await runtime::sleep_for(std::chrono::hours(1));
}

// The start of a worker that runs one pass a period: the worker's "started"
// line, then ticks on the period's schedule (the first at once), each let
// through only while the run gate is open.
//
//   WorkerBeat beat(co_await runtime::asio::this_coro::executor,
//                   {.log_target = kReconcilerTarget, .started = "Starting reconciler...",
//                    .period = kSweepPeriod, .gate = gate.get()});
//   for (;;) {
//     co_await beat.next();
//     ...one pass...
//   }
struct WorkerBeatOptions {
  std::string_view log_target;
  std::string_view started;  // logged at info when the beat begins; nothing when empty
  std::chrono::steady_clock::duration period{};
  const WorkerGate* gate = nullptr;  // must outlive the beat
  // One pass before the first tick, so that the worker starts with two
  // passes back to back.
  bool pass_before_first_tick = false;
};

class WorkerBeat {
 public:
  WorkerBeat(runtime::asio::any_io_executor executor, const WorkerBeatOptions& options);
  // Returns when the next pass is due and the gate is open.
  runtime::Task<> next();

 private:
  runtime::Ticker ticker_;
  const WorkerGate* gate_;
  bool skip_tick_;
};

}  // namespace qm::workers
