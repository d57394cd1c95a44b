// The body of the `daemon` subcommand: the background service of one vault.
// This is the start of its run loop: configuration, the vault's working
// folder with one daemon per vault, the shared state and event bus, the
// listener on the loopback address with the port file, the runtime watch, the
// shutdown and idle tasks, and the watch loop that ends when the state is
// shutting down. The index, migrations and workers join it step by step.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/error.h"

namespace qm::daemon {

inline constexpr std::uint16_t kDefaultPort = 21442;

struct DaemonOptions {
  std::uint16_t port = 0;                     // 0: the default rule
  std::optional<std::uint64_t> idle_shutdown;  // seconds; arms the idle task
};

// Runs until the process is ended by a shutdown cause or the idle task, or the
// watch loop sees the state shutting down (success); fails when start-up
// fails. The caller has blocked the shutdown signals before any thread started
// (platform::block_shutdown_signals).
Result<void> run_daemon(const DaemonOptions& options);

}  // namespace qm::daemon
