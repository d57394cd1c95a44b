// The daemon's HTTP API: the route table as data and the start of the server
// that serves it. A row is registered once its handler is built; a row whose
// handler is not built yet is left out, so its path answers as any unknown
// path does (404, empty body).
//
//   auto started = start_http_server(io, {source, state}, port);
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

// A built handler: makes its endpoint over the context.
struct BuiltHandler {
  std::string_view name;
  http::Endpoint (*make)(const HandlerContext& context);
};
// Every built handler, of every module of handlers.
std::span<const BuiltHandler> built_handlers();

// The modules of handlers, each giving its own list; server.cpp joins them.
std::span<const BuiltHandler> status_handlers();
std::span<const BuiltHandler> listen_handlers();
std::span<const BuiltHandler> file_transcription_handlers();
std::span<const BuiltHandler> transcription_handlers();
std::span<const BuiltHandler> speech_model_handlers();
std::span<const BuiltHandler> import_handlers();
std::span<const BuiltHandler> capture_handlers();
std::span<const BuiltHandler> agent_account_handlers();
std::span<const BuiltHandler> round_permission_handlers();
std::span<const BuiltHandler> session_handlers();
std::span<const BuiltHandler> photo_handlers();
std::span<const BuiltHandler> process_handlers();
std::span<const BuiltHandler> index_job_handlers();
std::span<const BuiltHandler> queue_view_handlers();
std::span<const BuiltHandler> breadcrumb_sync_handlers();
std::span<const BuiltHandler> access_handlers();
std::span<const BuiltHandler> life_handlers();

// The rows whose handler is not built yet, in table order.
std::vector<RouteRow> unbuilt_routes();

// A router with every row whose handler is built. Fails on a row registered
// twice (a programming error).
Result<http::Router> build_router(const HandlerContext& context);

struct StartedServer {
  std::uint16_t port = 0;
  std::unique_ptr<http::Server> server;
};

// Binds 127.0.0.1 on `port` (0: the system chooses) and serves the API on
// `io`.
Result<StartedServer> start_http_server(boost::asio::io_context& io, const HandlerContext& context, std::uint16_t port,
                                        http::ServerOptions options = {});

}  // namespace qm::daemon
