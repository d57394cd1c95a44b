#include "core-lib/services/timeline_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "codec/codec.h"
#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/stats.h"
#include "core-lib/services/registry_index/time_entries.h"
#include "core-lib/services/registry_index/timeline_rows.h"
#include "core-lib/services/vault/vault_paths.h"
#include "core-lib/services/transcription/voice_timeline.h"
#include "base/bounded_read.h"
#include "base/civil_days.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/life_periods.h"
#include "platform/files.h"

namespace qm::services {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct UuidCacheFile {
  std::string updated_at;
  std::vector<std::string> uuids;
};

// One entry of a parsed time-log data file, as far as the timeline reads it.
struct DataFileEntry {
  std::optional<double> hours;
  std::optional<std::string> gmt_timestamp;
  std::optional<std::string> date;
  std::optional<std::string> comment;
  std::optional<std::string> category;
  std::optional<std::string> client;
  std::optional<std::string> project;
};

struct DataFile {
  std::vector<DataFileEntry> entries;
};

}  // namespace
}  // namespace qm::services

namespace qm::codec {
template <>
inline constexpr auto describe<services::UuidCacheFile> =
    record<services::UuidCacheFile>("PhotoKitUuidCache", field(&services::UuidCacheFile::updated_at, "updated_at"),
                                    field(&services::UuidCacheFile::uuids, "uuids"));
template <>
inline constexpr auto describe<services::DataFileEntry> = record<services::DataFileEntry>(
    "TimeLogEntry", field(&services::DataFileEntry::hours, "hours"),
    field(&services::DataFileEntry::gmt_timestamp, "gmtTimestamp"), field(&services::DataFileEntry::date, "date"),
    field(&services::DataFileEntry::comment, "comment"), field(&services::DataFileEntry::category, "category"),
    field(&services::DataFileEntry::client, "client"), field(&services::DataFileEntry::project, "project"));
template <>
inline constexpr auto describe<services::DataFile> =
    record<services::DataFile>("TimeLogData", field(&services::DataFile::entries, "entries").defaulted());
}  // namespace qm::codec

namespace qm::services {

namespace {

std::int64_t timeline_millis_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

bool has_metadata(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}

std::optional<int> timeline_digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// A date and time without zone, taken as UTC seconds: "YYYY-MM-DD HH:MM", or
// a blank, T or t and "HH:MM:SS" with an optional fraction.
std::optional<std::int64_t> read_session_timestamp(std::string_view text) {
  const auto y = timeline_digits(text, 0, 4), mo = timeline_digits(text, 5, 2), d = timeline_digits(text, 8, 2);
  if (!y || !mo || !d || text.size() < 16 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const char sep = text[10];
  if (sep != ' ' && sep != 'T' && sep != 't') return std::nullopt;
  const auto h = timeline_digits(text, 11, 2), mi = timeline_digits(text, 14, 2);
  if (!h || !mi || text[13] != ':' || *h > 23 || *mi > 59) return std::nullopt;
  int s = 0;
  if (text.size() == 16) {
    if (sep != ' ') return std::nullopt;
  } else {
    const auto sec = timeline_digits(text, 17, 2);
    if (text[16] != ':' || !sec || *sec > 59) return std::nullopt;
    s = *sec;
    if (text.size() > 19) {
      if (text[19] != '.' || text.size() == 20) return std::nullopt;
      for (std::size_t i = 20; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
      }
    }
  }
  if (!decisions::make_civil_date(*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d))) return std::nullopt;
  return base::days_from_civil(*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d)) * 86400 + *h * 3600 +
         *mi * 60 + s;
}

std::string utc_ymd(std::int64_t secs) {
  const std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  return base::civil_day_text_of_days(days);
}

std::string utc_hhmm(std::int64_t secs) {
  std::int64_t in_day = secs % 86400;
  if (in_day < 0) in_day += 86400;
  return fmt::format("{:02}:{:02}", in_day / 3600, (in_day % 3600) / 60);
}

std::string duration_text(double minutes) {
  const double r = std::round(minutes);
  const std::int64_t m = r >= std::numeric_limits<std::int32_t>::max()   ? std::numeric_limits<std::int32_t>::max()
                         : r <= std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::min()
                                                                         : static_cast<std::int64_t>(r);
  if (m < 60) return fmt::format("{}m", m);
  if (m % 60 == 0) return fmt::format("{}h", m / 60);
  return fmt::format("{}h{}m", m / 60, m % 60);
}

std::optional<std::string> origin_of(const DataFileEntry& e) {
  if (e.client && e.project) return fmt::format("{} / {}", *e.client, *e.project);
  if (!e.category) return std::nullopt;
  std::string_view c = *e.category;
  while (c.starts_with(".::")) c.remove_prefix(3);
  c = base::trim(c);
  const std::size_t sep = c.find(" / ");
  if (sep == std::string_view::npos) return std::string(c);
  const std::string_view client = c.substr(0, sep);
  std::string_view project = c.substr(sep + 3);
  project = project.substr(0, project.find(" / "));
  return fmt::format("{} / {}", client, project);
}

bool is_failed(const std::optional<std::string>& status) { return status && *status == "failed"; }

}  // namespace

// ---- Photo uuid cache ----

bool PhotoKitUuidCache::contains(std::string_view uuid) const {
  return uuids.contains(std::string(uuid.substr(0, uuid.find('/'))));
}

fs::path photokit_uuid_cache_path() { return base::app_temp_dir() / "photokit" / "uuid-cache.json"; }

Result<PhotoKitUuidCache> read_photokit_uuid_cache(const fs::path& file) {
  auto text = platform::read_file(file);
  if (!text) return fail(std::move(text.error()));
  auto raw = codec::read_from_text<UuidCacheFile>(*text);
  if (!raw) return fail(std::move(raw.error()));
  return PhotoKitUuidCache{.updated_at = std::move(raw->updated_at),
                           .uuids = std::set<std::string>(raw->uuids.begin(), raw->uuids.end())};
}

AccessibilityContext load_photokit_uuid_cache_from(const fs::path& file) {
  AccessibilityContext context;
  if (auto cache = read_photokit_uuid_cache(file)) context.uuid_cache = std::move(*cache);
  return context;
}

AccessibilityContext load_photokit_uuid_cache() { return load_photokit_uuid_cache_from(photokit_uuid_cache_path()); }

std::optional<VoiceSourceKind> voice_source_kind(const std::optional<std::string>& voice_source) {
  if (!voice_source) return std::nullopt;
  std::string lower = *voice_source;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "applevoicememos") return VoiceSourceKind::apple_voice_memos;
  if (lower == "apprecorded") return VoiceSourceKind::app_recorded;
  if (lower == "mediafolder") return VoiceSourceKind::media_folder;
  if (lower == "cliimported") return VoiceSourceKind::cli_imported;
  return std::nullopt;
}

bool photo_is_accessible(const AccessibilityContext& context, const std::optional<std::string>& photo_uuid) {
  (void)context;
  (void)photo_uuid;
  // A photo missing from the library's list may still be on its way in; it
  // is not counted as lost.
  return true;
}

bool voice_memo_is_accessible(const AccessibilityContext& context, const std::optional<std::string>& source_file,
                              std::optional<VoiceSourceKind> kind) {
  if (!source_file || !kind) return true;
  fs::path target = *source_file;
  if (*kind == VoiceSourceKind::apple_voice_memos) {
    if (!context.voice_memos_folder) return true;
    target = *context.voice_memos_folder / *source_file;
  }
  return has_metadata(target);
}

// ---- Data files ----

void find_data_json_files(const fs::path& folder, std::vector<fs::path>& files) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // The entry itself, never what a link points to: a link cannot lead the
    // walk in circles or out of the folder.
    const fs::file_status st = it->symlink_status(type_ec);
    if (type_ec) continue;
    const std::string name = it->path().filename().string();
    if (fs::is_regular_file(st) && name == "data.json")
      files.push_back(it->path());
    else if (fs::is_directory(st) && name != "data")
      find_data_json_files(it->path(), files);
  }
}

std::optional<DataFile> read_data_file(const fs::path& file) {
  auto text = base::read_bounded(file, base::FileKind::data);
  if (!text) return std::nullopt;
  auto parsed = codec::read_from_text<DataFile>(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::vector<TimelineItem> time_session_items_of_file(const fs::path& data_file,
                                                     const std::optional<std::pair<std::string, std::string>>& range) {
  std::vector<TimelineItem> out;
  auto data = read_data_file(data_file);
  if (!data) return out;
  std::string stem = data_file.stem().string();
  if (!base::is_valid_utf8(stem)) stem = "unknown";
  std::string title = data_file.parent_path().filename().string();
  if (title.empty() || !base::is_valid_utf8(title)) title = "Time Entry";
  for (std::size_t n = 0; n < data->entries.size(); ++n) {
    const DataFileEntry& e = data->entries[n];
    if (!e.hours || !(*e.hours > 0) || !e.gmt_timestamp) continue;
    const auto end = read_session_timestamp(*e.gmt_timestamp);
    if (!end) continue;
    const double minutes = *e.hours * 60.0;
    // Hours beyond any real session would push the start out of the calendar.
    if (!std::isfinite(minutes) || minutes > 1e9) continue;
    const std::int64_t start = *end - static_cast<std::int64_t>(std::trunc(minutes)) * 60;
    const std::string start_day = utc_ymd(start);
    if (range && (start_day < range->first || start_day > range->second)) continue;

    TimelineItem item;
    item.id = fmt::format("time-entry-{}-{}", stem, n);
    item.type = "time_entry";
    item.date = e.date ? *e.date : start_day;
    item.timestamp = start * 1000;
    item.title = title;
    const std::string duration = duration_text(minutes);
    item.description = e.comment && !e.comment->empty()
                           ? fmt::format("{} \u00b7 {} \u00b7 {}", utc_hhmm(start), duration, *e.comment)
                           : fmt::format("{} \u00b7 {}", utc_hhmm(start), duration);
    item.file_path = data_file.string();
    item.processed = true;
    item.status = "done";
    item.media_type = "time";
    item.review_status = "reviewed";
    item.detected_origin = origin_of(e);
    item.intent = "reference";
    item.life_domains = std::vector<std::string>{"Career"};
    item.is_from_current_identity = true;
    item.is_accessible = true;
    out.push_back(std::move(item));
  }
  return out;
}

// ---- The service ----

TimelineService::TimelineService(fs::path registry_dir, fs::path notes_dir,
                                 std::optional<index::RegistryIndexHandle> shared_index)
    : registry_dir_(std::move(registry_dir)), notes_dir_(std::move(notes_dir)) {
  if (shared_index && *shared_index) {
    index_ = std::move(*shared_index);
    log::debug(kTimelineTarget, "TimelineService using shared registry index");
    return;
  }
  auto opened = index::open_registry_index(registry_dir_);
  if (opened) {
    index_ = std::move(*opened);
    log::debug(kTimelineTarget, "TimelineService created own registry index");
  } else {
    log::warn(kTimelineTarget, "Failed to initialize registry index, falling back to file scanning: {}",
              opened.error().display());
  }
}

TimelineService TimelineService::without_index(fs::path registry_dir, fs::path notes_dir) {
  TimelineService service;
  service.registry_dir_ = std::move(registry_dir);
  service.notes_dir_ = std::move(notes_dir);
  return service;
}

std::uint64_t TimelineService::count_time_entries() const {
  if (index_) {
    if (auto n = index::count_time_entry_rows(*index_)) {
      log::debug(kTimelineTarget, "count_time_entries using SQLite index: {} entries", *n);
      return static_cast<std::uint64_t>(*n);
    }
  }
  const fs::path parsed = notes_dir_ / "parsed-time-logs";
  if (!has_metadata(parsed)) return 0;
  std::vector<fs::path> files;
  find_data_json_files(parsed, files);
  std::uint64_t count = 0;
  for (const fs::path& f : files) {
    auto data = read_data_file(f);
    if (!data) continue;
    for (const DataFileEntry& e : data->entries) {
      if (e.hours && *e.hours > 0) ++count;
    }
  }
  return count;
}

std::uint64_t TimelineService::count_breadcrumbs() const {
  if (!index_) return 0;
  auto rows = index::breadcrumb_rows(*index_, std::nullopt, std::nullopt);
  return rows ? rows->size() : 0;
}

std::vector<TimelineItem> TimelineService::get_breadcrumb_items(const std::optional<std::string>& start,
                                                                const std::optional<std::string>& end) const {
  std::vector<TimelineItem> out;
  append_breadcrumb_items(start, end, out);
  return out;
}

void TimelineService::append_breadcrumb_items(const std::optional<std::string>& start,
                                              const std::optional<std::string>& end,
                                              std::vector<TimelineItem>& out) const {
  if (!index_) return;
  const std::size_t before = out.size();
  auto read = index::append_breadcrumb_rows(*index_, start, end, out);
  if (!read) {
    out.resize(before);
    log::warn(kTimelineTarget, "Failed to get breadcrumbs from index: {}", read.error().display());
    return;
  }
  log::debug(kTimelineTarget, "get_breadcrumb_items using SQLite index: {} entries", out.size() - before);
}

std::vector<TimelineItem> TimelineService::get_time_session_items(const std::optional<std::string>& start,
                                                                  const std::optional<std::string>& end) const {
  std::vector<TimelineItem> out;
  append_time_session_items(start, end, out);
  return out;
}

void TimelineService::append_time_session_items(const std::optional<std::string>& start,
                                                const std::optional<std::string>& end,
                                                std::vector<TimelineItem>& out) const {
  const std::size_t before = out.size();
  if (index_) {
    auto read = index::append_time_entries_in_range(*index_, start, end, out);
    if (read) {
      log::debug(kTimelineTarget, "get_time_session_items using SQLite index: {} entries", out.size() - before);
      return;
    }
    out.resize(before);
    log::warn(kTimelineTarget, "Failed to get time entries from index, falling back to file scanning: {}",
              read.error().display());
  }
  std::optional<std::pair<std::string, std::string>> range;
  if (start && end && decisions::parse_ymd(*start) && decisions::parse_ymd(*end)) range.emplace(*start, *end);
  const fs::path parsed = notes_dir_ / "parsed-time-logs";
  if (!has_metadata(parsed)) return;
  std::vector<fs::path> files;
  find_data_json_files(parsed, files);
  for (const fs::path& f : files) {
    auto items = time_session_items_of_file(f, range);
    std::move(items.begin(), items.end(), std::back_inserter(out));
  }
}

std::vector<TimelineItem> TimelineService::get_voice_items() const {
  auto items = scan_voice_timeline_items({.root = registry_dir_, .apple_voice_memos_folder = std::nullopt});
  return items ? std::move(*items) : std::vector<TimelineItem>{};
}

// ---- Progress Through Time ----

TimelineQuery export_progress_query(bool include_breadcrumbs) {
  TimelineQuery q;
  q.include_photos = q.include_voice_memos = q.include_videos = q.include_time_entries = true;
  q.include_breadcrumbs = include_breadcrumbs;
  q.include_year_bands = q.include_hidden = true;
  return q;
}

TimelineData get_timeline_data(const TimelineService& service, const TimelineQuery& query) {
  return get_timeline_data(service, query, load_photokit_uuid_cache());
}

namespace {

// The items the index holds; 0 without an index or when it cannot say.
std::size_t index_rows(index::RegistryIndex* index) {
  if (index == nullptr) return 0;
  auto n = index::count_registry_items(*index);
  return n && *n > 0 ? static_cast<std::size_t>(*n) : 0;
}

bool index_has_rows(index::RegistryIndex* index) { return index_rows(index) > 0; }

// What the report counts, filters and orders by for one item. The whole item
// is made only for the items the report returns: of a year out of many, most
// are counted and never shown.
struct Entry {
  std::int64_t row = -1;  // the index row of an item not read whole yet
  std::size_t held = 0;   // else its place among the items read whole
  bool refused = false;   // its whole item was refused by the item row mapping
  std::string type;
  std::string date;
  std::int64_t timestamp = 0;
  bool processed = false;
  bool is_accessible = true;
  std::optional<bool> is_hidden;
  std::optional<std::string> visual_status;
  std::optional<std::string> audio_status;
  std::optional<std::string> voice_source;
  std::optional<std::string> identity_id;
  std::optional<std::string> review_status;
};

Entry entry_of(const TimelineItem& i, std::size_t held) {
  return Entry{.row = -1,
               .held = held,
               .refused = false,
               .type = i.type,
               .date = i.date,
               .timestamp = i.timestamp,
               .processed = i.processed,
               .is_accessible = i.is_accessible,
               .is_hidden = i.is_hidden,
               .visual_status = i.visual_status,
               .audio_status = i.audio_status,
               .voice_source = i.voice_source,
               .identity_id = i.identity_id,
               .review_status = i.review_status};
}

Entry entry_of(index::TimelineRowFacts& f, const AccessibilityContext& context) {
  Entry e{.row = f.row,
          .held = 0,
          .refused = false,
          .type = std::move(f.item_type),
          .date = index::timeline_date(f.captured_at),
          .timestamp = index::epoch_millis(f.captured_at),
          .processed = f.status == "done",
          .is_accessible = true,
          .is_hidden = f.is_hidden,
          .visual_status = std::move(f.visual_status),
          .audio_status = std::move(f.audio_status),
          .voice_source = std::move(f.voice_source),
          .identity_id = std::move(f.identity_id),
          .review_status = std::nullopt};
  if (e.type == "photo" || e.type == "video") {
    e.is_accessible = photo_is_accessible(context, f.photo_uuid);
  } else if (e.type == "voice_memo") {
    e.is_accessible = voice_memo_is_accessible(context, f.source_file, voice_source_kind(e.voice_source));
  }
  return e;
}

// Newest first, items of the same time in the order they came. Items are
// large: they are moved in place along the cycles of the order, each once,
// and not at all when they are in order already.
template <class T>
void sort_newest_first(std::vector<T>& items) {
  const auto newer = [](const T& a, const T& b) { return a.timestamp > b.timestamp; };
  if (std::is_sorted(items.begin(), items.end(), newer)) return;
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return newer(items[a], items[b]); });
  // Position k takes the item at order[k].
  std::vector<bool> placed(items.size(), false);
  for (std::size_t start = 0; start < items.size(); ++start) {
    if (placed[start] || order[start] == start) continue;
    T carried = std::move(items[start]);
    std::size_t k = start;
    while (order[k] != start) {
      items[k] = std::move(items[order[k]]);
      placed[k] = true;
      k = order[k];
    }
    items[k] = std::move(carried);
    placed[k] = true;
  }
}

// The items the index and the scans give, as entries split into photos and
// videos, and voice memos; items read whole are kept in `held`.
struct LoadedEntries {
  std::vector<TimelineItem> held;
  std::vector<Entry> media;
  std::vector<Entry> voice;
};

// Sorts entries into photos and videos, voice memos, and the rest (warned
// about once and left out).
class EntrySplit {
 public:
  explicit EntrySplit(LoadedEntries& out) : out_(out) {}
  void add(Entry&& e) {
    if (e.type == "photo" || e.type == "video")
      out_.media.push_back(std::move(e));
    else if (e.type == "voice_memo")
      out_.voice.push_back(std::move(e));
    else if (unexpected_++ == 0) {
      log::warn(kTimelineTarget,
                "Unexpected item_type '{}' in get_items() result (should only contain photo/video/voice_memo)", e.type);
    }
  }
  ~EntrySplit() {
    if (unexpected_ > 0) {
      log::warn(kTimelineTarget, "Found {} items with unexpected types in SQLite index (excluded from counts)",
                unexpected_);
    }
  }

 private:
  LoadedEntries& out_;
  std::uint64_t unexpected_ = 0;
};

// Whether the report returns the item of `e` whole, as far as the entry
// alone tells: of its kinds, identity, shown, in the range, and no page
// limit that might leave it out.
bool returned_whole(const Entry& e, const TimelineQuery& q) {
  if (q.limit) return false;
  const bool kind = (e.type == "photo" && q.include_photos) ||
                    (e.type == "video" && (q.include_photos || q.include_videos)) ||
                    (e.type == "voice_memo" && q.include_voice_memos);
  if (!kind || (q.asset_type && *q.asset_type != "all" && *q.asset_type != e.type)) return false;
  if (q.identity_id && (!e.identity_id || *e.identity_id != *q.identity_id)) return false;
  if (!q.include_hidden && e.is_hidden == true && e.type != "voice_memo") return false;
  return !(q.date_start && q.date_end && (e.date < *q.date_start || e.date > *q.date_end));
}

// What an item read whole from the index carries of this report: whether
// its file is at hand, and for photos and videos whether it belongs to the
// current identity. `identity_folder` is read once, on first need.
void settle_whole_item(TimelineItem& item, bool is_accessible, const fs::path& registry_dir,
                       std::optional<std::optional<std::string>>& identity_folder) {
  item.is_accessible = is_accessible;
  if (item.type == "photo" || item.type == "video") {
    if (!identity_folder) identity_folder = base::get_current_identity_folder();
    item.is_from_current_identity =
        !item.file_path || base::path_is_under_identity_folder(*item.file_path, registry_dir, *identity_folder);
  }
}

// From the index: every item's facts in one query, with the whole items of
// those the report surely returns read in the same pass (the others are read
// by row at the end), or a fast query's items of its days whole.
bool load_from_index(const TimelineService& service, const TimelineQuery& q, const AccessibilityContext& context,
                     std::size_t index_size, LoadedEntries& out) {
  log::debug(kTimelineTarget, "Loading timeline items from SQLite index");
  const auto t = Clock::now();
  if (!q.fast_query) {
    // Room for every entry up front: entries are large, and growing the
    // lists would move each of them several times.
    out.media.reserve(index_size);
    out.voice.reserve(index_size);
    Result<void> read;
    {
      EntrySplit split(out);
      std::optional<std::optional<std::string>> identity_folder;
      auto db = service.index()->lock();
      // The items read whole are laid out once: room for every item of the
      // range, and for the sessions and breadcrumbs of its days the page
      // takes in after them.
      if (!q.limit) {
        const auto whole_rows = q.date_start && q.date_end
                                    ? index::rows_in_days(*db, q.date_start, q.date_end)
                                    : Result<std::int64_t>(static_cast<std::int64_t>(index_size));
        if (whole_rows && *whole_rows > 0) out.held.reserve(static_cast<std::size_t>(*whole_rows));
      }
      read = index::timeline_rows(*db, [&](index::TimelineRowFacts&& f, const index::WholeTimelineItem& whole) {
        Entry e = entry_of(f, context);
        if (returned_whole(e, q)) {
          e.row = -1;
          if (auto item = whole()) {
            settle_whole_item(*item, e.is_accessible, service.registry_dir(), identity_folder);
            e.held = out.held.size();
            out.held.push_back(std::move(*item));
          } else {
            e.refused = true;
          }
        }
        split.add(std::move(e));
      });
    }
    if (!read) {
      log::warn(kTimelineTarget, "Failed to load from SQLite index, falling back to file scan: {}",
                read.error().display());
      return false;
    }
  } else {
    auto rows = index::get_items(*service.index(), 0, std::numeric_limits<std::uint32_t>::max(), std::nullopt,
                                 q.date_start, q.date_end, std::nullopt);
    if (!rows) {
      log::warn(kTimelineTarget, "Failed to load from SQLite index, falling back to file scan: {}",
                rows.error().display());
      return false;
    }
    out.held = std::move(*rows);
    out.media.reserve(out.held.size());
    out.voice.reserve(out.held.size());
    EntrySplit split(out);
    for (std::size_t k = 0; k < out.held.size(); ++k) split.add(entry_of(out.held[k], k));
  }
  log::debug(kTimelineTarget, "Loaded {} items from SQLite in {}ms ({} photos/videos, {} voice)",
             out.media.size() + out.voice.size(), timeline_millis_since(t), out.media.size(), out.voice.size());
  return true;
}

LoadedEntries load_entries(const TimelineService& service, const TimelineQuery& q,
                           const AccessibilityContext& context) {
  LoadedEntries out;
  if (const std::size_t rows = index_rows(service.index()); rows > 0) {
    if (load_from_index(service, q, context, rows, out)) return out;
    out = LoadedEntries{};
  } else if (service.index() != nullptr) {
    log::info(kTimelineTarget, "SQLite index is empty, falling back to file scan");
  }
  TimelineScan scan = load_timeline_items_by_scan({.root = service.registry_dir(), .apple_voice_memos_folder = {}});
  const std::size_t photos = scan.photos.size();
  out.held = std::move(scan.photos);
  std::move(scan.voice.begin(), scan.voice.end(), std::back_inserter(out.held));
  for (std::size_t k = 0; k < out.held.size(); ++k)
    (k < photos ? out.media : out.voice).push_back(entry_of(out.held[k], k));
  return out;
}

// The whole items of `entries`, in their order, appended to `out`: those read
// whole already are moved out of `held`, the others read from the index in
// one query. A row gone from the index since it was counted, or refused
// whole, is left out.
void append_whole_items(const TimelineService& service, std::vector<Entry>& entries, std::vector<TimelineItem>& held,
                        std::vector<TimelineItem>& out) {
  // Every item read whole already, in the order they were read: the page is
  // the list they were read into.
  bool in_held_order = out.empty() && entries.size() == held.size();
  for (std::size_t k = 0; in_held_order && k < entries.size(); ++k) {
    in_held_order = entries[k].row < 0 && !entries[k].refused && entries[k].held == k;
  }
  if (in_held_order) {
    out = std::move(held);
    return;
  }
  const std::size_t first = out.size();
  out.resize(first + entries.size());
  std::vector<bool> filled(entries.size(), false);
  std::vector<std::int64_t> rows;
  std::vector<std::size_t> row_place;  // the entry of each row asked for
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].row >= 0) {
      rows.push_back(entries[k].row);
      row_place.push_back(k);
    } else if (!entries[k].refused) {
      out[first + k] = std::move(held[entries[k].held]);
      filled[k] = true;
    }
  }
  if (!rows.empty()) {
    // The identity folder comes from the configuration: read it once, not
    // once per item.
    std::optional<std::optional<std::string>> identity_folder;
    auto db = service.index()->lock();
    auto read = index::timeline_items_of_rows(*db, rows, [&](std::size_t at, TimelineItem&& item) {
      const std::size_t k = row_place[at];
      settle_whole_item(item, entries[k].is_accessible, service.registry_dir(), identity_folder);
      out[first + k] = std::move(item);
      filled[k] = true;
    });
    if (!read)
      log::warn(kTimelineTarget, "Failed to read timeline items from SQLite index: {}", read.error().display());
  }
  if (std::find(filled.begin(), filled.end(), false) == filled.end()) return;
  std::size_t kept = first;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (!filled[k]) continue;
    if (kept != first + k) out[kept] = std::move(out[first + k]);
    ++kept;
  }
  out.resize(kept);
}

}  // namespace

namespace {

// The photo and video counts of the stats, over every media item read.
void count_timeline_media(const std::vector<Entry>& media, const TimelineQuery& q, TimelineStats& stats) {
  for (const Entry& i : media) {
    if (i.type == "photo" && q.include_photos) {
      ++stats.photos_total;
      if (i.is_accessible && i.processed) ++stats.photos_processed;
      if (i.is_accessible && is_failed(i.visual_status)) ++stats.photos_failed;
    } else if (i.type == "video") {
      ++stats.videos_total;
      if (i.is_accessible && i.processed) ++stats.videos_processed;
      if (i.is_accessible && (is_failed(i.visual_status) || is_failed(i.audio_status))) ++stats.videos_failed;
    }
  }
  const std::uint64_t settled = stats.videos_processed + stats.videos_failed;
  stats.videos_pending = stats.videos_total > settled ? stats.videos_total - settled : 0;
}

// The voice memo counts of the stats, in all and by where each came from.
void count_timeline_voice_memos(const std::vector<Entry>& voice, TimelineStats& stats) {
  for (const Entry& i : voice) {
    ++stats.voice_memos_total;
    if (i.is_accessible && i.processed) ++stats.voice_memos_processed;
    if (i.is_accessible && is_failed(i.audio_status)) ++stats.voice_memos_failed;
    std::uint64_t *total = &stats.apple_voice_memos_total, *pending = &stats.apple_voice_memos_pending,
                  *failed = &stats.apple_voice_memos_failed;
    if (i.voice_source == "AppRecorded") {
      total = &stats.app_recorded_total, pending = &stats.app_recorded_pending, failed = &stats.app_recorded_failed;
    } else if (i.voice_source == "MediaFolder") {
      total = &stats.media_folder_total, pending = &stats.media_folder_pending, failed = &stats.media_folder_failed;
    }
    ++*total;
    if (i.is_accessible) {
      if (is_failed(i.audio_status))
        ++*failed;
      else if (!i.processed)
        ++*pending;
    }
  }
}

// The counts of time sessions and breadcrumbs, when they are asked for.
void count_timeline_sessions_and_breadcrumbs(const TimelineService& service, const TimelineQuery& q,
                                             TimelineStats& stats) {
  if (q.include_time_entries) {
    const auto t = Clock::now();
    stats.time_sessions_total = service.count_time_entries();
    log::debug(kTimelineTarget, "count_time_entries took {}ms ({} entries)", timeline_millis_since(t),
               stats.time_sessions_total);
  }
  if (q.include_breadcrumbs) {
    const auto t = Clock::now();
    stats.breadcrumbs_total = service.count_breadcrumbs();
    log::debug(kTimelineTarget, "count_breadcrumbs took {}ms ({} entries)", timeline_millis_since(t),
               stats.breadcrumbs_total);
  }
}

// Only the items of the asked asset type, logged before and after.
void filter_timeline_by_type(std::vector<Entry>& items, const TimelineQuery& q) {
  std::map<std::string, std::uint64_t> by_type;
  for (const Entry& i : items) ++by_type[i.type];
  std::string counts;
  for (const auto& [type, n] : by_type) counts += fmt::format("{}{}: {}", counts.empty() ? "" : ", ", type, n);
  log::info(kTimelineTarget, "Filtering timeline by asset type: '{}', item types before filter: {{{}}}", *q.asset_type,
            counts);
  std::erase_if(items, [&](const Entry& i) { return i.type != *q.asset_type; });
  log::info(kTimelineTarget, "After type filter: {} items", items.size());
}

// The year bands from the index, when asked for; with photos asked, the
// photo and video totals are the bands' own.
void add_timeline_year_bands(const TimelineService& service, const TimelineQuery& q, TimelineStats& stats) {
  if (!q.include_year_bands) {
    log::debug(kTimelineTarget, "Skipping year bands calculation for performance");
  } else {
    if (index_has_rows(service.index())) {
      const auto t = Clock::now();
      auto bands = index::registry_stats(*service.index(), q.identity_id);
      if (bands) {
        log::info(kTimelineTarget, "Got {} year bands from RegistryIndex in {}ms", bands->size(),
                  timeline_millis_since(t));
        stats.year_bands = std::move(*bands);
      } else {
        log::warn(kTimelineTarget, "Failed to get year bands from RegistryIndex: {}", bands.error().display());
      }
    }
    if (q.include_photos) {
      stats.photos_total = 0;
      stats.videos_total = 0;
      for (const models::YearBand& b : stats.year_bands) {
        stats.photos_total += static_cast<std::uint64_t>(std::max<std::int64_t>(b.total_photos, 0));
        stats.videos_total += static_cast<std::uint64_t>(std::max<std::int64_t>(b.total_videos, 0));
      }
    }
  }
}

// The sessions and breadcrumbs of the page's days, from its oldest item's
// day to its newest, sorted in with the page's items.
void append_timeline_page_days(const TimelineService& service, const TimelineQuery& q, const std::vector<Entry>& items,
                               std::vector<TimelineItem>& page) {
  const std::string oldest = items.back().date, newest = items.front().date;
  const std::size_t before = page.size();
  // One kind of the page's days, timed and logged by the call that reads it.
  const auto append_kind = [&](std::string_view what, std::string_view call, auto append) {
    log::debug(kTimelineTarget, "Loading {} for page date range: {} to {}", what, oldest, newest);
    const auto t = Clock::now();
    const std::size_t at = page.size();
    append();
    log::debug(kTimelineTarget, "{} took {}ms ({} entries for page)", call, timeline_millis_since(t), page.size() - at);
  };
  if (q.include_time_entries) {
    append_kind("time entries", "get_time_session_items",
                [&] { service.append_time_session_items(oldest, newest, page); });
  }
  if (q.include_breadcrumbs) {
    append_kind("breadcrumbs", "get_breadcrumb_items", [&] { service.append_breadcrumb_items(oldest, newest, page); });
  }
  if (page.size() > before) sort_newest_first(page);
}

}  // namespace

TimelineData get_timeline_data(const TimelineService& service, const TimelineQuery& q,
                               const AccessibilityContext& given_context) {
  const auto started = Clock::now();
  TimelineData out;
  TimelineStats& stats = out.stats;
  std::vector<Entry> items;
  if (q.identity_id) log::info(kTimelineTarget, "Filtering timeline to identity: {}", *q.identity_id);

  LoadedEntries loaded;
  if (q.include_photos || q.include_voice_memos || q.include_videos) {
    loaded = load_entries(service, q, given_context);
  }
  std::vector<Entry>& media = loaded.media;  // photos and videos
  std::vector<Entry>& voice = loaded.voice;

  if (q.identity_id) {
    const auto other = [&](const Entry& i) { return !i.identity_id || *i.identity_id != *q.identity_id; };
    std::erase_if(media, other);
    std::erase_if(voice, other);
  }

  // Every item is counted; only those of the range are kept (filtering keeps
  // the order of what it keeps, so the days outside it are dropped before
  // the sort rather than sorted and then dropped).
  const bool by_dates = q.date_start && q.date_end;
  std::uint64_t skipped = 0, reviewed = 0, unreviewed = 0;
  const auto keep = [&](Entry&& i) {
    if (i.review_status == "skipped")
      ++skipped;
    else if (i.review_status == "reviewed")
      ++reviewed;
    else
      ++unreviewed;
    if (!by_dates || (i.date >= *q.date_start && i.date <= *q.date_end)) items.push_back(std::move(i));
  };
  items.reserve(media.size() + voice.size());
  if (q.include_photos || q.include_videos) {
    if (!q.include_hidden) std::erase_if(media, [](const Entry& i) { return i.is_hidden == true; });
    count_timeline_media(media, q, stats);
    for (Entry& i : media) {
      if ((i.type == "photo" && q.include_photos) || (i.type == "video" && (q.include_photos || q.include_videos))) {
        keep(std::move(i));
      }
    }
  }

  if (q.include_voice_memos) {
    count_timeline_voice_memos(voice, stats);
    for (Entry& i : voice) keep(std::move(i));
  }

  count_timeline_sessions_and_breadcrumbs(service, q, stats);

  stats.skipped_count += skipped;
  stats.reviewed_count += reviewed;
  stats.unreviewed_count += unreviewed;
  if (by_dates) {
    log::info(kTimelineTarget, "Filtering timeline by date range: {} to {}", *q.date_start, *q.date_end);
    log::info(kTimelineTarget, "After date filter: {} items", items.size());
  }
  sort_newest_first(items);
  const bool all_types = !q.asset_type || *q.asset_type == "all";
  if (!all_types && *q.asset_type != "time_entry") filter_timeline_by_type(items, q);

  add_timeline_year_bands(service, q, stats);

  out.total_count = items.size();
  if (q.limit) {
    const std::size_t skip = std::min<std::size_t>(q.offset.value_or(0), items.size());
    const std::size_t take = std::min<std::size_t>(*q.limit, items.size() - skip);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(skip + take), items.end());
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(skip));
  }

  const auto whole_view = [&](std::vector<TimelineItem> all, std::uint64_t& total, std::string_view what) {
    total = all.size();
    const std::size_t skip = std::min<std::size_t>(q.offset.value_or(0), all.size());
    const std::size_t take = q.limit ? std::min<std::size_t>(*q.limit, all.size() - skip) : all.size() - skip;
    out.items.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(skip)),
                     std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(skip + take)));
    out.total_count = total;
    log::info(kTimelineTarget, "get_timeline_data ({} filter) completed in {}ms", what, timeline_millis_since(started));
  };
  if (q.asset_type == "time_entry") {
    const auto t = Clock::now();
    auto all = service.get_time_session_items(q.date_start, q.date_end);
    log::debug(kTimelineTarget, "get_time_session_items (all) took {}ms ({} entries)", timeline_millis_since(t),
               all.size());
    whole_view(std::move(all), stats.time_sessions_total, "time_entry");
    return out;
  }
  if (q.asset_type == "breadcrumb") {
    const auto t = Clock::now();
    auto all = service.get_breadcrumb_items(q.date_start, q.date_end);
    log::debug(kTimelineTarget, "get_breadcrumb_items (all) took {}ms ({} entries)", timeline_millis_since(t),
               all.size());
    whole_view(std::move(all), stats.breadcrumbs_total, "breadcrumb");
    return out;
  }

  // The sessions and breadcrumbs of the page's days are read straight in
  // after its items (the room for them was made when the items were).
  std::vector<TimelineItem> page;
  const std::size_t whole_items = items.size();
  append_whole_items(service, items, loaded.held, page);
  if (whole_items > 0 && all_types && (q.include_time_entries || q.include_breadcrumbs)) {
    append_timeline_page_days(service, q, items, page);
  }

  log::info(kTimelineTarget, "get_timeline_data completed in {}ms ({} items returned)", timeline_millis_since(started),
            page.size());
  out.items = std::move(page);
  return out;
}

}  // namespace qm::services
