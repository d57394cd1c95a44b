#include "base/asset_note_names.h"

#include <chrono>
#include <cstdint>

#include <fmt/core.h>

#include "base/civil_days.h"
#include "base/log.h"
#include "base/text.h"
#include "base/rfc3339.h"

namespace qm::base {
namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

constexpr std::string_view kAssetNoteNamesLog = "quillmoor::base::asset_note_names";

using Seconds = chr::sys_seconds;

// A capture time in UTC, to the whole second.
std::optional<Seconds> parse_capture_time(std::string_view text, Rfc3339 form) {
  auto parsed = parse_rfc3339(text, form);
  if (!parsed) return std::nullopt;
  return Seconds(chr::seconds(parsed->seconds));
}

Seconds now_utc() { return chr::floor<chr::seconds>(chr::system_clock::now()); }

CivilTime civil(Seconds t) { return civil_time_of(t.time_since_epoch().count()); }

Seconds capture_time_for_path(std::string_view captured_at) {
  if (auto t = parse_capture_time(captured_at, Rfc3339::relaxed)) return *t;
  log::warn(kAssetNoteNamesLog, "Failed to parse date '{}', using current date", captured_at);
  return now_utc();
}

fs::path dated_note_path(fs::path dir, std::string_view captured_at, std::string_view stem) {
  const CivilTime c = civil(capture_time_for_path(captured_at));
  dir /= fmt::format("{:04}", c.day.year);
  dir /= fmt::format("{:02}", c.day.month);
  dir /= fmt::format("{:02}", c.day.day);
  dir /= fmt::format("{}.md", stem);
  return dir;
}

}  // namespace

std::string asset_note_stem(std::string_view captured_at, std::string_view content_hash) {
  const Seconds t = parse_capture_time(captured_at, Rfc3339::relaxed).value_or(now_utc());
  const CivilTime c = civil(t);
  std::string hash(utf8_prefix(content_hash, 8));
  for (char& ch : hash)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return civil_time_text(c, kCompactSpacedLayout) + "-" + hash;
}

std::optional<ParsedAssetNoteStem> parse_asset_note_stem(std::string_view stem) {
  if (stem.size() <= 16 || stem[8] != ' ') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
    if (stem[i] < '0' || stem[i] > '9') return std::nullopt;
  const std::size_t dash = stem.find('-');
  if (dash == std::string_view::npos || dash < 15) return std::nullopt;
  std::string_view rest = stem.substr(dash + 1);
  if (rest.empty()) return std::nullopt;
  std::string timestamp = fmt::format("{}-{}-{}T{}:{}:{}Z", stem.substr(0, 4), stem.substr(4, 2), stem.substr(6, 2),
                                      stem.substr(9, 2), stem.substr(11, 2), stem.substr(13, 2));
  if (!parse_capture_time(timestamp, Rfc3339::strict)) return std::nullopt;
  return ParsedAssetNoteStem{std::move(timestamp), std::string(rest)};
}

fs::path voice_asset_path(const fs::path& base, std::string_view captured_at, std::string_view stem) {
  return dated_note_path(base / "voice", captured_at, stem);
}

fs::path identity_voice_asset_path(const fs::path& base, std::string_view identity_folder, std::string_view captured_at,
                                   std::string_view stem) {
  return dated_note_path(base / identity_folder / "voice", captured_at, stem);
}

fs::path identity_media_asset_path(const fs::path& base, std::string_view identity_folder, std::string_view captured_at,
                                   std::string_view stem) {
  return dated_note_path(base / identity_folder / "media", captured_at, stem);
}

}  // namespace qm::base
