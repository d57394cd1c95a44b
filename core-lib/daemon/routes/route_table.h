// The daemon's HTTP API: the route table joined from the families of routes,
// and the start of the server that serves the table. Every row of the table
// carries the function that makes its endpoint; a router is not built over a
// row whose function is missing or makes an endpoint without a handler.
//
//   auto started = start_http_server(io, {source, state}, port);
//   if (!started) ... "Failed to start daemon HTTP server: " + error
//   started->port;   // the port bound
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "core-lib/daemon/http/router.h"
#include "core-lib/daemon/http/server.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "platform/error.h"

namespace qm::daemon {

// Every served method and path of the API with the function making its
// endpoint, family by family.
std::span<const RouteRow> route_table();

// A router with every row of `rows` (the route table unless given). Fails on
// a method and path registered twice, and on a row without its handler (both
// programming errors: the daemon does not serve then).
Result<http::Router> build_router(const HandlerContext& context);
Result<http::Router> build_router(const HandlerContext& context, std::span<const RouteRow> rows);

struct StartedServer {
  std::uint16_t port = 0;
  std::unique_ptr<http::Server> server;
  // Works out the values the status reply keeps, beside the listener; it
  // reads the environment, so whoever changes the environment later (a
  // test) waits for it first. It ends before the server is dropped.
  std::jthread warming;

  void wait_until_warm();

  StartedServer() = default;
  StartedServer(StartedServer&&) = default;
  StartedServer& operator=(StartedServer&&) = default;
  // A warming still waiting for the first answer goes on at once, so that
  // dropping the server does not wait for it.
  ~StartedServer();
};

// Binds 127.0.0.1 on `port` (0: the system chooses) and serves the API on
// `io`.
Result<StartedServer> start_http_server(boost::asio::io_context& io, const HandlerContext& context, std::uint16_t port,
                                        http::ServerOptions options = {});

}  // namespace qm::daemon
