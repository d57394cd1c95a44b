#include "core-lib/services/maps/map_notes.h"

#include <algorithm>
#include <ctime>

#include "core-lib/services/maps/wakeups.h"
#include "base/bounded_read.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/card_frontmatter.h"
#include "decisions/life_periods.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

std::string local_day(std::chrono::system_clock::time_point now) {
  return base::local_day_text(base::unix_seconds(now));
}

}  // namespace

std::optional<std::int64_t> local_minute_to_unix(std::string_view at) {
  if (!is_minute_time(at)) return std::nullopt;
  const int year = std::stoi(std::string(at.substr(0, 4)));
  const int month = std::stoi(std::string(at.substr(5, 2)));
  const int day = std::stoi(std::string(at.substr(8, 2)));
  const int hour = std::stoi(std::string(at.substr(11, 2)));
  const int minute = std::stoi(std::string(at.substr(14, 2)));
  std::optional<std::int64_t> best;
  for (int dst : {0, 1}) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = dst;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) continue;
    const base::LocalReading back = base::local_reading_or_zero(static_cast<std::int64_t>(t));
    // mktime moves a time that does not exist; only an exact round trip counts.
    if (back.year != year || back.month != static_cast<unsigned>(month) || back.day != static_cast<unsigned>(day) ||
        back.hour != hour || back.minute != minute) {
      continue;
    }
    if (!best || t < *best) best = static_cast<std::int64_t>(t);
  }
  return best;
}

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
    auto text = base::read_bounded(it->path(), base::FileKind::note);
    if (!text || !base::is_valid_utf8(*text)) continue;
    std::string key = base::lossy_utf8(it->path().lexically_relative(vault).generic_string());
    std::replace(key.begin(), key.end(), '\\', '/');
    notes.files.emplace(std::move(key), std::move(*text));
  }
  return notes;
}

MapStateEntry map_state_entry(const decisions::maps::VaultFileSet& notes, std::string_view today,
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
  // The next round is the earlier of the booked wake-up and 07:00 on the day
  // of the next step the map's rounds promised to do; the wake-up on a tie.
  std::optional<NextRound> promised;
  if (const auto folder = decisions::maps::read_growth_map(notes, slug)) {
    const auto records = decisions::maps::check_growth_map(*folder);
    if (const auto step = decisions::maps::next_agent_step_after(records, today)) {
      if (decisions::parse_iso_date(step->due)) promised = NextRound{step->due + "T07:00", {}, step->next_step, false};
    }
  }
  std::optional<NextRound> booked;
  if (const auto next = earliest_matching_wakeup(wakeups, "growth-round", slug)) {
    booked = NextRound{next->at, {}, next->reason, next->auto_};
  }
  if (booked && (!promised || booked->at <= promised->at))
    entry.next_round = std::move(booked);
  else
    entry.next_round = std::move(promised);
  if (entry.next_round) entry.next_round->at_unix = local_minute_to_unix(entry.next_round->at);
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
