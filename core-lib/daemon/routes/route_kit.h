// What a family of routes needs to declare its rows: the context endpoints are
// made over and the row that binds a method and path to the function making
// its endpoint, so no row exists without its handler. A family exports its
// rows; route_table.cpp joins the families.
//
//   http::Endpoint docs_write(const HandlerContext& c);
//   constexpr RouteRow kDocs[] = {
//       {http::Method::post, "/docs/write", docs_write, 67108864},
//   };
//   std::span<const RouteRow> docs_routes() { return kDocs; }
//
// Light on purpose: every family includes it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core-lib/daemon/http/router.h"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace qm::daemon {

class StatusSource;
struct DaemonState;

// What handlers are made over: the status reads, and the daemon's shared
// state (null where a test serves the status routes over a plain source; a
// handler that needs the state answers 503 then). Both must outlive the
// server. `io` is the runtime that serves the API and runs the jobs that
// handlers start (filled in by start_http_server; null in tests that only
// build a router).
struct HandlerContext {
  StatusSource& status;
  std::shared_ptr<DaemonState> state;
  boost::asio::io_context* io = nullptr;
};

// Makes a route's endpoint over the context.
using MakeEndpoint = http::Endpoint (*)(const HandlerContext& context);

// One route: its method and path pattern, the function that makes its
// endpoint, and the largest body it accepts.
struct RouteRow {
  http::Method method;
  std::string_view path;
  MakeEndpoint make;
  std::uint64_t body_limit = http::kDefaultBodyLimit;
};

}  // namespace qm::daemon
