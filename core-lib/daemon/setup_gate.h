// The set-up gate: a daemon that starts before onboarding has finished, or
// with a layout migration pending, serves only its HTTP API. This task looks
// again every few seconds and, once the vault is set up and nothing is
// pending, builds the index, generates entities and starts the workers once.
// (Included by the daemon's own .cpp files only: it brings in Asio's awaitable.)
//
//   asio::co_spawn(executor, setup_gate_task(state, {.runtime = &rt}), asio::detached);
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/startup_migrations.h"
#include "core-lib/daemon/worker_start.h"

namespace qm::daemon {

struct SetupGateOptions {
  std::chrono::milliseconds poll{3000};  // between checks; the first comes after one poll
  MigrationSteps steps = migration_steps();
  runtime::Runtime* runtime = nullptr;  // where the workers are spawned
  WorkerTimers workers;
};

// All gate conditions: a vault root, an active identity, no v3 folder
// migration due and no v4 layout migration reported (a failed scan counts as
// none).
bool setup_gate_conditions_met(const models::AppConfig& config, const std::optional<std::string>& identity,
                               const MigrationSteps& steps);

// Waits for the conditions, then opens once; ends early when the daemon is
// shutting down.
boost::asio::awaitable<void> setup_gate_task(std::shared_ptr<DaemonState> state, SetupGateOptions options);

}  // namespace qm::daemon
