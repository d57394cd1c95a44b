// The daemon's HTTP API: the route table as data and the start of the server
// that serves it. A row is registered once its handler is built; a row whose
// handler is not built yet is left out, so its path answers as any unknown
// path does (404, empty body).
//
//   auto started = start_http_server(io, source, port);
//   if (!started) ... "Failed to start daemon HTTP server: " + error
//   started->port;   // the port bound
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core-lib/daemon/http/router.h"
#include "core-lib/daemon/http/server.h"
#include "core-lib/daemon/status_source.h"
#include "platform/error.h"

namespace qm::daemon {

struct RouteRow {
  http::Method method;
  std::string_view path;
  std::string_view handler;
  std::uint64_t body_limit = http::kDefaultBodyLimit;
};

// Every method and path of the API with the handler that answers it.
std::span<const RouteRow> route_table();

// A built handler: makes its endpoint over the daemon's state.
struct BuiltHandler {
  std::string_view name;
  http::Endpoint (*make)(StatusSource& source);
};
std::span<const BuiltHandler> built_handlers();

// The rows whose handler is not built yet, in table order.
std::vector<RouteRow> unbuilt_routes();

// A router with every row whose handler is built. Fails on a row registered
// twice (a programming error).
Result<http::Router> build_router(StatusSource& source);

struct StartedServer {
  std::uint16_t port = 0;
  std::unique_ptr<http::Server> server;
};

// Binds 127.0.0.1 on `port` (0: the system chooses) and serves the API on
// `io`. The source must outlive the server.
Result<StartedServer> start_http_server(boost::asio::io_context& io, StatusSource& source, std::uint16_t port,
                                        http::ServerOptions options = {});

}  // namespace qm::daemon
