// The feature watch of a running daemon: workers whose feature the person
// turns on after the daemon started are started within a few seconds (the
// GPU worker when transcription or captions are switched on), without a
// restart. It never stops a worker: one whose feature is turned off keeps
// running until the next daemon start, and that is said once.
//
//   asio::co_spawn(executor, late_worker_enabler(state, context, started_names), asio::detached);
//
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
// Lines, on standard output unless the options name another file:
//   "  [worker] {} — started (enabled after daemon start)"
//   "  [worker] {} — not available on this platform"
//   "  [worker] {} — now disabled in config, but already running; it keeps going until the next daemon start"
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/worker_table.h"
#include "core-lib/workers/manager.h"

namespace qm::daemon {

struct LateWorkerOptions {
  std::chrono::milliseconds poll{5000};  // between checks; the first comes after one poll
  WorkerTimers timers;                   // handed to the workers it starts
  std::FILE* out = nullptr;              // null: standard output
};

// Runs until the daemon is shutting down (seen at its next check). `started`
// names the workers started at daemon start.
boost::asio::awaitable<void> late_worker_enabler(std::shared_ptr<DaemonState> state, workers::WorkerContext context,
                                                 std::vector<std::string> started, LateWorkerOptions options = {});

}  // namespace qm::daemon
