// The resource monitor's task: one pass a minute (see resource_monitor.h).
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>

namespace qm::workers {

boost::asio::awaitable<void> run_resource_monitor(std::chrono::steady_clock::duration pause = std::chrono::seconds(60));

}  // namespace qm::workers
