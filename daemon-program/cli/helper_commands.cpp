#include "daemon-program/cli/helper_commands.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "codec/codec.h"
#include "core-lib/services/photos/photo_access.h"
#include "base/text.h"
#include "core-lib/vault/town_lookup.h"
#include "core/models/service_texts.h"
#include "platform/signals.h"
#include "platform/system.h"

namespace qm::cli {

// One coordinate: {"latitude": .., "longitude": ..} or [latitude, longitude].
struct Coord {
  double latitude = 0;
  double longitude = 0;
};

}  // namespace qm::cli

template <>
inline constexpr auto qm::codec::describe<qm::cli::Coord> = qm::codec::record<qm::cli::Coord>(
    "Coord", field(&qm::cli::Coord::latitude, "latitude"), field(&qm::cli::Coord::longitude, "longitude"));

namespace qm::cli {

Result<std::string> fetch_cloud_ids(std::string_view input) {
  auto ids = codec::read_from_text<std::vector<std::string>>(input);
  if (!ids)
    return fail(fmt::format("Invalid JSON input: {}. Expected a JSON array of strings.", ids.error().display()));
  // No photo library here, so no local photo has a cloud identifier.
  return codec::to_json_text(std::map<std::string, std::string>{}) + "\n";
}

Result<std::string> geocode_batch(std::string_view input) {
  auto coords = codec::read_from_text<std::vector<Coord>>(input);
  if (!coords) return fail(fmt::format("could not read coordinates from stdin as JSON: {}", coords.error().display()));
  std::vector<models::GeocodeResult> results;
  results.reserve(coords->size());
  for (const Coord& c : *coords) results.push_back(vault::reverse_geocode_offline(c.latitude, c.longitude));
  return codec::to_json_text(results) + "\n";
}

std::string photos_probe() { return codec::to_json_text(photos::photo_library_unsupported(false)) + "\n"; }

Result<std::string> read_stdin_text() {
  std::string text;
  char buf[64 * 1024];
  // Nothing has started while the input is awaited: a stop signal (Ctrl+C
  // at a terminal) ends the command here, as any program waiting for what
  // is typed; the signals are held again for what follows.
  platform::unblock_shutdown_signals();
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int read_errno = errno;
      platform::block_shutdown_signals();
      return fail(Error::from_errno(read_errno));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  platform::block_shutdown_signals();
  if (!base::is_valid_utf8(text)) return fail(std::string(base::kInvalidUtf8Stream));
  return text;
}

}  // namespace qm::cli
