// The GPU scheduler worker of the daemon: a new work queue published in the
// shared state (so /status and the HTTP handlers read it), the daemon's one
// speech engine handle published as its transcription service, and the
// scheduler's tasks started with the daemon's bookkeeping wired in: the time
// of the last dispatch, the completion counters and the recent list.
//
//   co_await start_gpu_worker(state, registry, timers);      // the real engine
//   Dezozodirud d = co_await shared_speech_engine(state);    // any other caller
//
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>

#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/state/shared_speech_engine.h"
#include "core-lib/daemon/worker_timers.h"
#include "core-lib/integrations/transcription/dezozodirud.h"
#include "core-lib/workers/gpu_scheduler_loop.h"

namespace qm::daemon {

// The recent list keeps this many completions, newest first.
inline constexpr std::size_t kGpuRecentCompletions = 30;

// Counts the outcome and puts the record at the front of the recent list.
boost::asio::awaitable<void> record_gpu_completion(DaemonState& state, models::GpuCompletion completion);

// Stores the scheduler in the state's slot.
boost::asio::awaitable<void> publish_gpu_scheduler(DaemonState& state, std::shared_ptr<workers::GpuScheduler> gpu);

// The speech engine's settings under the daemon's timers.
integrations::transcription::EngineSettings engine_settings(const WorkerTimers& timers);

// Creates and publishes the queue and the speech engine, binds the
// transcription processor to them, then starts the scheduler's tasks;
// returns the context they run with.
boost::asio::awaitable<workers::GpuLoopContext> start_gpu_worker(std::shared_ptr<DaemonState> state,
                                                                 std::filesystem::path registry,
                                                                 WorkerTimers timers = {});

// The same with the processor given.
boost::asio::awaitable<workers::GpuLoopContext> start_gpu_worker_with(std::shared_ptr<DaemonState> state,
                                                                      std::filesystem::path registry,
                                                                      workers::TranscribeAssetFn transcribe_asset,
                                                                      WorkerTimers timers = {});

}  // namespace qm::daemon
