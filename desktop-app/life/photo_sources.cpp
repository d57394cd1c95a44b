#include "desktop-app/life/photo_sources.h"

#include <algorithm>
#include <chrono>
#include <variant>

#include "base/text.h"
#include "desktop-app/screen_kit/shipped_programs.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/life/story_months.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/error.h"

namespace qm::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPhotoSourcesMost = 40;
// A frame grab that takes longer than this is given up.
constexpr std::chrono::seconds kFrameGrabLimit{60};

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; });
  return text;
}

// True when `inner` is `outer` or lies below it, part by part.
bool below(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::optional<fs::path> converter_program() {
  if (auto beside = terminal_helper_path("ffmpeg")) return *beside;
  return platform::find_on_search_path("ffmpeg");
}

std::optional<std::string> frame_grab(const fs::path& file) {
  const auto program = converter_program();
  if (!program) return std::nullopt;
  platform::SpawnOptions options;
  options.program = *program;
  options.args = {"-v", "error", "-i",         file.string(), "-frames:v", "1", "-q:v",
                  "4",  "-f",    "image2pipe", "-vcodec",     "mjpeg",     "-"};
  options.out = platform::Stdio::pipe;
  options.err = platform::Stdio::null;
  auto run = platform::run_captured(options, kFrameGrabLimit);
  if (!run || run->timed_out || !run->status.success()) return std::nullopt;
  if (run->out.empty() || run->out.size() > kPhotoDataLimit) return std::nullopt;
  return "data:image/jpeg;base64," + base64_encode(run->out);
}

}  // namespace

std::vector<fs::path> media_roots() {
  std::vector<fs::path> roots{vault_root_dir() / "Media"};
  auto reply = daemon_get(models::routes::kMediaFoldersView);
  if (!reply) return roots;
  for (const models::MediaFolder& folder : reply->folders) {
    if (!folder.chosen || base::trim(folder.path).empty()) continue;
    roots.emplace_back(folder.path);
  }
  return roots;
}

std::optional<std::string> photo_data_url(std::string_view stored_path, const std::vector<fs::path>& roots) {
  if (roots.empty() || stored_path.find("..") != std::string_view::npos) return std::nullopt;
  const fs::path given{std::string(stored_path)};
  const fs::path full = given.is_absolute() ? given : roots.front() / given;
  // Links resolved on both sides, so a link inside a root cannot lead out.
  std::error_code ec;
  const fs::path real = fs::canonical(full, ec);
  if (ec) return std::nullopt;
  const bool inside = std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    std::error_code root_ec;
    const fs::path real_root = fs::canonical(root, root_ec);
    return !root_ec && below(real, real_root);
  });
  if (!inside || !fs::is_regular_file(real, ec)) return std::nullopt;
  std::string ext = full.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  if (!base::is_valid_utf8(ext)) return std::nullopt;
  ext = lower_ascii(ext);
  std::string_view type;
  if (ext == "jpg" || ext == "jpeg") type = "image/jpeg";
  if (ext == "png") type = "image/png";
  if (ext == "gif") type = "image/gif";
  if (ext == "webp") type = "image/webp";
  if (!type.empty()) {
    const auto size = fs::file_size(real, ec);
    if (ec || size > kPhotoDataLimit) return std::nullopt;
    auto bytes = platform::read_file(real);
    if (!bytes || bytes->size() > kPhotoDataLimit) return std::nullopt;
    return "data:" + std::string(type) + ";base64," + base64_encode(*bytes);
  }
  if (ext == "heic" || ext == "heif" || ext == "tif" || ext == "tiff" || ext == "bmp") return frame_grab(real);
  return std::nullopt;
}

qm::Result<json::Value> photo_sources(const std::vector<std::string>& uuids) {
  OpenedIndex opened = app_open_registry_index();
  if (std::holds_alternative<NoIndex>(opened)) return json::Value::object();
  if (auto* failed = std::get_if<std::string>(&opened)) return qm::fail(*failed);
  IndexReader& reader = std::get<IndexReader>(opened);
  const auto roots = media_roots();
  json::Value out = json::Value::object();
  for (std::size_t i = 0; i < uuids.size() && i < kPhotoSourcesMost; ++i) {
    auto stmt = reader.cached("SELECT source_file FROM registry_items WHERE photo_uuid = ?1 LIMIT 1");
    if (!stmt || !(*stmt)->bind(1, uuids[i])) continue;
    auto row = (*stmt)->step();
    if (!row || !*row) continue;
    auto source = (*stmt)->optional_text(0);
    if (!source || !*source) continue;
    if (auto url = photo_data_url(**source, roots)) out[uuids[i]] = json::Value(std::move(*url));
  }
  return out;
}

std::vector<std::size_t> month_photo_positions(std::size_t rows, std::size_t count) {
  std::vector<std::size_t> positions;
  if (rows == 0 || count == 0) return positions;
  const double step = std::max(1.0, static_cast<double>(rows) / static_cast<double>(count));
  double sum = 0;
  for (std::size_t at = 0; at < rows; at = static_cast<std::size_t>(sum)) {
    positions.push_back(at);
    sum += step;
  }
  return positions;
}

qm::Result<json::Value> month_photos(std::string_view period, std::optional<std::uint64_t> limit) {
  auto month = parse_month_key(period);
  if (!month) return qm::fail(month.error());
  OpenedIndex opened = app_open_registry_index();
  if (std::holds_alternative<NoIndex>(opened)) return json::Value::array();
  if (auto* failed = std::get_if<std::string>(&opened)) return qm::fail(*failed);
  IndexReader& reader = std::get<IndexReader>(opened);
  auto stmt = reader.cached(
      "SELECT source_file FROM registry_items WHERE item_type = 'photo' AND captured_at IS NOT NULL AND "
      "strftime('%Y-%m', captured_at, 'unixepoch', 'localtime') = ?1 ORDER BY captured_at");
  if (!stmt) return qm::fail(stmt.error().display());
  if (auto bound = (*stmt)->bind(1, *month); !bound) return qm::fail(bound.error().display());
  std::vector<std::string> files;
  while (true) {
    auto row = (*stmt)->step();
    if (!row) return qm::fail(row.error().display());
    if (!*row) break;
    if (auto file = (*stmt)->text(0)) files.push_back(std::move(*file));
  }
  const std::size_t count = limit ? static_cast<std::size_t>(std::min<std::uint64_t>(*limit, 12)) : 6;
  json::Value out = json::Value::array();
  if (count == 0) return out;
  const auto roots = media_roots();
  std::size_t kept = 0;
  for (std::size_t at : month_photo_positions(files.size(), count)) {
    if (kept >= count) break;
    if (auto url = photo_data_url(files[at], roots)) {
      out.push_back(json::Value(std::move(*url)));
      ++kept;
    }
  }
  return out;
}

}  // namespace qm::desktop
