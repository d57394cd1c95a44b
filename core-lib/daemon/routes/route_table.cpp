#include "core-lib/daemon/routes/route_table.h"

#include <thread>

#include "core-lib/daemon/routes/access_routes.h"
#include "core-lib/daemon/routes/agent_account_routes.h"
#include "core-lib/daemon/routes/areas_routes.h"
#include "core-lib/daemon/routes/breadcrumb_source_routes.h"
#include "core-lib/daemon/routes/breadcrumb_sync_routes.h"
#include "core-lib/daemon/routes/browser_check_routes.h"
#include "core-lib/daemon/routes/capture_routes.h"
#include "core-lib/daemon/routes/demo_routes.h"
#include "core-lib/daemon/routes/config_routes.h"
#include "core-lib/daemon/routes/docs_routes.h"
#include "core-lib/daemon/routes/engine_routes.h"
#include "core-lib/daemon/routes/entity_routes.h"
#include "core-lib/daemon/routes/favour_ask_routes.h"
#include "core-lib/daemon/routes/file_transcription_routes.h"
#include "core-lib/daemon/routes/film_routes.h"
#include "core-lib/daemon/routes/growth_map_routes.h"
#include "core-lib/daemon/routes/import_routes.h"
#include "core-lib/daemon/routes/index_job_routes.h"
#include "core-lib/daemon/routes/life_map_routes.h"
#include "core-lib/daemon/routes/life_routes.h"
#include "core-lib/daemon/routes/listen_routes.h"
#include "core-lib/daemon/routes/local_model_routes.h"
#include "core-lib/daemon/routes/lwf_review_routes.h"
#include "core-lib/daemon/routes/migration_routes.h"
#include "core-lib/daemon/routes/model_routes.h"
#include "core-lib/daemon/routes/obsidian_routes.h"
#include "core-lib/daemon/routes/period_close_routes.h"
#include "core-lib/daemon/routes/photo_routes.h"
#include "core-lib/daemon/routes/prerequisites_routes.h"
#include "core-lib/daemon/routes/process_routes.h"
#include "core-lib/daemon/routes/question_routes.h"
#include "core-lib/daemon/routes/queue_view_routes.h"
#include "core-lib/daemon/routes/round_permission_routes.h"
#include "core-lib/daemon/routes/round_reach.h"
#include "core-lib/daemon/routes/session_routes.h"
#include "core-lib/daemon/routes/setup_routes.h"
#include "core-lib/daemon/routes/skill_seeds_routes.h"
#include "core-lib/daemon/routes/speech_model_routes.h"
#include "core-lib/daemon/routes/status_routes.h"
#include "core-lib/daemon/routes/studio_routes.h"
#include "core-lib/daemon/routes/transcription_check_routes.h"
#include "core-lib/daemon/routes/support_routes.h"
#include "core-lib/daemon/routes/leaving_routes.h"
#include "core-lib/daemon/routes/transcription_routes.h"
#include "core-lib/daemon/routes/troubleshoot_routes.h"
#include "core-lib/daemon/routes/vault_sync_routes.h"
#include "core-lib/daemon/state/status.h"
#include "core-lib/runtime/background.h"

namespace qm::daemon {

namespace {

using Family = std::span<const RouteRow> (*)();
constexpr Family kFamilies[] = {
    status_routes,
    listen_routes,
    file_transcription_routes,
    transcription_routes,
    speech_model_routes,
    import_routes,
    capture_routes,
    agent_account_routes,
    round_permission_routes,
    session_routes,
    studio_routes,
    vault_sync_routes,
    photo_routes,
    process_routes,
    index_job_routes,
    queue_view_routes,
    breadcrumb_sync_routes,
    breadcrumb_source_routes,
    access_routes,
    entity_routes,
    prerequisites_routes,
    obsidian_routes,
    skill_seed_routes,
    migration_routes,
    life_routes,
    life_map_routes,
    film_routes,
    local_model_routes,
    model_routes,
    question_routes,
    docs_routes,
    setup_routes,
    areas_routes,
    favour_ask_routes,
    period_close_routes,
    growth_map_routes,
    lwf_review_routes,
    engine_check_routes,
    support_routes,
    leaving_routes,
    transcription_check_routes,
    troubleshoot_routes,
    browser_check_routes,
    demo_routes,
    config_routes,
};

const std::vector<RouteRow>& all_rows() {
  static const std::vector<RouteRow> all = [] {
    std::vector<RouteRow> out;
    for (Family family : kFamilies) {
      for (const RouteRow& row : family()) out.push_back(row);
    }
    return out;
  }();
  return all;
}

}  // namespace

std::span<const RouteRow> route_table() { return all_rows(); }

Result<http::Router> build_router(const HandlerContext& context) { return build_router(context, route_table()); }

Result<http::Router> build_router(const HandlerContext& context, std::span<const RouteRow> rows) {
  http::Router router;
  for (const RouteRow& row : rows) {
    const auto named = [&row] { return std::string(http::method_name(row.method)) + " " + std::string(row.path); };
    if (!row.make) return fail(named() + " has no handler");
    http::Endpoint endpoint = row.make(context);
    if (!endpoint.handler) return fail(named() + " has no handler");
    endpoint.body_limit = row.body_limit;
    endpoint = fenced_for_rounds(std::move(endpoint), row.rounds);
    if (auto added = router.add(row.method, row.path, std::move(endpoint)); !added)
      return std::unexpected(added.error());
  }
  return router;
}

StartedServer::~StartedServer() {
  if (warming.joinable()) status_values_wanted_now();
}

void StartedServer::wait_until_warm() {
  status_values_wanted_now();
  if (warming.joinable()) warming.join();
}

Result<StartedServer> start_http_server(boost::asio::io_context& io, const HandlerContext& context, std::uint16_t port,
                                        http::ServerOptions options) {
  HandlerContext served = context;
  if (!served.io) served.io = &io;
  auto router = build_router(served);
  if (!router) return std::unexpected(router.error());
  auto server = http::Server::start(io, std::move(*router), port, std::move(options));
  if (!server) return std::unexpected(server.error());
  // The listener answers first: the values the status reply keeps (the
  // sandbox probe, which starts a program, among them) are worked out beside
  // it. A status request that comes before the probe's answer does not wait
  // for it (rounds are said paused once the probe says so); a round's start
  // does. A thread of its own, not the pool for blocking work: the pool's
  // first job starts all of its threads, which would compete with the first
  // answers.
  status_values_warming();
  StartedServer out;
  out.port = (*server)->port();
  out.server = std::move(*server);
  out.warming = std::jthread(runtime::guarded("the warming of the status values", warm_status_values));
  return out;
}

}  // namespace qm::daemon
