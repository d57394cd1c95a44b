// Idle self-reaping: with --idle-shutdown, a daemon that has had nothing to
// do for that long ends itself. Busy means: an event-bus receiver is open (an
// event stream), GPU work waits or runs, or a transcription runs. Idle time
// counts in whole check steps; any busy check starts it again from 0.
// (Included by the daemon's own .cpp files only: it brings in Asio's awaitable.)
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "core-lib/daemon/state/daemon_state.h"

namespace qm::daemon {

struct IdleReaperSteps {
  std::chrono::milliseconds step{5000};  // the check interval, and the idle time one idle check adds
  std::function<void()> end_process;     // default: end_process_now
};

// The idle time after which the daemon ends: `idle_shutdown` seconds, at
// least 1 second.
std::chrono::seconds idle_threshold(std::uint64_t idle_shutdown);

// Whether the daemon has work at this moment (see above).
boost::asio::awaitable<bool> daemon_is_busy(DaemonState& state);

// Checks every step (the first at once); once idle for the threshold it
// prints the idle line, marks the state as shutting down, removes the port
// file while it names `port` and ends the process. Returns when the state is
// already shutting down (another cause is ending the daemon).
boost::asio::awaitable<void> idle_reaper(std::shared_ptr<DaemonState> state, std::uint64_t idle_shutdown,
                                         std::uint16_t port, IdleReaperSteps steps = {});

}  // namespace qm::daemon
