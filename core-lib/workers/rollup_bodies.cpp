#include "core-lib/workers/rollup_bodies.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/people_places.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/time_entries.h"
#include "core-lib/services/registry_index/timeline_queries.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/civil_days.h"
#include "core-lib/utils/rfc3339.h"
#include "core-lib/utils/text.h"
#include "platform/files.h"

namespace qm::workers::rollups {

namespace fs = std::filesystem;
using index::TimelineItem;

namespace {

// Whole seconds of a time in milliseconds, rounded down.
std::int64_t seconds_of_millis(std::int64_t millis) { return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000); }

// An item's local hour and "%H:%M", from one reading of the clock: hour 0
// and "00:00" when it has no local reading.
struct LocalClock {
  int hour = 0;
  std::string hhmm = "00:00";
};

LocalClock local_clock(std::int64_t millis) {
  const auto local = utils::local_reading(seconds_of_millis(millis));
  if (!local) return {};
  return {local->hour, fmt::format("{:02}:{:02}", local->hour, local->minute)};
}

// The local clocks of `items`, in their order.
std::vector<LocalClock> clocks_of(const std::vector<TimelineItem>& items) {
  std::vector<LocalClock> clocks;
  clocks.reserve(items.size());
  for (const TimelineItem& item : items) clocks.push_back(local_clock(item.timestamp));
  return clocks;
}

std::string plural_photos(std::uint64_t n) { return n == 1 ? "photo" : "photos"; }

struct HourLine {
  std::string time;
  std::string text;
  std::optional<std::string> image;
};

std::string image_link(const std::string& file_path, const fs::path& notes_dir) {
  std::string link = day_note_link(file_path, notes_dir);
  for (std::size_t at = link.find(".md"); at != std::string::npos; at = link.find(".md", at + 4)) {
    link.replace(at, 3, ".jpg");
  }
  return link;
}

std::string titled(const std::optional<std::string>& text, std::size_t limit, std::string_view fallback) {
  return text ? truncate_for_line(*text, limit) : std::string(fallback);
}

// The recorded hours of each time entry, looked up by its row key.
std::vector<double> time_entry_hours(index::Connection& db, const std::vector<TimelineItem>& entries) {
  std::vector<double> hours(entries.size(), 0.0);
  if (entries.empty()) return hours;
  auto stmt = db.prepare_cached("SELECT time_hours FROM registry_items WHERE file_path = ?1");
  if (!stmt) return hours;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].file_path) continue;
    stmt->reset();
    if (!stmt->bind(1, *entries[i].file_path)) continue;
    auto row = stmt->step();
    if (!row || !*row) continue;
    auto value = stmt->optional_real(0);
    if (value && *value) hours[i] = **value;
  }
  return hours;
}

}  // namespace

std::string format_local_hhmm(std::int64_t millis) {
  std::string text = utils::local_hour_minute_text(seconds_of_millis(millis));
  return text.empty() ? "00:00" : text;
}

std::string truncate_for_line(std::string_view text, std::size_t limit) {
  std::string flat(text);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::replace(flat.begin(), flat.end(), '\r', ' ');
  std::string out(utils::trim(flat));
  if (out.size() <= limit) return out;
  std::size_t cut = limit;
  // Never split a multi-byte character: step back to its first byte.
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  out += "...";
  return out;
}

namespace {

// A path whose text splits into its components at each '/' alone: no
// doubled separator and none at the end (the root's own is allowed).
bool plain_path(std::string_view path) {
  return !path.empty() && path.find("//") == std::string_view::npos && (path.size() == 1 || path.back() != '/');
}

// `path` below `folder` for plain texts, where a component-wise comparison
// is a comparison of the texts up to a separator.
std::optional<std::string_view> plain_below(std::string_view path, std::string_view folder) {
  if (folder.empty() || folder == "/" || !path.starts_with(folder) || path.size() <= folder.size() + 1 ||
      path[folder.size()] != '/') {
    return std::nullopt;
  }
  return path.substr(folder.size() + 1);
}

}  // namespace

std::string note_link(std::string_view path, const fs::path& base) {
  // The common case without building paths: plain texts of a base with a
  // parent, where the component-wise answer below is the text after the
  // folder's.
  const std::string& base_text = base.native();
  const std::size_t slash = base_text.rfind('/');
  const std::string_view parent_text =
      std::string_view(base_text).substr(0, slash == std::string::npos ? 0 : slash);
  if (plain_path(path) && plain_path(base_text) && plain_path(parent_text) && parent_text != "/") {
    if (auto rel = plain_below(path, base_text)) return std::string(*rel);
    if (auto rel = plain_below(path, parent_text)) return "../" + std::string(*rel);
    return std::string(path);
  }
  const fs::path p{std::string(path)};
  const auto under = [&](const fs::path& folder) -> std::optional<std::string> {
    if (folder.empty()) return std::nullopt;
    auto pi = p.begin();
    for (auto fi = folder.begin(); fi != folder.end(); ++fi, ++pi) {
      if (fi->empty()) continue;  // a trailing separator
      if (pi == p.end() || *pi != *fi) return std::nullopt;
    }
    fs::path rest;
    for (; pi != p.end(); ++pi) rest /= *pi;
    if (rest.empty()) return std::nullopt;
    return rest.string();
  };
  if (auto rel = under(base)) return *rel;
  if (auto rel = under(base.parent_path())) return "../" + *rel;
  return std::string(path);
}

std::string day_note_link(std::string_view path, const fs::path& notes_dir) {
  std::string link = note_link(path, notes_dir);
  if (link == path) return link;
  // Every day note lies at the same depth (life/days/<year>/<month>/<day>.md),
  // and a link in it is read from its own folder.
  static const std::string up = [] {
    std::string text;
    for (char c : rollup_note_relative(RollupPeriod::day_of({2000, 1, 1})))
      if (c == '/') text += "../";
    return text;
  }();
  return up + link;
}

std::string daily_rollup_body(index::Connection& db, const fs::path& notes_dir, CivilDate day) {
  const std::string date_title = long_date_text(day);
  const std::string day_text = decisions::format_ymd(day);

  // The day's statements read one snapshot of the index, and take its read
  // lock once; the statements that begin and end it are compiled once too.
  struct Snapshot {
    index::Connection& db;
    bool open = false;
    ~Snapshot() {
      if (!open) return;
      // Never left open: a connection kept in its snapshot would not see
      // the index change.
      auto end = db.prepare_cached("COMMIT");
      if (!end || !end->run()) (void)db.execute("ROLLBACK");
    }
  } snapshot{db};
  if (db.autocommit()) {
    if (auto begin = db.prepare_cached("BEGIN")) snapshot.open = begin->run().has_value();
  }

  std::vector<TimelineItem> voice, photos, videos;
  if (auto items = index::get_items(db, 0, std::numeric_limits<std::uint32_t>::max(), std::nullopt, day_text, day_text, std::nullopt)) {
    for (TimelineItem& item : *items) {
      if (item.type == "voice_memo") voice.push_back(std::move(item));
      else if (item.type == "photo") photos.push_back(std::move(item));
      else if (item.type == "video") videos.push_back(std::move(item));
    }
  }
  std::vector<TimelineItem> entries;
  if (auto rows = index::time_entries_in_range(db, day_text, day_text)) entries = std::move(*rows);
  const std::vector<double> hours = time_entry_hours(db, entries);

  if (voice.empty() && photos.empty() && videos.empty() && entries.empty()) {
    return fmt::format("# Daily Entry - {}\n\n*No captures recorded for this day.*\n", date_title);
  }

  std::string out = fmt::format("# Daily Entry - {}\n\n", date_title);
  out += "## Hour by Hour Timeline\n\n";
  out += "*Use this timeline to reconstruct your day's activities.*\n\n";

  const std::vector<LocalClock> voice_at = clocks_of(voice), photos_at = clocks_of(photos),
                                videos_at = clocks_of(videos), entries_at = clocks_of(entries);
  std::map<int, std::vector<HourLine>> by_hour;
  std::vector<std::pair<std::string, double>> totals;  // first-seen order of titles
  const auto add = [&](const LocalClock& at, std::string text, std::optional<std::string> image) {
    by_hour[at.hour].push_back({at.hhmm, std::move(text), std::move(image)});
  };
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const TimelineItem& v = voice[i];
    add(voice_at[i], fmt::format("🎙️ **{}** - {}", voice_at[i].hhmm, titled(v.transcription, 50, "Voice memo")),
        std::nullopt);
  }
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const TimelineItem& p = photos[i];
    add(photos_at[i], fmt::format("📷 **{}** - {}", photos_at[i].hhmm, titled(p.caption, 60, "Photo")),
        p.file_path ? std::optional(image_link(*p.file_path, notes_dir)) : std::nullopt);
  }
  for (std::size_t i = 0; i < videos.size(); ++i) {
    const TimelineItem& v = videos[i];
    add(videos_at[i], fmt::format("🎬 **{}** - {}", videos_at[i].hhmm, titled(v.caption, 60, "Video")),
        v.file_path ? std::optional(image_link(*v.file_path, notes_dir)) : std::nullopt);
  }
  double hours_sum = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TimelineItem& e = entries[i];
    const double h = hours[i];
    const std::string& time = entries_at[i].hhmm;
    add(entries_at[i],
        h > 0 ? fmt::format("⏱️ **{}** - {} ({:.1f}h)", time, e.title, h) : fmt::format("⏱️ **{}** - {}", time, e.title),
        std::nullopt);
    auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == e.title; });
    if (it == totals.end()) totals.emplace_back(e.title, h);
    else it->second += h;
    hours_sum += h;
  }
  for (auto& [hour, lines] : by_hour) {
    std::stable_sort(lines.begin(), lines.end(), [](const HourLine& a, const HourLine& b) { return a.time < b.time; });
    fmt::format_to(std::back_inserter(out), "### {:02}:00 - {:02}:59\n", hour, hour);
    for (const HourLine& line : lines) {
      fmt::format_to(std::back_inserter(out), "- {}\n", line.text);
      if (line.image) fmt::format_to(std::back_inserter(out), "  ![]({})\n", *line.image);
    }
    out += "\n";
  }

  out += "## Captures by Type\n\n";
  if (!voice.empty()) {
    fmt::format_to(std::back_inserter(out), "### Voice Memos ({})\n", voice.size());
    for (std::size_t i = 0; i < voice.size(); ++i) {
      const TimelineItem& v = voice[i];
      const std::string text = fmt::format("{} - {}", voice_at[i].hhmm, titled(v.transcription, 50, "Voice memo"));
      if (v.file_path) fmt::format_to(std::back_inserter(out), "- [{}]({})\n", text, day_note_link(*v.file_path, notes_dir));
      else fmt::format_to(std::back_inserter(out), "- {}\n", text);
    }
    out += "\n";
  }
  if (!photos.empty()) {
    fmt::format_to(std::back_inserter(out), "### Photos ({})\n", photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
      const TimelineItem& p = photos[i];
      const std::string& time = photos_at[i].hhmm;
      const std::string name = p.caption.value_or("Photo");
      if (p.file_path) fmt::format_to(std::back_inserter(out), "- {} - {}\n  ![]({})\n", time, name, image_link(*p.file_path, notes_dir));
      else fmt::format_to(std::back_inserter(out), "- {} - {}\n", time, name);
    }
    out += "\n";
  }
  if (!videos.empty()) {
    fmt::format_to(std::back_inserter(out), "### Videos ({})\n", videos.size());
    for (std::size_t i = 0; i < videos.size(); ++i) {
      const TimelineItem& v = videos[i];
      const std::string text = fmt::format("{} - {}", videos_at[i].hhmm, v.caption.value_or("Video"));
      if (v.file_path) fmt::format_to(std::back_inserter(out), "- [{}]({})\n", text, day_note_link(*v.file_path, notes_dir));
      else fmt::format_to(std::back_inserter(out), "- {}\n", text);
    }
    out += "\n";
  }
  if (!entries.empty()) {
    fmt::format_to(std::back_inserter(out), "### Time Entries ({})\n", entries.size());
    std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [title, h] : totals) fmt::format_to(std::back_inserter(out), "- {} - {:.1f} hours\n", title, h);
    out += "\n";
  }

  const std::int64_t start = utils::days_from_civil(day.year, day.month, day.day) * 86400;
  const std::int64_t end = start + 86400;
  const auto counted = [&](std::string_view heading, const auto& rows) {
    if (!rows || rows->empty()) return;
    fmt::format_to(std::back_inserter(out), "## {}\n", heading);
    for (const auto& [name, count] : *rows) fmt::format_to(std::back_inserter(out), "- {} ({} {})\n", name, count, plural_photos(count));
    out += "\n";
  };
  counted("People", index::people_counts_in_range(db, start, end));
  counted("Locations", index::location_counts_in_range(db, start, end));

  out += "## Stats\n";
  fmt::format_to(std::back_inserter(out), "- Voice memos: {}\n", voice.size());
  fmt::format_to(std::back_inserter(out), "- Photos: {}\n", photos.size());
  fmt::format_to(std::back_inserter(out), "- Videos: {}\n", videos.size());
  fmt::format_to(std::back_inserter(out), "- Time entries: {}\n", entries.size());
  if (hours_sum > 0) fmt::format_to(std::back_inserter(out), "- Time logged: {:.1f} hours\n", hours_sum);
  return out;
}

Result<std::string> build_daily_rollup_body_at(const fs::path& db_path, const fs::path& notes_dir, CivilDate day) {
  std::error_code ec;
  if (!fs::is_regular_file(db_path, ec)) {
    return fail(Error(fmt::format("no index file at {}", db_path.string())).context(std::string(kIndexNotOpened)));
  }
  auto db = index::Connection::open_read_only(db_path);
  if (!db) return fail(std::move(db.error()).context(std::string(kIndexNotOpened)));
  (void)db->set_busy_timeout(std::chrono::milliseconds(5000));
  return daily_rollup_body(*db, notes_dir, day);
}

Result<std::string> DailyBodyReader::body_at(const fs::path& db_path, const fs::path& notes_dir, CivilDate day) {
  // One look a day tells both whether the index is there and whether it is
  // still the file the connection has open.
  struct stat st {};
  if (::stat(db_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    db_.reset();
    return build_daily_rollup_body_at(db_path, notes_dir, day);
  }
  const platform::FileId id{.device = static_cast<unsigned long long>(st.st_dev),
                            .inode = static_cast<unsigned long long>(st.st_ino)};
  if (!db_ || path_ != db_path || id_ != id) {
    db_.reset();
    auto db = index::Connection::open_read_only(db_path);
    if (!db) return fail(std::move(db.error()).context(std::string(kIndexNotOpened)));
    (void)db->set_busy_timeout(std::chrono::milliseconds(5000));
    db_.emplace(std::move(*db));
    path_ = db_path;
    id_ = id;
  }
  return daily_rollup_body(*db_, notes_dir, day);
}

Result<std::string> build_daily_rollup_body(const fs::path& registry_dir, const fs::path& notes_dir, CivilDate day) {
  (void)registry_dir;  // the index of the vault lies in its cache folder
  return build_daily_rollup_body_at(index::registry_index_db_path(), notes_dir, day);
}

std::uint64_t count_captures(std::string_view text) {
  std::uint64_t total = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    if (!line.starts_with("###")) continue;
    const std::size_t open = line.find('(');
    const std::size_t close = line.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) continue;
    std::string_view digits = line.substr(open + 1, close - open - 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') continue;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;
    total += n;
  }
  return total;
}

std::optional<std::uint64_t> DoneChildren::captures_of(const fs::path& path) const {
  // A child finished lately whose file shows the stamp its write left is
  // taken as written, unread.
  if (auto it = finished_.find(path.native()); it != finished_.end() && it->second.written) {
    if (auto now = platform::look_at(path); now && *now && unchanged(it->second, **now)) return it->second.captures;
  }
  // A child that is missing or cannot be read fails its reading.
  auto text = utils::read_bounded(path, utils::FileKind::note);
  if (!text) return std::nullopt;
  if (auto it = finished_.find(path.native()); it != finished_.end() && it->second.text == *text) {
    return it->second.captures;
  }
  if (!utils::is_valid_utf8(*text)) return std::nullopt;
  auto fm = rollup_frontmatter_of_text(*text);
  if (!fm || fm->rollup_status != "done") return std::nullopt;
  return count_captures(*text);
}

bool DoneChildren::holds_finished(const fs::path& path, std::string_view text) const {
  auto it = finished_.find(path.native());
  return it != finished_.end() && it->second.text == text;
}

bool DoneChildren::unchanged(const Finished& finished, const platform::EntryState& now) {
  return finished.written && now.regular && now.id == finished.written->id && now.stamp == finished.written->stamp;
}

bool DoneChildren::holds_finished(const fs::path& path, const platform::EntryState& now) const {
  auto it = finished_.find(path.native());
  return it != finished_.end() && unchanged(it->second, now);
}

void DoneChildren::remember_finished(const fs::path& path, std::string text,
                                     std::optional<platform::ReadFileState> written) {
  // Only what a reading would take as finished is remembered.
  if (!utils::is_valid_utf8(text)) return;
  const std::uint64_t captures = count_captures(text);
  finished_.insert_or_assign(path.native(),
                             Finished{.text = std::move(text), .captures = captures, .written = std::move(written)});
}

Result<std::string> build_weekly_rollup_body(const fs::path& notes_dir, std::int32_t year, std::uint32_t week,
                                             const DoneChildren& children) {
  const auto monday = iso_week_monday(year, week);
  if (!monday) return fail(std::string(kInvalidIsoWeek));
  const CivilDate sunday = decisions::add_days(*monday, 6);
  const std::string heading =
      fmt::format("# Week {}, {} ({} - {})\n\n", week, year, short_date_text(*monday), short_date_text(sunday));
  std::string lines;
  std::uint64_t total = 0, days = 0;
  for (int i = 0; i < 7; ++i) {
    const CivilDate d = decisions::add_days(*monday, i);
    const std::string rel = rollup_note_relative(RollupPeriod::day_of(d));
    const auto captures = children.captures_of(notes_dir / fs::path(rel));
    if (!captures) continue;
    const std::uint64_t n = *captures;
    fmt::format_to(std::back_inserter(lines), "- [{}]({}) - {} captures\n", weekday_short_date_text(d), rel, n);
    total += n;
    ++days;
  }
  if (days == 0) return heading + "*No daily rollups available for this week.*\n";
  return fmt::format("{}## Daily Rollups\n{}\n## Stats\n- Total captures: {}\n- Days with captures: {}\n", heading,
                     lines, total, days);
}

Result<std::string> build_monthly_rollup_body(const fs::path& notes_dir, std::int32_t year, std::uint32_t month,
                                              const DoneChildren& children) {
  auto bounds = period_bounds(RollupPeriod::month(year, month));
  if (!bounds) return fail(std::move(bounds.error()));
  const std::string heading = fmt::format("# {} {}\n\n", month_name(month), year);
  std::vector<std::pair<std::int32_t, unsigned>> seen;
  std::string lines;
  std::uint64_t weeks = 0;
  for (CivilDate d = bounds->first; d <= bounds->second; d = decisions::add_days(d, 7)) {
    const auto key = decisions::iso_week(d);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    const std::string rel = rollup_note_relative(RollupPeriod::iso_week(key.first, key.second));
    if (!children.captures_of(notes_dir / fs::path(rel))) continue;
    fmt::format_to(std::back_inserter(lines), "- [Week {}]({}) \n", key.second, rel);
    ++weeks;
  }
  if (weeks == 0) return heading + "*No weekly rollups available for this month.*\n";
  return fmt::format("{}## Weekly Rollups\n{}\n## Stats\n- Weeks: {}\n", heading, lines, weeks);
}

std::string build_yearly_rollup_body(const fs::path& notes_dir, std::int32_t year, const DoneChildren& children) {
  const std::string heading = fmt::format("# {}\n\n", year);
  std::string lines;
  std::uint64_t months = 0;
  for (unsigned m = 1; m <= 12; ++m) {
    const std::string rel = rollup_note_relative(RollupPeriod::month(year, m));
    if (!children.captures_of(notes_dir / fs::path(rel))) continue;
    const std::string label = decisions::make_civil_date(year, m, 1) ? std::string(month_name(m))
                                                                     : fmt::format("Month {}", m);
    fmt::format_to(std::back_inserter(lines), "- [{}]({}) \n", label, rel);
    ++months;
  }
  if (months == 0) return heading + "*No monthly rollups available for this year.*\n";
  return fmt::format("{}## Monthly Rollups\n{}\n## Stats\n- Months: {}\n", heading, lines, months);
}

}  // namespace qm::workers::rollups
