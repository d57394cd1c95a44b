// The resource monitor's task: one pass a minute (see resource_monitor.h).
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

#include "core-lib/workers/worker_gate.h"

namespace qm::workers {

// Passes nothing while `gate` is closed (see worker_gate.h).
boost::asio::awaitable<void> run_resource_monitor(std::chrono::steady_clock::duration pause = std::chrono::seconds(60),
                                                  std::shared_ptr<const WorkerGate> gate = nullptr);

}  // namespace qm::workers
