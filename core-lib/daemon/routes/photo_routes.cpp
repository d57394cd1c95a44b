#include "core-lib/daemon/routes/photo_routes.h"

#include <fmt/core.h>

#include <cstdint>
#include <exception>
#include <limits>

#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/verify/photos_check.h"
#include "core-lib/integrations/agents/demo_identity.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/photos/explore_scan.h"
#include "core-lib/services/photos/media_folders.h"
#include "core-lib/services/photos/photo_access.h"
#include "core-lib/services/photos/photo_lookup.h"
#include "core-lib/services/photos/photo_thumbnail.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/models/photo_records.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace qm::daemon {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kPhotoRoutesLog = "quillmoor::services::photo_server";
}  // namespace

unsigned photo_error_status(PhotoErrorKind kind) {
  switch (kind) {
    case PhotoErrorKind::not_found:
      return 404;
    case PhotoErrorKind::internal:
      return 500;
    case PhotoErrorKind::forbidden:
      return 403;
  }
  return 500;
}

http::Reply photo_error_reply(PhotoErrorKind kind, std::string text) {
  return http::Reply::text(std::move(text), photo_error_status(kind));
}

bool is_photo_id_form(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == ':' || c == '/';
    if (!ok) return false;
  }
  return true;
}

PhotoReaders default_photo_readers() {
  PhotoReaders r;
  r.fixture_bytes = [](std::string_view id) { return photos::fixture_photo_bytes(id); };
  r.lookup = [](std::string_view id) { return photos::lookup_photo_in_index(id); };
  r.thumbnail = [](const fs::path& p) { return photos::make_photo_thumbnail(p); };
  r.demo_identity_active = [] { return agents::load_active_identity().has_value(); };
  r.cloud_identifier = [](std::string_view id) { return photos::photo_cloud_identifier(id); };
  return r;
}

namespace {

http::Reply bytes_reply(std::string bytes, std::string_view type) {
  http::Reply r;
  r.status = 200;
  r.headers.emplace_back("content-type", std::string(type));
  r.body = std::move(bytes);
  return r;
}

// The index lookup and the file work of one request (`make` gives the
// reply's body), with a failure of the work itself (an exception) answered as
// the task failure it is.
http::Reply serve_file(std::string_view uuid, const PhotoReaders& readers, std::string_view type,
                       const std::function<Result<http::Reply>(const fs::path&)>& make) {
  if (!is_photo_id_form(uuid)) return http::Reply::text("Invalid photo id", 400);
  if (auto fixture = readers.fixture_bytes(uuid)) return bytes_reply(std::move(*fixture), type);
  try {
    auto path = readers.lookup(uuid);
    if (!path) return photo_error_reply(PhotoErrorKind::not_found, path.error().display());
    auto reply = make(*path);
    if (!reply) return photo_error_reply(PhotoErrorKind::not_found, reply.error().display());
    reply->status = 200;
    reply->headers.emplace_back("content-type", std::string(type));
    return std::move(*reply);
  } catch (const std::exception& e) {
    return photo_error_reply(PhotoErrorKind::internal, fmt::format("photo task failed: {}", e.what()));
  }
}

// No photo library here: a live video can never be read.
Result<std::string> read_live_video(std::string_view id) {
  return fail(
      fmt::format("no Photos library on {} \u2014 cannot read the Live Photo video of {}", platform::kOsWord, id));
}

}  // namespace

http::Reply handle_photo(std::string_view uuid, const PhotoReaders& readers) {
  return serve_file(uuid, readers, "image/jpeg", [&](const fs::path& path) -> Result<http::Reply> {
    auto bytes = readers.thumbnail(path);
    if (!bytes) return fail(std::move(bytes).error());
    http::Reply reply;
    reply.body = std::move(*bytes);
    return reply;
  });
}

http::Reply handle_photo_original(std::string_view uuid, const PhotoReaders& readers) {
  // The lookup hands over the file's real path, checked to lie in a photo
  // folder; the folders on the way are a round's to change (the vault's
  // Media), so the file is read only where it was checked, never through a
  // folder swapped for a link since, nor from a FIFO put in its place.
  // It is sent in parts as the client reads: an original may be larger than
  // the memory the daemon has.
  return serve_file(uuid, readers, "application/octet-stream", [](const fs::path& path) -> Result<http::Reply> {
    auto file = platform::open_regular_file_at_real_path(path);
    if (!file) return fail(fmt::format("could not read {}: {}", path.string(), file.error().display()));
    http::Reply reply;
    reply.file = std::make_shared<platform::OpenRegularFile>(std::move(*file));
    return reply;
  });
}

http::Reply handle_photo_live(std::string_view uuid, const PhotoReaders& readers) {
  if (!is_photo_id_form(uuid)) return http::Reply::text("Invalid photo id", 400);
  const photos::PhotoAccessState access = photos::photo_access_state(readers.demo_identity_active());
  switch (access.kind) {
    case photos::PhotoAccessState::Kind::granted:
      break;
    case photos::PhotoAccessState::Kind::stale_reader:
      return photo_error_reply(PhotoErrorKind::forbidden,
                               "Photos access is granted, but the process that reads the library started before you "
                               "granted it and can no longer see any photos. Restarting the helper fixes it.");
    case photos::PhotoAccessState::Kind::not_authorized:
      return photo_error_reply(PhotoErrorKind::forbidden,
                               fmt::format("Photos library access not authorized ({})", access.detail));
    case photos::PhotoAccessState::Kind::check_failed:
      return photo_error_reply(PhotoErrorKind::internal, fmt::format("Permission check failed: {}", access.detail));
  }
  auto first = read_live_video(uuid);
  if (first) return bytes_reply(std::move(*first), "video/quicktime");
  std::string error = first.error().display();
  std::optional<std::string> resolved;
  if (auto cloud = readers.cloud_identifier(uuid)) resolved = photos::resolve_cloud_id(*cloud);
  if (!resolved) {
    error = fmt::format(
        "{} \u2014 no cloud_identifier is stored for this asset, so it can't be resolved to this Mac's Photos library "
        "(the photo_uuid came from another Mac). Re-index on the Mac that owns the library, or run the cloud-id "
        "backfill.",
        error);
  } else if (*resolved != uuid) {
    log::info(kPhotoRoutesLog, "photo_uuid {} not local; resolved via cloud_identifier \u2192 {}", uuid, *resolved);
    auto second = read_live_video(*resolved);
    if (second) return bytes_reply(std::move(*second), "video/quicktime");
    error = fmt::format("{} \u2014 and the cloud-resolved id for this Mac ({}) also failed: {}", error, *resolved,
                        second.error().display());
  }
  // Other copies of the picture would be tried here; without a photo library
  // none resolves to a local identifier.
  return photo_error_reply(PhotoErrorKind::not_found, std::move(error));
}

namespace {

// Same length and same bytes, compared without an early exit so the time
// taken tells nothing about how much of a guess was right.
bool same_token(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

decisions::PathGuardContext explore_guard() {
  decisions::PathGuardContext context;
  auto config = config::load_config();
  if (config && !base::trim(config->quillmoor_path).empty()) context.roots.push_back(config->quillmoor_path);
  context.roots.push_back(base::app_temp_dir().string());
  context.roots.push_back(base::app_logs_dir().string());
  context.roots.push_back(base::app_cache_dir().string());
  if (config) {
    for (const fs::path& folder : photos::effective_media_folders(*config)) context.roots.push_back(folder.string());
  }
  if (auto home = platform::home_folder()) context.home = home->string();
  if (auto folder = platform::config_folder()) {
    if (auto text = platform::read_regular_file(*folder / "user-dirs.dirs", 65536))
      context.user_dirs = std::move(*text);
  }
  return context;
}

}  // namespace

http::Reply handle_fda_explore(const http::Request& request, std::string_view daemon_token) {
  auto query = http::read_query<models::ExploreQuery>(request);
  if (!query) return std::move(query.error());
  // A daemon that could not make a token has none to give: nothing matches it.
  if (daemon_token.empty() || !same_token(query->token, daemon_token)) {
    return photo_error_reply(PhotoErrorKind::forbidden, "Invalid FDA token");
  }
  try {
    photos::ExploreSetting setting{explore_guard(), base::app_temp_dir() / "explore-cache"};
    auto page = photos::explore_path_tree(
        {query->path, query->max_tokens, query->depth, query->compute_sizes, query->offset}, setting);
    if (!page) return photo_error_reply(PhotoErrorKind::internal, page.error().display());
    return http::Reply::text(std::move(*page), 200);
  } catch (const std::exception& e) {
    return photo_error_reply(PhotoErrorKind::internal, fmt::format("Task failed: {}", e.what()));
  }
}

std::optional<std::string> read_fda_token() {
  auto text = platform::read_regular_file(fda_token_path(), 4096);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return std::string(base::trim(*text));
}

namespace {

http::Endpoint photo_endpoint(http::Reply (*handle)(std::string_view, const PhotoReaders&)) {
  http::Endpoint e{[handle](http::Request& r) { return handle(r.param("uuid"), default_photo_readers()); }};
  e.blocking = true;
  return e;
}

constexpr RouteRow kPhotos[] = {
    {http::Method::get, "/photos/:uuid", [](const HandlerContext&) { return photo_endpoint(handle_photo); },
     http::kDefaultBodyLimit, RoundReach::served},
    {http::Method::get, "/photos/:uuid/original",
     [](const HandlerContext&) { return photo_endpoint(handle_photo_original); }, http::kDefaultBodyLimit,
     RoundReach::served},
    {http::Method::get, "/photos/:uuid/live", [](const HandlerContext&) { return photo_endpoint(handle_photo_live); }},
    {http::Method::get, "/fda/explore",
     [](const HandlerContext& c) {
       http::Endpoint e{[state = c.state](http::Request& r) -> http::Reply {
         if (!state) return http::Reply::empty(503);
         return handle_fda_explore(r, state->fda_token);
       }};
       e.blocking = true;
       return e;
     }},
    {http::Method::post, "/verify/photos",
     [](const HandlerContext& c) {
       http::Endpoint e{[state = c.state](http::Request&) -> http::Reply {
         if (!state) return http::Reply::empty(503);
         return handle_verify_photos(*state);
       }};
       e.blocking = true;
       return e;
     }},
};

}  // namespace

std::span<const RouteRow> photo_routes() { return kPhotos; }

}  // namespace qm::daemon
