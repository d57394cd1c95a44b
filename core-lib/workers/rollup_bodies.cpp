#include "core-lib/workers/rollup_bodies.h"

#include <fmt/compile.h>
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

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/day_rows.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/people_places.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/bounded_read.h"
#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::workers::rollups {

namespace fs = std::filesystem;

namespace {

// Whole seconds of a time in milliseconds, rounded down.
std::int64_t seconds_of_millis(std::int64_t millis) { return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000); }

// An item's local hour and "HH:MM", from one reading of the clock: hour 0
// and "00:00" when it has no local reading.
struct LocalClock {
  int hour = 0;
  char hhmm[5] = {'0', '0', ':', '0', '0'};
  std::string_view text() const { return {hhmm, sizeof hhmm}; }
};

LocalClock local_clock(std::int64_t millis) {
  const auto local = base::local_reading(seconds_of_millis(millis));
  if (!local) return {};
  LocalClock at;
  at.hour = local->hour;
  at.hhmm[0] = char('0' + local->hour / 10);
  at.hhmm[1] = char('0' + local->hour % 10);
  at.hhmm[3] = char('0' + local->minute / 10);
  at.hhmm[4] = char('0' + local->minute % 10);
  return at;
}

std::string_view plural_photos(std::uint64_t n) { return n == 1 ? "photo" : "photos"; }

std::string titled(const std::optional<std::string>& text, std::size_t limit, std::string_view fallback) {
  return text ? truncate_for_line(*text, limit) : std::string(fallback);
}

// Ends the read transaction open on `db`.
void end_read(index::Connection& db) {
  auto end = db.prepare_cached("COMMIT");
  if (!end || !end->run()) (void)db.execute("ROLLBACK");
}

void append_number(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// One decimal, as "{:.1f}" writes it.
void append_tenths(std::string& out, double value) {
  fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:.1f}"), value);
}

}  // namespace

std::string format_local_hhmm(std::int64_t millis) {
  std::string text = base::local_hour_minute_text(seconds_of_millis(millis));
  return text.empty() ? "00:00" : text;
}

std::string truncate_for_line(std::string_view text, std::size_t limit) {
  // Line breaks are white space to the trim as the spaces they become are,
  // so the text is trimmed first and copied once.
  std::string out(base::trim(text));
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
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

// note_link's answer for plain texts of a base with a parent, where the
// component-wise answer is the text after the folder's: the prefix ("" or
// "../") and the rest of the path, without building either; none when the
// texts are not plain and the components must be compared.
struct LinkParts {
  std::string_view prefix;
  std::string_view rest;
};

std::optional<LinkParts> plain_link_parts(std::string_view path, const fs::path& base) {
  const std::string& base_text = base.native();
  const std::size_t slash = base_text.rfind('/');
  const std::string_view parent_text = std::string_view(base_text).substr(0, slash == std::string::npos ? 0 : slash);
  if (!plain_path(path) || !plain_path(base_text) || !plain_path(parent_text) || parent_text == "/") {
    return std::nullopt;
  }
  if (auto rel = plain_below(path, base_text)) return LinkParts{"", *rel};
  if (auto rel = plain_below(path, parent_text)) return LinkParts{"../", *rel};
  return LinkParts{"", path};
}

// Every day note lies at the same depth (life/days/<year>/<month>/<day>.md),
// and a link in it is read from its own folder: this many "../" lead from
// there to the notes folder.
const std::string& day_note_up() {
  static const std::string up = [] {
    std::string text;
    for (char c : rollup_note_relative(RollupPeriod::day_of({2000, 1, 1})))
      if (c == '/') text += "../";
    return text;
  }();
  return up;
}

// `text` appended to `out`, each ".md" in it written ".jpg".
void append_as_image(std::string& out, std::string_view text) {
  for (std::size_t at; (at = text.find(".md")) != std::string_view::npos;) {
    out.append(text.substr(0, at));
    out += ".jpg";
    text.remove_prefix(at + 3);
  }
  out.append(text);
}

// day_note_link of `path` appended to `out`; as an image, with every ".md"
// in it written ".jpg" (a photo note X.md shows the picture X.jpg beside it).
void append_day_note_link(std::string& out, std::string_view path, const fs::path& notes_dir, bool image) {
  const auto append = [&](std::string_view text) { image ? append_as_image(out, text) : (void)out.append(text); };
  if (auto parts = plain_link_parts(path, notes_dir)) {
    if (parts->rest.data() == path.data()) {
      append(path);  // under neither folder: unchanged
      return;
    }
    out += day_note_up();
    out += parts->prefix;
    append(parts->rest);
    return;
  }
  std::string link = note_link(path, notes_dir);
  if (link != path) out += day_note_up();
  append(link);
}

std::string image_link(std::string_view file_path, const fs::path& notes_dir) {
  std::string link;
  link.reserve(day_note_up().size() + file_path.size() + 4);
  append_day_note_link(link, file_path, notes_dir, true);
  return link;
}

}  // namespace

std::string note_link(std::string_view path, const fs::path& base) {
  // The common case without building paths.
  if (auto parts = plain_link_parts(path, base)) {
    std::string link;
    link.reserve(parts->prefix.size() + parts->rest.size());
    link += parts->prefix;
    link += parts->rest;
    return link;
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
  std::string link;
  append_day_note_link(link, path, notes_dir, false);
  return link;
}

namespace {

// The captures a day's body shows, each kind newest first, as the query
// gives them.
enum DayKind : std::uint8_t { voice_memo, photo, video, time_entry };
struct Shown {
  const index::DayCapture* item;
  LocalClock at;
  std::string title;  // as the timeline line shows it
  std::string image;  // photos and videos
};
struct DayShown {
  std::vector<Shown> kinds[3];  // voice memos, photos, videos
  const std::vector<Shown>& voice() const { return kinds[voice_memo]; }
  const std::vector<Shown>& photos() const { return kinds[photo]; }
  const std::vector<Shown>& videos() const { return kinds[video]; }
};

DayShown shown_captures(const std::vector<index::DayCapture>& captures, const fs::path& notes_dir) {
  DayShown shown;
  for (const index::DayCapture& item : captures) {
    if (item.type == "voice_memo") {
      shown.kinds[voice_memo].push_back(
          {&item, local_clock(item.timestamp), titled(item.transcription, 50, "Voice memo"), {}});
    } else if (item.type == "photo") {
      shown.kinds[photo].push_back({&item, local_clock(item.timestamp), titled(item.caption, 60, "Photo"),
                                    image_link(item.file_path, notes_dir)});
    } else if (item.type == "video") {
      shown.kinds[video].push_back({&item, local_clock(item.timestamp), titled(item.caption, 60, "Video"),
                                    image_link(item.file_path, notes_dir)});
    }
  }
  return shown;
}

// The timeline's lines: by local hour, then by time text, and at the same
// minute in the order of voice memos, photos, videos, time entries, each
// newest first (a stable sort of the lines in that order).
void append_timeline(std::string& out, const DayShown& shown, const std::vector<index::DayTimeEntry>& entries) {
  out += "## Hour by Hour Timeline\n\n";
  out += "*Use this timeline to reconstruct your day's activities.*\n\n";
  std::vector<LocalClock> entries_at;
  entries_at.reserve(entries.size());
  for (const index::DayTimeEntry& e : entries) entries_at.push_back(local_clock(e.timestamp));
  struct Line {
    const LocalClock* at;
    DayKind kind;
    std::size_t index;
  };
  std::vector<Line> lines;
  lines.reserve(shown.voice().size() + shown.photos().size() + shown.videos().size() + entries.size());
  for (DayKind kind : {voice_memo, photo, video}) {
    for (std::size_t i = 0; i < shown.kinds[kind].size(); ++i) lines.push_back({&shown.kinds[kind][i].at, kind, i});
  }
  for (std::size_t i = 0; i < entries.size(); ++i) lines.push_back({&entries_at[i], time_entry, i});
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    if (a.at->hour != b.at->hour) return a.at->hour < b.at->hour;
    return a.at->text() < b.at->text();
  });
  static constexpr std::string_view kMarks[] = {"- 🎙️ **", "- 📷 **", "- 🎬 **", "- ⏱️ **"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const int hour = line.at->hour;
    if (i == 0 || lines[i - 1].at->hour != hour) {
      if (i > 0) out += '\n';
      fmt::format_to(std::back_inserter(out), FMT_COMPILE("### {:02}:00 - {:02}:59\n"), hour, hour);
    }
    out += kMarks[line.kind];
    out += line.at->text();
    out += "** - ";
    if (line.kind == time_entry) {
      const index::DayTimeEntry& e = entries[line.index];
      const double h = e.hours.value_or(0.0);
      out += e.title;
      if (h > 0) {
        out += " (";
        append_tenths(out, h);
        out += "h)";
      }
      out += '\n';
      continue;
    }
    const Shown& item = shown.kinds[line.kind][line.index];
    out += item.title;
    out += '\n';
    if (line.kind != voice_memo) {
      out += "  ![](";
      out += item.image;
      out += ")\n";
    }
  }
  out += '\n';
}

// "### {name} ({count})".
void append_kind_heading(std::string& out, std::string_view name, std::size_t count) {
  out += "### ";
  out += name;
  out += " (";
  append_number(out, count);
  out += ")\n";
}

// The time entries' hours summed by title, largest first; the sum of all
// their hours is returned.
double append_time_totals(std::string& out, const std::vector<index::DayTimeEntry>& entries) {
  double hours_sum = 0;
  append_kind_heading(out, "Time Entries", entries.size());
  std::vector<std::pair<const std::string*, double>> totals;  // first-seen order of titles
  for (const index::DayTimeEntry& e : entries) {
    const double h = e.hours.value_or(0.0);
    auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return *t.first == e.title; });
    if (it == totals.end())
      totals.emplace_back(&e.title, h);
    else
      it->second += h;
    hours_sum += h;
  }
  std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [title, h] : totals) {
    out += "- ";
    out += *title;
    out += " - ";
    append_tenths(out, h);
    out += " hours\n";
  }
  out += '\n';
  return hours_sum;
}

// The captures again, kind by kind, then the time entries' totals; the sum
// of the entries' hours is returned.
double append_captures_by_type(std::string& out, const DayShown& shown, const std::vector<index::DayTimeEntry>& entries,
                               const fs::path& notes_dir) {
  out += "## Captures by Type\n\n";
  // "- [HH:MM - name](link to the note)".
  const auto linked = [&](const Shown& item, std::string_view name) {
    out += "- [";
    out += item.at.text();
    out += " - ";
    out += name;
    out += "](";
    append_day_note_link(out, item.item->file_path, notes_dir, false);
    out += ")\n";
  };
  if (!shown.voice().empty()) {
    append_kind_heading(out, "Voice Memos", shown.voice().size());
    for (const Shown& v : shown.voice()) linked(v, v.title);
    out += '\n';
  }
  if (!shown.photos().empty()) {
    append_kind_heading(out, "Photos", shown.photos().size());
    for (const Shown& p : shown.photos()) {
      out += "- ";
      out += p.at.text();
      out += " - ";
      out += p.item->caption ? std::string_view(*p.item->caption) : std::string_view("Photo");
      out += "\n  ![](";
      out += p.image;
      out += ")\n";
    }
    out += '\n';
  }
  if (!shown.videos().empty()) {
    append_kind_heading(out, "Videos", shown.videos().size());
    for (const Shown& v : shown.videos()) linked(v, v.item->caption ? std::string_view(*v.item->caption) : "Video");
    out += '\n';
  }
  return entries.empty() ? 0.0 : append_time_totals(out, entries);
}

// "## {name}" and a line for each (label, count) pair, in the order given;
// nothing when there are none. A query that failed fails the body.
Result<void> append_photo_counts(std::string& out, std::string_view name, std::string_view what,
                                 const Result<std::vector<std::pair<std::string, std::uint64_t>>>& rows) {
  if (!rows) {
    return fail(Error(rows.error()).context(fmt::format("Failed to read the day's {} from the registry index", what)));
  }
  if (rows->empty()) return {};
  out += "## ";
  out += name;
  out += '\n';
  for (const auto& [label, count] : *rows) {
    out += "- ";
    out += label;
    out += " (";
    append_number(out, count);
    out += ' ';
    out += plural_photos(count);
    out += ")\n";
  }
  out += '\n';
  return {};
}

void append_stats(std::string& out, const DayShown& shown, std::size_t entries, double hours_sum) {
  out += "## Stats\n- Voice memos: ";
  append_number(out, shown.voice().size());
  out += "\n- Photos: ";
  append_number(out, shown.photos().size());
  out += "\n- Videos: ";
  append_number(out, shown.videos().size());
  out += "\n- Time entries: ";
  append_number(out, entries);
  out += '\n';
  if (hours_sum > 0) {
    out += "- Time logged: ";
    append_tenths(out, hours_sum);
    out += " hours\n";
  }
}

}  // namespace

Result<std::string> daily_rollup_body(index::Connection& db, const fs::path& notes_dir, CivilDate day) {
  // The day's statements read one snapshot of the index, and take its read
  // lock once; the statements that begin and end it are compiled once too.
  // Inside a snapshot the caller holds (a batch of days), they join that one.
  struct Snapshot {
    index::Connection& db;
    bool open = false;
    ~Snapshot() {
      if (!open) return;
      // Never left open: a connection kept in its snapshot would not see
      // the index change.
      end_read(db);
    }
  } snapshot{db};
  if (db.autocommit()) {
    if (auto begin = db.prepare_cached("BEGIN")) snapshot.open = begin->run().has_value();
  }

  // A day whose rows cannot be read fails: written as done, it would stand
  // for a day without captures (or with a part missing) for good.
  const std::optional<std::string> day_text = decisions::format_ymd(day);
  const index::DayBounds bounds = index::day_bounds(day_text, day_text);
  std::vector<index::DayCapture> captures;
  if (auto read = index::read_day_captures(db, bounds, captures); !read) {
    return fail(std::move(read.error()).context("Failed to read the day's captures from the registry index"));
  }
  std::vector<index::DayTimeEntry> entries;
  if (auto read = index::read_day_time_entries(db, bounds, entries); !read) {
    return fail(std::move(read.error()).context("Failed to read the day's time entries from the registry index"));
  }
  const DayShown shown = shown_captures(captures, notes_dir);

  std::string out;
  out.reserve(2048);
  out += "# Daily Entry - ";
  out += long_date_text(day);
  out += "\n\n";
  if (shown.voice().empty() && shown.photos().empty() && shown.videos().empty() && entries.empty()) {
    out += "*No captures recorded for this day.*\n";
    return out;
  }
  append_timeline(out, shown, entries);
  const double hours_sum = append_captures_by_type(out, shown, entries, notes_dir);

  // People and places count the whole UTC day, unlike the local day above.
  const std::int64_t start = base::days_from_civil(day.year, day.month, day.day) * 86400;
  const std::int64_t end = start + 86400;
  if (auto listed = append_photo_counts(out, "People", "people", index::people_counts_in_range(db, start, end));
      !listed) {
    return fail(std::move(listed.error()));
  }
  if (auto listed = append_photo_counts(out, "Locations", "locations", index::location_counts_in_range(db, start, end));
      !listed) {
    return fail(std::move(listed.error()));
  }
  append_stats(out, shown, entries.size(), hours_sum);
  return out;
}

Result<std::string> build_daily_rollup_body_at(const fs::path& db_path, const fs::path& notes_dir, CivilDate day) {
  std::error_code ec;
  if (!fs::is_regular_file(db_path, ec)) {
    return fail(Error(fmt::format("no index file at {}", db_path.string())).context(std::string(kIndexNotOpened)));
  }
  auto db = index::Connection::open_read_only_unshared(db_path);
  if (!db) return fail(std::move(db.error()).context(std::string(kIndexNotOpened)));
  (void)db->set_busy_timeout(std::chrono::milliseconds(5000));
  return daily_rollup_body(*db, notes_dir, day);
}

Result<std::string> DailyBodyReader::body_at(const fs::path& db_path, const fs::path& notes_dir, CivilDate day) {
  std::unique_ptr<Reader> reader;
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      reader = std::move(idle_.back());
      idle_.pop_back();
    }
    held = holds_ > 0;
  }
  if (!reader) reader = std::make_unique<Reader>();
  auto body = body_on(*reader, held, db_path, notes_dir, day);
  std::lock_guard lock(mutex_);
  // The hold this call began under may have ended meanwhile.
  if (holds_ == 0) end_snapshot(*reader);
  idle_.push_back(std::move(reader));
  return body;
}

Result<std::string> DailyBodyReader::body_on(Reader& reader, bool held, const fs::path& db_path,
                                             const fs::path& notes_dir, CivilDate day) {
  // Inside a hold's snapshot the file was looked at for its first day.
  if (reader.in_snapshot && reader.db && reader.path == db_path) return daily_rollup_body(*reader.db, notes_dir, day);
  end_snapshot(reader);
  // One look a day tells both whether the index is there and whether it is
  // still the file the connection has open.
  struct stat st {};
  if (::stat(db_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    reader.db.reset();
    return build_daily_rollup_body_at(db_path, notes_dir, day);
  }
  const platform::FileId id{.device = static_cast<unsigned long long>(st.st_dev),
                            .inode = static_cast<unsigned long long>(st.st_ino)};
  if (!reader.db || reader.path != db_path || reader.id != id) {
    reader.db.reset();
    auto db = index::Connection::open_read_only_unshared(db_path);
    if (!db) return fail(std::move(db.error()).context(std::string(kIndexNotOpened)));
    (void)db->set_busy_timeout(std::chrono::milliseconds(5000));
    reader.db.emplace(std::move(*db));
    reader.path = db_path;
    reader.id = id;
  }
  if (held && reader.db->autocommit()) {
    // Without the snapshot each day takes its own, as without a hold.
    if (auto begin = reader.db->prepare_cached("BEGIN")) reader.in_snapshot = begin->run().has_value();
  }
  return daily_rollup_body(*reader.db, notes_dir, day);
}

DailyBodyReader::~DailyBodyReader() {
  for (auto& reader : idle_) end_snapshot(*reader);
}

DailyBodyReader::Hold DailyBodyReader::hold() {
  std::lock_guard lock(mutex_);
  ++holds_;
  return Hold(this);
}

DailyBodyReader::Hold::~Hold() {
  if (reader_ == nullptr) return;
  std::lock_guard lock(reader_->mutex_);
  // A connection in use ends its snapshot as its call returns it.
  if (--reader_->holds_ == 0) {
    for (auto& reader : reader_->idle_) end_snapshot(*reader);
  }
}

void DailyBodyReader::end_snapshot(Reader& reader) {
  if (!reader.in_snapshot) return;
  reader.in_snapshot = false;
  // A failure that rolled the snapshot back has ended it already.
  if (reader.db && !reader.db->autocommit()) end_read(*reader.db);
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
  auto text = base::read_bounded(path, base::FileKind::note);
  if (!text) return std::nullopt;
  if (auto it = finished_.find(path.native()); it != finished_.end() && it->second.text == *text) {
    return it->second.captures;
  }
  if (!base::is_valid_utf8(*text)) return std::nullopt;
  auto fm = rollup_frontmatter_of_text(*text);
  if (!fm || fm->rollup_status != "done") return std::nullopt;
  return count_captures(*text);
}

bool DoneChildren::holds_finished(const fs::path& path, std::string_view text) const {
  auto it = finished_.find(path.native());
  return it != finished_.end() && it->second.text == text;
}

bool DoneChildren::unchanged(const Finished& finished, const platform::EntryState& now) {
  return finished.written && now.regular && now.stamp == finished.written->stamp;
}

bool DoneChildren::holds_finished(const fs::path& path, const platform::EntryState& now) const {
  auto it = finished_.find(path.native());
  return it != finished_.end() && unchanged(it->second, now);
}

void DoneChildren::remember_finished(const fs::path& path, std::string text,
                                     std::optional<platform::ReadFileState> written) {
  // Only what a reading would take as finished is remembered.
  if (!base::is_valid_utf8(text)) return;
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
    const std::string label =
        decisions::make_civil_date(year, m, 1) ? std::string(month_name(m)) : fmt::format("Month {}", m);
    fmt::format_to(std::back_inserter(lines), "- [{}]({}) \n", label, rel);
    ++months;
  }
  if (months == 0) return heading + "*No monthly rollups available for this year.*\n";
  return fmt::format("{}## Monthly Rollups\n{}\n## Stats\n- Months: {}\n", heading, lines, months);
}

}  // namespace qm::workers::rollups
