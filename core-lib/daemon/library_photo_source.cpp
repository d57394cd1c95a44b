#include "core-lib/daemon/library_photo_source.h"

#include <fmt/format.h>
#include <fstream>

#include "core-lib/daemon/port_file.h"
#include "core-lib/services/registry_index/reader_lease.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/atomic_write.h"
#include "base/http_client.h"

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLookup =
    "SELECT source_file, item_type, COALESCE(live_photo, 0) FROM registry_items WHERE photo_uuid = ?1 LIMIT 1";
constexpr auto kFetchLimit = std::chrono::minutes(5);

bool is_library_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/';
    if (!ok) return false;
  }
  return true;
}

bool regular_file(const std::optional<std::string>& path) {
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

}  // namespace

std::optional<LivePhotoRow> lookup_live_photo_source(const std::optional<fs::path>& index_path, std::string_view id) {
  auto db = index::lease_read_only(index_path ? *index_path : index::registry_index_db_path(), "routes", {});
  if (!db) return std::nullopt;
  auto stmt = (*db)->prepare_cached(kLookup);
  if (!stmt || !stmt->bind(1, id)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto source = stmt->optional_text(0);
  auto type = stmt->text(1);
  auto live = stmt->integer(2);
  if (!source || !type || !live) return std::nullopt;
  return LivePhotoRow{std::move(*source), std::move(*type), *live != 0};
}

std::optional<std::string> sniff_media_kind(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(12, '\0');
  if (!in.read(head.data(), 12)) return std::nullopt;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  if (b(0) == 0xFF && b(1) == 0xD8 && b(2) == 0xFF) return "jpg";
  if (head.starts_with("\x89PNG")) return "png";
  if (head.starts_with("GIF8")) return "gif";
  if (head.starts_with("II*\0") || head.starts_with(std::string_view("MM\0*", 4))) return "tif";
  if (head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return "webp";
  if (head.substr(4, 4) == "ftyp") {
    const std::string brand = head.substr(8, 4);
    if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "hevc") return "heic";
    if (brand == "qt  ") return "mov";
    return "mp4";
  }
  return std::nullopt;
}

Result<fs::path> fetch_library_photo(std::optional<std::uint16_t> port, std::string_view id, std::string_view route,
                                     const fs::path& folder) {
  if (!is_library_id(id)) return fail(fmt::format("`{}` is not a library id", id));
  if (!port) port = read_daemon_port();
  if (!port) return fail("no daemon of this vault answers (no port file); start the daemon and try again");
  base::HttpClient client(base::HttpClientOptions{
      .connect_timeout = std::chrono::seconds(5), .timeout = kFetchLimit, .user_agent = "quillmoor"});
  base::HttpRequest request;
  request.url = fmt::format("http://127.0.0.1:{}/photos/{}{}", *port, id, route);
  auto response = client.send(request);
  if (!response) return fail(fmt::format("the daemon could not be reached: {}", response.error().display()));
  if (response->status() < 200 || response->status() > 299) {
    auto body = response->text();
    return fail(fmt::format("the daemon answered {} for {}: {}", base::http_status_text(response->status()),
                            request.url, body ? *body : std::string()));
  }
  auto body = response->text();
  if (!body) return fail(fmt::format("the daemon's answer broke off: {}", body.error().display()));
  std::string name = fmt::format("{}{}", id, route);
  std::replace(name.begin(), name.end(), '/', '_');
  const fs::path bare = folder / name;
  if (auto written = base::write_file_atomically(bare, *body); !written) return fail(std::move(written.error()));
  const fs::path named = folder / (name + "." + sniff_media_kind(bare).value_or("bin"));
  std::error_code ec;
  fs::rename(bare, named, ec);
  if (ec) return fail(fmt::format("Failed to name {}: {}", named.string(), ec.message()));
  return named;
}

Result<fs::path> LibraryPhotoSource::still_file(std::string_view id, const fs::path& folder) {
  auto row = lookup_live_photo_source(options_.index_path, id);
  if (row && regular_file(row->source_file)) return fs::path(*row->source_file);
  return fetch_library_photo(options_.port, id, "/original", folder);
}

Result<fs::path> LibraryPhotoSource::clip_file(std::string_view id, const fs::path& folder) {
  auto row = lookup_live_photo_source(options_.index_path, id);
  if (row && row->item_type == "video" && regular_file(row->source_file)) return fs::path(*row->source_file);
  if (row && row->item_type == "photo" && row->live_photo)
    return fetch_library_photo(options_.port, id, "/live", folder);
  auto original = fetch_library_photo(options_.port, id, "/original", folder);
  if (!original) return original;
  const auto kind = sniff_media_kind(*original);
  if (kind == "mov" || kind == "mp4") return original;
  std::error_code ec;
  fs::remove(*original, ec);
  auto live = fetch_library_photo(options_.port, id, "/live", folder);
  if (live) return live;
  return fail(
      fmt::format("`{}` is a photo, and its Live Photo video could not be read ({})", id, live.error().display()));
}

}  // namespace qm::daemon
