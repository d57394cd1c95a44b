// The body of the `daemon` subcommand: the background service of one vault.
// In order: configuration; the vault's working folder with one daemon per
// vault; the fresh-install bootstrap; the banner; the shared state and event
// bus; then either the one-shot index build (--once) or the continuous
// service: the HTTP API on loopback with the port file, the start-up index
// build, the start-up migrations, the hold (set-up gate) or the workers, the
// shutdown and idle tasks, and the watch loop that catches the index up with
// the vault and refreshes entities until the state is shutting down.
//
//   DaemonOptions options{.port = 0};     // 21442, or a system port when busy
//   if (auto r = run_daemon(options); !r) ...   // a start-up step failed
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core-lib/daemon/worker_start.h"
#include "platform/error.h"

namespace qm::daemon {

// The daemon's timers; tests shorten them.
struct DaemonTimers {
  std::chrono::milliseconds watch_interval{60000};
  std::chrono::milliseconds setup_gate_poll{3000};
  std::chrono::milliseconds idle_step{5000};
  std::chrono::milliseconds voice_watch_poll{2000};  // the live voice-memo watch's looks
  std::chrono::milliseconds sweeper_poll{10000};     // the agent session sweeper's passes
  std::chrono::milliseconds note_drain_poll{10000};  // the passes over the queued notes
  WorkerTimers workers;
  // How long the start-up index build waits, once the API listens, for a
  // first event subscriber, so that a watcher of /progress sees the whole
  // build. 0 (the default): it does not wait.
  std::chrono::milliseconds startup_hold{0};
};

struct DaemonOptions {
  bool once = false;                           // index and entities, then end
  std::uint16_t port = 0;                      // 0: the default rule
  bool force_migrate = false;                  // run a pending v4 migration with defaults
  std::optional<std::uint64_t> idle_shutdown;  // seconds; arms the idle task
  DaemonTimers timers;
};

// Continuous: runs until the process is ended by a shutdown cause or the idle
// task, or the watch loop sees the state shutting down (success); fails when
// start-up fails. The caller has blocked the shutdown signals before any
// thread started (platform::block_shutdown_signals). With `once` it returns
// after the index build and the entity generation.
Result<void> run_daemon(const DaemonOptions& options);

}  // namespace qm::daemon
