#include "core-lib/daemon/routes/engine_routes.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core-lib/daemon/verify/engine_check.h"
#include "core-lib/daemon/state/local_model_server.h"
#include "core-lib/services/config/config_service.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

http::Reply handle_verify_engine(const std::shared_ptr<DaemonState>& state, boost::asio::io_context* io) {
  auto config = config::load_config();
  const bool through_ollama = config && (config->claude_backend == models::ClaudeBackend::ollama_local ||
                                         config->claude_backend == models::ClaudeBackend::ollama_cloud);
  if (through_ollama && state && io) {
    // Whatever comes of the start is in the log; the check says what it finds.
    boost::asio::co_spawn(io->get_executor(), start_ollama_on_demand(state), boost::asio::use_future).wait();
  }
  return engine_check_reply();
}

http::Endpoint verify_engine_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state, io = context.io](http::Request&) -> http::Reply {
    return handle_verify_engine(state, io);
  }};
  e.blocking = true;
  return e;
}

constexpr RouteRow kEngine[] = {
    {http::Method::post, models::routes::kVerifyEngine.path, verify_engine_endpoint},
};

}  // namespace

std::span<const RouteRow> engine_check_routes() { return kEngine; }

}  // namespace qm::daemon
