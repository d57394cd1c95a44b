#include "core-lib/daemon/routes/index_job_routes.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/daemon/state/entity_generation.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/maintenance.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/log.h"
#include "core/models/vault_layout.h"
#include "codec/codec.h"
#include "core/models/daemon_routes.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::daemon {

namespace {

namespace asio = boost::asio;
using runtime::Task;

constexpr std::string_view kIndexJobRoutesLog = "quillmoor::daemon::index_jobs";

json::Value error_payload(std::string_view text) {
  json::Object o;
  o["error"] = std::string(text);
  return json::Value(std::move(o));
}

void emit_rebuild_progress(runtime::EventEmitter& emitter, std::uint32_t percent, std::string_view message) {
  json::Object o;
  o["progress_percent"] = percent;
  o["message"] = std::string(message);
  emitter.emit("index-rebuild-progress", json::Value(std::move(o)));
}

// Lowers the state's rebuild flag however the job ends.
struct RebuildFlag {
  std::shared_ptr<DaemonState> state;
  ~RebuildFlag() { state->index_rebuild_running.store(false); }
};

}  // namespace

Task<void> index_rebuild_job(std::shared_ptr<DaemonState> state) {
  RebuildFlag flag{state};
  std::shared_ptr<runtime::EventEmitter> emitter = state->event_emitter;
  emitter->emit("index-rebuild-started", json::Value::object());
  // Held to the end: nothing replaces the index in its slot under the build.
  auto slot = co_await runtime::read(*state->registry_index);
  const index::RegistryIndexHandle handle = *slot;
  if (!handle) {
    emitter->emit("index-rebuild-error", error_payload(kIndexNotInitialized));
    co_return;
  }
  emit_rebuild_progress(*emitter, 0, "Waiting for index lock\u2026");
  auto build = [handle, emitter]() -> Result<std::int64_t> {
    auto progress = [emitter](std::uint32_t percent, std::string_view message) {
      emit_rebuild_progress(*emitter, percent, message);
    };
    // Recorded in the file first, so that a daemon killed in the middle
    // rebuilds at its next start; the swap at the end clears it.
    if (auto marked = index::mark_rebuild_pending(*handle->lock()); !marked)
      log::warn(kIndexJobRoutesLog, "Could not record the rebuild about to run: {}", marked.error().display());
    if (auto built = index::rebuild_registry_index(*handle, progress); !built) {
      // The old index stands whole; a failure is no reason to rebuild at start.
      (void)index::clear_rebuild_pending(*handle->lock());
      return fail(std::move(built.error()));
    }
    if (auto reset = index::reset_stale_processing(*handle); !reset)
      log::warn(kIndexJobRoutesLog, "Failed to reset stale processing entries after rebuild: {}",
                reset.error().display());
    return index::count_registry_items(*handle);
  };
  Result<std::int64_t> total = co_await runtime::run_blocking(std::move(build));
  if (!total) {
    log::error(kIndexJobRoutesLog, "index rebuild failed: {}", total.error().display());
    emitter->emit("index-rebuild-error", error_payload(total.error().display()));
    co_return;
  }
  json::Object done;
  done["total_items"] = *total;
  emitter->emit("index-rebuild-complete", json::Value(std::move(done)));
}

Task<void> entity_generation_job(std::shared_ptr<DaemonState> state) {
  std::shared_ptr<runtime::EventEmitter> emitter = state->event_emitter;
  emitter->emit("entity-generation-started", json::Value::object());
  auto config = config::load_config();
  if (!config) {
    emitter->emit("entity-generation-error", error_payload(config.error().message()));
    co_return;
  }
  const std::filesystem::path registry = models::registry_dir(*config);
  const std::optional<std::string> identity = base::load_active_identity_id();
  if (!identity) {
    emitter->emit("entity-generation-error", error_payload("No active identity"));
    co_return;
  }
  auto slot = co_await runtime::read(*state->registry_index);
  const index::RegistryIndexHandle handle = *slot;
  if (!handle) {
    emitter->emit("entity-generation-error", error_payload(kIndexNotInitialized));
    co_return;
  }
  Result<EntityGenerationStats> stats = co_await generate_entities(registry, *identity, *handle);
  if (!stats) {
    emitter->emit("entity-generation-error", error_payload(stats.error().message()));
    co_return;
  }
  json::Object o;
  o["people_created"] = stats->people_created;
  o["people_updated"] = stats->people_updated;
  o["places_created"] = stats->places_created;
  o["groups_created"] = stats->groups_created;
  o["events_created"] = stats->events_created;
  emitter->emit("entity-generation-complete", json::Value(std::move(o)));
}

namespace {

json::Value started(std::string_view message) {
  return codec::to_json_value(models::JobStartedReply{.message = std::string(message)});
}

// True while any full build runs on the open index (the start-up's too).
bool index_building(DaemonState& state) {
  auto slot = state.registry_index->blocking_read();
  return *slot && (*slot)->rebuild_in_progress.load();
}

http::Endpoint index_rebuild_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state, io = context.io](http::Request&) -> http::Reply {
    if (!state || io == nullptr) return http::Reply::empty(503);
    if (state->index_rebuild_running.exchange(true)) return json_value_reply(api_failure(kRebuildRunning), 409);
    if (index_building(*state)) {
      state->index_rebuild_running.store(false);
      return json_value_reply(api_failure(kRebuildRunning), 409);
    }
    asio::co_spawn(io->get_executor(), index_rebuild_job(state), asio::detached);
    return json_value_reply(started("Index rebuild started"));
  }};
  // The check of a running build waits for the index slot's lock.
  e.blocking = true;
  return e;
}

http::Endpoint generate_entities_endpoint(const HandlerContext& context) {
  return http::Endpoint{[state = context.state, io = context.io](http::Request&) -> http::Reply {
    if (!state || io == nullptr) return http::Reply::empty(503);
    asio::co_spawn(io->get_executor(), entity_generation_job(state), asio::detached);
    return json_value_reply(started("Entity generation started"));
  }};
}

constexpr RouteRow kIndexJobs[] = {
    {http::Method::post, models::routes::kIndexRebuild.path, index_rebuild_endpoint},
    {http::Method::post, models::routes::kGenerateEntities.path, generate_entities_endpoint},
};

}  // namespace

std::span<const RouteRow> index_job_routes() { return kIndexJobs; }

}  // namespace qm::daemon
