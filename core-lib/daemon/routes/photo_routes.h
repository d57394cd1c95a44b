// The photo server of the daemon's HTTP API: a photo by its `photo_uuid` as
// a 600-pixel JPEG (GET /photos/:uuid), as stored (GET /photos/:uuid/original)
// and its live video (GET /photos/:uuid/live), and the folder explore listing
// behind the daemon's access token (GET /fda/explore).
//
//   http::Reply r = handle_photo(uuid);   // 200 image/jpeg, or 404 with the lookup's text
//
// Failures are plain text whose status follows the failure's kind (404 not
// found, 403 forbidden, 500 internal), with no other header. A photo id that
// is not of a photo id's form is refused (400) before anything is looked up.
// The photo routes read files the index names; they hold no state, cache
// nothing and write nothing.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "platform/error.h"

namespace qm::daemon {

enum class PhotoErrorKind { not_found, internal, forbidden };
unsigned photo_error_status(PhotoErrorKind kind);
http::Reply photo_error_reply(PhotoErrorKind kind, std::string text);

// Letters, digits and "-_.:/", 1 to 200 bytes: the forms the index stores
// (library identifiers and the 32 hex digits of demo photos).
bool is_photo_id_form(std::string_view id);

// What the routes read, replaceable in tests; the defaults read this vault.
struct PhotoReaders {
  std::function<std::optional<std::string>(std::string_view)> fixture_bytes;
  std::function<Result<std::filesystem::path>(std::string_view)> lookup;
  std::function<Result<std::string>(const std::filesystem::path&)> thumbnail;
  std::function<bool()> demo_identity_active;
  std::function<std::optional<std::string>(std::string_view)> cloud_identifier;
};
PhotoReaders default_photo_readers();

http::Reply handle_photo(std::string_view uuid, const PhotoReaders& readers = default_photo_readers());
http::Reply handle_photo_original(std::string_view uuid, const PhotoReaders& readers = default_photo_readers());
http::Reply handle_photo_live(std::string_view uuid, const PhotoReaders& readers = default_photo_readers());

// The listing of the request's query when its token is the daemon's.
http::Reply handle_fda_explore(const http::Request& request, std::string_view daemon_token);

// The token the running daemon wrote to its file, trimmed; none when the file
// cannot be read.
std::optional<std::string> read_fda_token();

// The rows of this family of routes.
std::span<const RouteRow> photo_routes();

}  // namespace qm::daemon
