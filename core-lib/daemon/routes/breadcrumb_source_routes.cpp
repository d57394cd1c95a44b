#include "core-lib/daemon/routes/breadcrumb_source_routes.h"

#include <boost/asio/co_spawn.hpp>
#include <fmt/core.h>

#include <exception>
#include <system_error>

#include "codec/codec.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/breadcrumb_trails.h"
#include "core-lib/services/breadcrumb_writer.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/importers/apple_health.h"
#include "base/log.h"
#include "base/text.h"
#include "core-lib/workers/breadcrumb_processor.h"
#include "core/models/breadcrumb_bodies.h"
#include "core/models/vault_layout.h"
#include "decisions/answer_attachment.h"
#include "core/models/daemon_routes.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::daemon {
// GET /breadcrumbs/trails/setup-note?kind=...
struct SetupNoteQuery {
  std::string kind;
};
}  // namespace qm::daemon

namespace qm::codec {
template <>
inline constexpr auto describe<daemon::SetupNoteQuery> =
    record<daemon::SetupNoteQuery>("SetupNoteQuery", field(&daemon::SetupNoteQuery::kind, "kind"));
}  // namespace qm::codec

namespace qm::daemon {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBreadcrumbSourceRoutesLog = "quillmoor::daemon::breadcrumb_sources";

std::string failure(std::string_view text) { return codec::to_json_text(api_failure(text)); }

std::string success(json::Object o) {
  o["ok"] = true;
  return codec::to_json_text(json::Value(std::move(o)));
}

// A reply record, its keys (and its members' keys) sorted as the daemon has
// always written them.
template <class Reply>
std::string sorted_reply(const Reply& reply) {
  return codec::to_json_text(codec::to_json_value(reply));
}

std::string identity_of(const models::AppConfig& config) { return config.active_identity_id.value_or(std::string()); }

// The source's id names its data folder: one plain name, nothing around it.
bool usable_source_id(std::string_view id) { return decisions::is_safe_file_name(id) && base::trim(id) == id; }

}  // namespace

std::string sources_get_reply() {
  Result<models::AppConfig> config = config::load_config();
  if (!config) return failure(config.error().display());
  const std::string identity = identity_of(*config);
  std::vector<models::BreadcrumbSource> sources;
  for (const models::BreadcrumbSource& s : config->breadcrumb_sources) {
    if (s.identity_id == identity) sources.push_back(s);
  }
  if (auto phone = services::apple_health_iphone_source(models::notes_dir(*config), identity)) {
    sources.push_back(std::move(*phone));
  }
  json::Object o;
  o["active_identity"] = identity;
  o["sources"] = codec::to_json_value(sources);
  return success(std::move(o));
}

std::string sources_post_reply(models::BreadcrumbSource source, const StartImport& start_import) {
  if (source.id == services::kPhoneHealthSourceId) return failure(kPhoneHealthIsSwitchedOnThePhone);
  if (!source.id.empty() && !usable_source_id(source.id)) {
    return failure(fmt::format("Invalid source id: {}", source.id));
  }
  auto saved = config::update_config([&](models::AppConfig& config) {
    if (source.identity_id.empty()) source.identity_id = identity_of(config);
    if (source.id.empty()) source.id = services::new_source_id();
    for (models::BreadcrumbSource& s : config.breadcrumb_sources) {
      if (s.id != source.id) continue;
      s = source;
      return true;
    }
    config.breadcrumb_sources.push_back(source);
    return true;
  });
  if (!saved) return failure(saved.error().display());
  if (start_import) start_import(source.id);
  return sorted_reply(models::TrailSaved{.source = std::move(source)});
}

std::string source_toggle_reply(std::string_view id, bool enabled) {
  if (id == services::kPhoneHealthSourceId) return failure(kPhoneHealthIsSwitchedOnThePhone);
  bool found = false;
  auto saved = config::update_config([&](models::AppConfig& config) {
    for (models::BreadcrumbSource& s : config.breadcrumb_sources) {
      if (s.id != id) continue;
      s.enabled = enabled;
      found = true;
      return true;
    }
    return false;
  });
  if (!saved) return failure(saved.error().display());
  if (!found) return failure("source not found");
  return sorted_reply(models::TrailToggled{.enabled = enabled, .id = std::string(id)});
}

std::string source_remove_reply(std::string_view id) {
  if (id == services::kPhoneHealthSourceId) return failure(kPhoneHealthIsSwitchedOnThePhone);
  std::uint64_t removed = 0;
  fs::path notes;
  auto saved = config::update_config([&](models::AppConfig& config) {
    notes = models::notes_dir(config);
    removed = std::erase_if(config.breadcrumb_sources, [&](const models::BreadcrumbSource& s) { return s.id == id; });
    return true;
  });
  if (!saved) return failure(saved.error().display());
  // Only a plain name may name the folder to delete: nothing outside the
  // data folders is ever reached.
  if (!id.empty() && id != "." && id != ".." &&
      id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos) {
    const fs::path folder = services::breadcrumb_data_file(notes, id).parent_path();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder, ec))) {
      fs::remove_all(folder, ec);
      if (ec)
        log::warn(kBreadcrumbSourceRoutesLog, "Failed to remove breadcrumb data dir {}: {}", folder.string(),
                  ec.message());
    }
  }
  return sorted_reply(models::TrailRemoved{.removed = removed});
}

std::string phone_health_days_reply(const std::vector<models::PhoneHealthDay>& days,
                                    const std::function<void(const fs::path&)>& index_data) {
  Result<models::AppConfig> config = config::load_config();
  if (!config) return failure(config.error().display());
  const std::string identity = identity_of(*config);
  if (identity.empty()) return failure("no active identity");
  const services::BreadcrumbFolders folders{models::registry_dir(*config), models::notes_dir(*config)};
  Result<services::importers::PhoneDaysWritten> written;
  try {
    written = services::importers::write_iphone_health_days(days, identity, folders);
  } catch (const std::exception& e) {
    return failure(e.what());
  }
  if (!written) return failure(written.error().display());
  const fs::path data_file = services::breadcrumb_data_file(folders.notes_dir, services::kPhoneHealthSourceId);
  std::error_code ec;
  if (index_data && fs::exists(data_file, ec)) index_data(data_file);
  log::info(kBreadcrumbSourceRoutesLog,
            "breadcrumbs: {} Apple Health day(s) from the iPhone, {} entries written, {} refused", days.size(),
            written->entries, written->refused);
  json::Object o;
  o["days"] = static_cast<std::uint64_t>(days.size());
  o["entries"] = written->entries;
  o["refused"] = written->refused;
  return success(std::move(o));
}

std::string trails_reply() {
  Result<models::AppConfig> config = config::load_config();
  if (!config) return failure(config.error().display());
  auto phone = services::apple_health_iphone_source(models::notes_dir(*config), identity_of(*config));
  return sorted_reply(models::TrailsView{.trails = services::breadcrumb_trails(*config, phone)});
}

std::string setup_note_reply(std::string_view kind) {
  std::optional<std::string> note = services::trail_setup_note(kind);
  if (!note) return failure(fmt::format("no setup session for {}", kind));
  return sorted_reply(models::TrailSetupNote{.note = std::move(*note)});
}

namespace {

// The first import of a saved source, on the runtime; its failure is only logged.
StartImport first_import(const HandlerContext& c) {
  if (!c.state || !c.io) return {};
  std::shared_ptr<DaemonState> state = c.state;
  boost::asio::io_context* io = c.io;
  return [state, io](const std::string& id) {
    workers::BreadcrumbRun run{.events = state->event_emitter, .index = state->registry_index};
    boost::asio::co_spawn(*io, workers::run_breadcrumb_import(id, std::move(run)),
                          [id](std::exception_ptr failed, Result<std::uint64_t> done) {
                            std::string why;
                            if (failed) {
                              try {
                                std::rethrow_exception(failed);
                              } catch (const std::exception& e) {
                                why = e.what();
                              } catch (...) {
                                why = "unknown failure";
                              }
                            } else if (!done) {
                              why = done.error().display();
                            } else {
                              return;
                            }
                            log::error(kBreadcrumbSourceRoutesLog,
                                       "Initial breadcrumb sync for new source {} failed: {}", id, why);
                          });
  };
}

http::Endpoint sources_get(const HandlerContext&) {
  return {[](http::Request&) { return http::Reply::json(sources_get_reply()); }, http::BodyUse::none,
          http::kDefaultBodyLimit, true};
}

http::Endpoint sources_post(const HandlerContext& c) {
  return {[start = first_import(c)](http::Request& r) -> http::Reply {
            auto body = http::read_json_body<models::BreadcrumbSource>(r);
            if (!body) return std::move(body.error());
            return http::Reply::json(sources_post_reply(std::move(*body), start));
          },
          http::BodyUse::json, http::kDefaultBodyLimit, true};
}

http::Endpoint source_toggle(const HandlerContext&) {
  return {[](http::Request& r) -> http::Reply {
            const std::string id(r.param("id"));
            // The reserved id is answered before the body is looked at.
            if (id == services::kPhoneHealthSourceId)
              return http::Reply::json(failure(kPhoneHealthIsSwitchedOnThePhone));
            auto body = http::read_json_body<models::ToggleBody>(r);
            if (!body) return std::move(body.error());
            return http::Reply::json(source_toggle_reply(id, body->enabled));
          },
          http::BodyUse::json, http::kDefaultBodyLimit, true};
}

http::Endpoint source_remove(const HandlerContext&) {
  return {[](http::Request& r) { return http::Reply::json(source_remove_reply(r.param("id"))); }, http::BodyUse::none,
          http::kDefaultBodyLimit, true};
}

http::Endpoint trails(const HandlerContext&) {
  return {[](http::Request&) { return http::Reply::json(trails_reply()); }, http::BodyUse::none,
          http::kDefaultBodyLimit, true};
}

http::Endpoint setup_note(const HandlerContext&) {
  return {[](http::Request& r) -> http::Reply {
    auto query = http::read_query<SetupNoteQuery>(r);
    if (!query) return std::move(query.error());
    return http::Reply::json(setup_note_reply(query->kind));
  }};
}

constexpr RouteRow kSources[] = {
    {http::Method::get, "/breadcrumbs/sources", sources_get},
    {http::Method::post, models::routes::kTrailAdd.path, sources_post},
    {http::Method::post, models::routes::kTrailToggle.path, source_toggle},
    {http::Method::del, "/breadcrumbs/sources/:id", source_remove},
    {http::Method::post, models::routes::kTrailRemove.path, source_remove},
    {http::Method::post, "/breadcrumbs/apple-health/days", phone_health_days_endpoint},
    {http::Method::get, models::routes::kBreadcrumbsTrailsView.path, trails},
    {http::Method::get, models::routes::kTrailSetupNoteView.path, setup_note},
};

}  // namespace

std::span<const RouteRow> breadcrumb_source_routes() { return kSources; }

}  // namespace qm::daemon
