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

// What a round, calling through its own socket, may do with a route (the
// TCP port serves the person's programs and is not asked). A row says
// nothing: refused.
enum class RoundReach {
  refused,      // another round's session, starting rounds, the person's routes
  served,       // the status and the tools' routes
  own_session,  // only on the round's own session, named by "name" or "session" (query or JSON body)
};

// One route: its method and path pattern, the function that makes its
// endpoint, the largest body it accepts, and what a round may do with it.
struct RouteRow {
  http::Method method;
  std::string_view path;
  MakeEndpoint make;
  std::uint64_t body_limit = http::kDefaultBodyLimit;
  RoundReach rounds = RoundReach::refused;
};

}  // namespace qm::daemon
