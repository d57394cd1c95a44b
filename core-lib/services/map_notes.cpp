#include "core-lib/services/map_notes.h"

#include <algorithm>
#include <ctime>

#include "core-lib/services/wakeups.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/text.h"
#include "decisions/card_frontmatter.h"
#include "decisions/life_periods.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

// Local wall-clock "YYYY-MM-DDTHH:MM" as Unix seconds, in this computer's
// time zone; 0 when it does not read.
std::int64_t local_minute_to_unix(std::string_view at) {
  if (!is_minute_time(at)) return 0;
  std::tm tm{};
  tm.tm_year = std::stoi(std::string(at.substr(0, 4))) - 1900;
  tm.tm_mon = std::stoi(std::string(at.substr(5, 2))) - 1;
  tm.tm_mday = std::stoi(std::string(at.substr(8, 2)));
  tm.tm_hour = std::stoi(std::string(at.substr(11, 2)));
  tm.tm_min = std::stoi(std::string(at.substr(14, 2)));
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(t);
}

std::string local_day(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
  return out;
}

}  // namespace

MapNotes list_map_notes(const fs::path& vault) {
  MapNotes notes;
  std::error_code ec;
  const fs::path root = vault / "Notes" / "lurewell";
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // The entry's own type: a link is neither followed nor read.
    const fs::file_status status = it->symlink_status(type_ec);
    if (type_ec || !fs::is_regular_file(status) || it->path().extension() != ".md") continue;
    if (notes.files.size() >= kMapNotesLimit) {
      notes.truncated = true;
      break;
    }
    auto text = utils::read_bounded(it->path(), utils::FileKind::note);
    if (!text || !utils::is_valid_utf8(*text)) continue;
    std::string key = utils::lossy_utf8(it->path().lexically_relative(vault).generic_string());
    std::replace(key.begin(), key.end(), '\\', '/');
    notes.files.emplace(std::move(key), std::move(*text));
  }
  return notes;
}

MapStateEntry map_state_entry(const decisions::maps::VaultFileSet& notes, std::string_view,
                              const std::vector<models::Wakeup>& wakeups, std::string_view slug) {
  MapStateEntry entry;
  entry.slug = std::string(slug);
  entry.name = entry.slug;
  const auto map = notes.find("Notes/lurewell/maps/" + std::string(slug) + "/map.md");
  if (map != notes.end()) {
    if (auto name = decisions::frontmatter_field(map->second, "name")) entry.name = std::move(*name);
    entry.paused = decisions::frontmatter_is_paused(map->second);
    if (entry.paused) entry.paused_at = decisions::frontmatter_field(map->second, "paused_at");
  }
  if (const auto next = earliest_matching_wakeup(wakeups, "growth-round", slug)) {
    entry.next_round = NextRound{next->at, local_minute_to_unix(next->at), next->reason, next->auto_};
  }
  return entry;
}

std::vector<MapStateEntry> list_map_states(const fs::path& vault, std::chrono::system_clock::time_point now) {
  const MapNotes notes = list_map_notes(vault);
  const std::vector<models::Wakeup> wakeups = read_wakeups(vault);
  const std::string today = local_day(now);
  std::vector<MapStateEntry> out;
  for (const auto& [slug, text] : decisions::maps::list_growth_maps(notes.files)) {
    out.push_back(map_state_entry(notes.files, today, wakeups, slug));
  }
  return out;
}

}  // namespace qm::services
