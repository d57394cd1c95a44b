// The daemon's HTTP API in the benchmark's own process, on an ephemeral
// loopback port, served by as many threads as the daemon runs its runtime
// on. The folders it uses are the environment's: set HOME and the rest to
// private ones first.
//
//   bench::ServedApi api;                    // api.server.port, api.state
#pragma once

#include <fmt/core.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/state/state_source.h"

namespace qm::bench {

inline constexpr int kApiThreads = 4;

struct ServedApi {
  ServedApi() : state(daemon::new_daemon_state()), source(state) {
    auto started = daemon::start_http_server(io, {source, state}, 0);
    if (!started) {
      fmt::print(stderr, "could not start the server: {}\n", started.error().display());
      std::exit(1);
    }
    server = std::move(*started);
    for (int i = 0; i < kApiThreads; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~ServedApi() {
    server.server.reset();
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::shared_ptr<daemon::DaemonState> state;
  daemon::StateStatusSource source;
  daemon::StartedServer server;
  std::vector<std::thread> threads;
};

}  // namespace qm::bench
