// Whether the daemon may read a photo library. There is none on this
// platform: the daemon program itself, run as `photos-probe`, answers a fixed
// "unsupported" view, and the access state is "not authorized" with that
// view's status word, unless a demo identity's generated library stands in
// (then it is granted). The state is kept for 30 seconds per process.
//
//   auto view = run_photos_probe(false);         // the helper's one JSON line
//   PhotoAccessState state = photo_access_state(demo_active);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/photo_records.h"
#include "platform/error.h"

namespace qm::photos {

// The view this platform gives: "unsupported_on_<os>", not granted, no count,
// "no photo library on this platform". `with_data` changes nothing here.
models::PhotoAccessView photo_library_unsupported(bool with_data);

// The first line of `output` that starts with "{" (after leading blanks) read
// as a view: "helper JSON: <reason> — line was <line>", or "helper printed no
// JSON object: <output>" when there is none.
Result<models::PhotoAccessView> read_probe_output(std::string_view output);

// Runs `<program> photos-probe [--with-data]` (default program: this
// executable) and reads its answer.
Result<models::PhotoAccessView> run_photos_probe(bool with_data,
                                                 const std::optional<std::filesystem::path>& program = std::nullopt);

// The helper's view beside this process's own, for GET /photos/probe (its
// JSON form: codec::to_json_value).
models::GrantProbe probe_photo_grant(bool with_data);

struct PhotoAccessState {
  enum class Kind { granted, stale_reader, not_authorized, check_failed } kind = Kind::check_failed;
  std::string detail;  // the helper's status word, or the failure text
};
// Granted at once when `demo_identity_active`; else the cached state while it
// is younger than 30 seconds, else a new helper run.
PhotoAccessState photo_access_state(bool demo_identity_active);
// "authorized", "stale_reader", the detail (not authorized), "unknown".
std::string photo_access_word(const PhotoAccessState& state);

}  // namespace qm::photos
