#include "core-lib/daemon/routes/breadcrumb_sync_routes.h"

#include <boost/asio/co_spawn.hpp>
#include <fmt/core.h>

#include <exception>

#include "codec/codec.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/runtime/async.h"
#include "base/log.h"
#include "core/models/breadcrumb_bodies.h"
#include "core/models/vault_layout.h"
#include "core/models/daemon_routes.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::daemon {

namespace {
constexpr std::string_view kBreadcrumbSyncRoutesLog = "quillmoor::daemon::breadcrumb_sync";
}  // namespace

runtime::Task<> breadcrumb_sync_job(std::optional<std::string> source_id, workers::BreadcrumbRun run) {
  if (source_id) {
    Result<std::uint64_t> done = co_await workers::run_breadcrumb_import(*source_id, run);
    if (!done)
      log::error(kBreadcrumbSyncRoutesLog, "Manual breadcrumb sync for {} failed: {}", *source_id,
                 done.error().message());
    co_return;
  }
  auto load = run.load;
  Result<models::AppConfig> config = co_await runtime::run_blocking(std::move(load));
  if (!config) {
    log::error(kBreadcrumbSyncRoutesLog, "Manual breadcrumb sync-all failed: {}", config.error().message());
    co_return;
  }
  const std::string identity = config->active_identity_id.value_or(std::string());
  const services::BreadcrumbFolders folders{models::registry_dir(*config), models::notes_dir(*config)};
  for (const models::BreadcrumbSource& source : config->breadcrumb_sources) {
    if (!source.enabled || source.identity_id != identity) continue;
    Result<std::uint64_t> done = co_await workers::import_one_source(run, folders, source);
    if (!done)
      log::error(kBreadcrumbSyncRoutesLog, "breadcrumb_processor: source '{}' ({}) failed: {}", source.label, source.id,
                 done.error().message());
  }
}

namespace {

http::Endpoint breadcrumbs_sync_endpoint(const HandlerContext& c) {
  std::shared_ptr<DaemonState> state = c.state;
  boost::asio::io_context* io = c.io;
  return {[state, io](http::Request& r) -> http::Reply {
            auto body = http::read_json_body<models::SyncBody>(r);
            if (!body) return std::move(body.error());
            const models::TrailSyncScheduled reply{.scheduled = body->source_id};
            if (state && io) {
              workers::BreadcrumbRun run{.events = state->event_emitter, .index = state->registry_index};
              boost::asio::co_spawn(
                  *io, breadcrumb_sync_job(body->source_id, std::move(run)), [](std::exception_ptr failed) {
                    if (!failed) return;
                    try {
                      std::rethrow_exception(failed);
                    } catch (const std::exception& e) {
                      log::error(kBreadcrumbSyncRoutesLog, "Manual breadcrumb sync ended early: {}", e.what());
                    } catch (...) {
                      log::error(kBreadcrumbSyncRoutesLog, "Manual breadcrumb sync ended early");
                    }
                  });
            }
            return http::Reply::json(codec::to_json_text(reply));
          },
          http::BodyUse::json};
}

constexpr RouteRow kBreadcrumbSync[] = {
    {http::Method::post, models::routes::kTrailSync.path, breadcrumbs_sync_endpoint},
};

}  // namespace

std::span<const RouteRow> breadcrumb_sync_routes() { return kBreadcrumbSync; }

}  // namespace qm::daemon
