#include "core-lib/daemon/breadcrumb_sync_routes.h"

#include <fmt/core.h>

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/server.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config_service.h"
#include "core-lib/utils/log.h"
#include "core/models/breadcrumb_bodies.h"
#include "core/models/vault_layout.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kLogTarget = "quillmoor::daemon::breadcrumb_sync";

services::BreadcrumbFolders folders_of(const models::AppConfig& config) {
  return {models::registry_dir(config), models::notes_dir(config)};
}

}  // namespace

Result<std::uint64_t> run_breadcrumb_import(const models::AppConfig& config, std::string_view source_id,
                                            const SourceImport& import) {
  for (const models::BreadcrumbSource& source : config.breadcrumb_sources) {
    if (source.id != source_id) continue;
    // Named by the person: imported whether or not the periodic import takes it.
    models::BreadcrumbSource asked = source;
    asked.enabled = true;
    return import(asked, folders_of(config));
  }
  return fail(fmt::format("Source {} not found", source_id));
}

void breadcrumb_sync_job(const std::optional<std::string>& source_id,
                         const std::function<Result<models::AppConfig>()>& load, const SourceImport& import) {
  auto config = load();
  if (source_id) {
    Result<std::uint64_t> done = config ? run_breadcrumb_import(*config, *source_id, import)
                                        : Result<std::uint64_t>(fail(config.error().message()));
    if (!done) log::error(kLogTarget, "Manual breadcrumb sync for {} failed: {}", *source_id, done.error().message());
    return;
  }
  if (!config) {
    log::error(kLogTarget, "Manual breadcrumb sync-all failed: {}", config.error().message());
    return;
  }
  const std::string identity = config->active_identity_id.value_or(std::string());
  const services::BreadcrumbFolders folders = folders_of(*config);
  for (const models::BreadcrumbSource& source : config->breadcrumb_sources) {
    if (!source.enabled || source.identity_id != identity) continue;
    if (auto done = import(source, folders); !done)
      log::error(kLogTarget, "breadcrumb_processor: source '{}' ({}) failed: {}", source.label, source.id,
                 done.error().message());
  }
}

namespace {

http::Endpoint breadcrumbs_sync_endpoint(const HandlerContext&) {
  return {[](http::Request& r) -> http::Reply {
            auto body = http::read_json_body<models::SyncBody>(r);
            if (!body) return std::move(body.error());
            runtime::detail::post_blocking([source_id = body->source_id] {
              try {
                breadcrumb_sync_job(source_id, config::load_config, services::import_breadcrumb_source);
              } catch (const std::exception& e) {
                log::error(kLogTarget, "Manual breadcrumb sync ended early: {}", e.what());
              }
            });
            return http::Reply::json(R"({"ok":true,"scheduled":true})");
          },
          http::BodyUse::json};
}

constexpr BuiltHandler kBreadcrumbSync[] = {
    {"handle_breadcrumbs_sync", breadcrumbs_sync_endpoint},
};

}  // namespace

std::span<const BuiltHandler> breadcrumb_sync_handlers() { return kBreadcrumbSync; }

}  // namespace qm::daemon
