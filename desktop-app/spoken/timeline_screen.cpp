#include "desktop-app/spoken/timeline_screen.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <variant>

#include "base/text.h"
#include "decisions/story_months.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kYearOf = "CAST(strftime('%Y', datetime(captured_at, 'unixepoch')) AS INTEGER)";
constexpr std::string_view kRowColumns =
    "file_path, item_type, captured_at, caption, transcription, location_name, time_text, time_client, time_project, "
    "time_category, time_log_name, time_hours, audio_status, visual_status, people, locality, country, duration_secs, "
    "transcription_accepted";
constexpr std::string_view kSearchedColumns[] = {"caption",       "transcription", "location_name",
                                                 "time_text",     "time_client",   "time_project",
                                                 "time_category", "time_log_name", "file_path"};

bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string_view> type_label(const std::optional<std::string>& type) {
  if (!type) return std::nullopt;
  if (*type == "photo") return "Photo";
  if (*type == "video") return "Video";
  if (*type == "voice_memo") return "Voice memo";
  if (*type == "time_entry") return "Time entry";
  if (*type == "breadcrumb") return "Location";
  return std::nullopt;
}

// Each year that holds items with its count, in the order `sql` gives.
qm::Result<std::vector<std::pair<std::int64_t, std::int64_t>>> year_counts(IndexReader& reader, std::string_view sql) {
  auto stmt = reader.cached(sql);
  if (!stmt) return qm::fail(stmt.error().display());
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  while (true) {
    auto row = (*stmt)->step();
    if (!row) return qm::fail(row.error().display());
    if (!*row) break;
    auto year = (*stmt)->optional_integer(0);
    if (!year) return qm::fail(year.error().display());
    auto count = (*stmt)->integer(1);
    if (!count) return qm::fail(count.error().display());
    out.emplace_back(year->value_or(0), *count);
  }
  return out;
}

TimelineCopy timeline_copy() {
  TimelineCopy copy{.collapse_all = "Collapse all",
                    .expand_all = "Expand all",
                    .failed_only = "Failed only",
                    .nothing_loaded = "No items loaded.",
                    .search_prompt = "Search caption, transcript, location\u2026",
                    .title = "Timeline"};
  const std::pair<const char*, const char*> kinds[] = {
      {"photo", "photo"}, {"video", "video"}, {"voice_memo", "voice"}, {"time_entry", "time"}};
  for (const auto& [type, word] : kinds) copy.chips.push_back({.type = type, .word = word});
  return copy;
}

template <class T>
qm::Result<T> column(const Result<T>& value) {
  if (!value) return qm::fail(value.error().display());
  return *value;
}

qm::Result<TimelineItem> item_of(const base::sqlite::Statement& s) {
  TimelineItem item;
  auto path = column(s.text(0));
  if (!path) return qm::fail(path.error());
  item.file_path = *path;
  std::optional<std::string>* texts[] = {
      &item.item_type, nullptr,           &item.caption,      &item.transcription, &item.location_name,
      &item.time_text, &item.time_client, &item.time_project, &item.time_category, &item.time_log_name};
  for (int c = 1; c <= 10; ++c) {
    if (texts[c - 1] == nullptr) continue;
    auto v = column(s.optional_text(c));
    if (!v) return qm::fail(v.error());
    *texts[c - 1] = *v;
  }
  std::optional<std::string>* later[] = {&item.audio_status, &item.visual_status, &item.people, &item.locality,
                                         &item.country};
  for (int c = 12; c <= 16; ++c) {
    auto v = column(s.optional_text(c));
    if (!v) return qm::fail(v.error());
    *later[c - 12] = *v;
  }
  auto captured = column(s.optional_integer(2));
  auto hours = column(s.optional_real(11));
  auto duration = column(s.optional_real(17));
  auto accepted = column(s.optional_integer(18));
  if (!captured) return qm::fail(captured.error());
  if (!hours) return qm::fail(hours.error());
  if (!duration) return qm::fail(duration.error());
  if (!accepted) return qm::fail(accepted.error());
  item.captured_at = *captured;
  item.time_hours = *hours;
  item.duration_secs = *duration;
  item.transcription_accepted = *accepted;
  return item;
}

}  // namespace

TimelineFilter timeline_filter(const std::vector<std::string>& types, bool only_failed, const std::string& query) {
  TimelineFilter out;
  std::vector<std::string> parts;
  if (!types.empty()) {
    std::vector<std::string> sorted = types;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string marks;
    for (std::size_t i = 0; i < sorted.size(); ++i) marks += i == 0 ? "?" : ", ?";
    parts.push_back(fmt::format("item_type IN ({})", marks));
    out.params = sorted;
  }
  if (only_failed) parts.emplace_back("(audio_status = 'failed' OR visual_status = 'failed')");
  const std::string search = lower_ascii(base::trim(query));
  if (!search.empty()) {
    std::string pattern = "%";
    for (char c : search) {
      if (c == '%' || c == '_' || c == '\\') pattern += '\\';
      pattern += c;
    }
    pattern += '%';
    std::string any;
    for (std::string_view col : kSearchedColumns) {
      if (!any.empty()) any += " OR ";
      any += fmt::format("LOWER(COALESCE({}, '')) LIKE ? ESCAPE '\\'", col);
      out.params.push_back(pattern);
    }
    parts.push_back("(" + any + ")");
  }
  for (const auto& part : parts) {
    if (!out.condition.empty()) out.condition += " AND ";
    out.condition += part;
  }
  return out;
}

namespace {

std::string whole_row_text(const TimelineItem& item) {
  if (filled(item.caption)) return *item.caption;
  if (filled(item.transcription)) return *item.transcription;
  if (item.item_type == "time_entry") {
    const std::string hours =
        item.time_hours && *item.time_hours > 0 ? fmt::format(" \u2014 {:.2f}h", *item.time_hours) : std::string();
    if (filled(item.time_text)) return *item.time_text + hours;
    std::string joined;
    for (const auto* part : {&item.time_client, &item.time_project, &item.time_category}) {
      if (!*part) continue;
      const std::string_view trimmed = base::trim(**part);
      if (trimmed.empty()) continue;
      if (!joined.empty()) joined += " / ";
      joined += trimmed;
    }
    if (!joined.empty()) return joined + hours;
    if (filled(item.time_log_name)) return *item.time_log_name + hours;
  }
  return path_last_piece(item.file_path);
}

// A row is one line: a caption or transcript of any length (hours of a
// memo, a book pasted in one line) is cut to more than any window's line
// shows, so that one note cannot stall the page that draws its row.
constexpr std::size_t kRowTextCharacters = 400;

}  // namespace

std::string timeline_row_text(const TimelineItem& item) {
  std::string text = whole_row_text(item);
  const std::string_view kept = base::utf8_prefix(text, kRowTextCharacters);
  if (kept.size() == text.size()) return text;
  return std::string(kept) + "\u2026";
}

TimelineRow timeline_row_reply(const TimelineItem& item) {
  TimelineRow row;
  row.file_path = item.file_path;
  row.file_name = path_last_piece(item.file_path);
  row.item_type = item.item_type;
  if (const auto label = type_label(item.item_type)) row.type_label = std::string(*label);
  if (item.captured_at) row.captured_at = static_cast<std::int64_t>(*item.captured_at);
  row.text = timeline_row_text(item);
  row.people = item.people;
  row.place = filled(item.location_name) ? item.location_name : filled(item.locality) ? item.locality : std::nullopt;
  row.country = item.country;
  row.audio_status = item.audio_status;
  row.visual_status = item.visual_status;
  row.failed = item.audio_status == "failed" || item.visual_status == "failed";
  if (item.duration_secs && std::isfinite(*item.duration_secs)) row.duration_secs = *item.duration_secs;
  row.accepted = item.transcription_accepted.value_or(0) != 0;
  return row;
}

qm::Result<TimelineScreenReply> timeline_screen_reply() {
  TimelineScreenReply out{.copy = timeline_copy(), .index = "missing"};
  auto opened = app_open_registry_index();
  if (auto* failed = std::get_if<std::string>(&opened)) return qm::fail(*failed);
  if (std::holds_alternative<NoIndex>(opened)) return out;
  auto years = year_counts(std::get<IndexReader>(opened),
                           fmt::format("SELECT {} AS y, COUNT(*) FROM registry_items WHERE captured_at IS NOT NULL "
                                       "GROUP BY y ORDER BY y DESC",
                                       kYearOf));
  if (!years) return qm::fail(years.error());
  std::int64_t total = 0;
  std::vector<TimelineBand>& bands = out.bands.emplace();
  for (const auto& [year, count] : *years) {
    total += count;
    TimelineBand band{.count = count, .label = decisions::format_count_label(count) + " items", .year = year};
    if (count > kTimelineRowCap) {
      band.truncated =
          fmt::format("Showing first 500 of {}. (Pagination coming later.)", decisions::format_count_label(count));
    }
    bands.push_back(std::move(band));
  }
  const std::size_t n = years->size();
  out.index = "ok";
  out.head = fmt::format("{} items across {} year{}. Expand a year band to load its items.",
                         decisions::format_count_label(total), n, n == 1 ? "" : "s");
  return out;
}

qm::Result<TimelineRowsAnswer> timeline_rows_reply(std::optional<std::int64_t> year,
                                                   const std::vector<std::string>& types, bool only_failed,
                                                   const std::string& query) {
  auto opened = app_open_registry_index();
  if (auto* failed = std::get_if<std::string>(&opened)) return qm::fail(*failed);
  if (std::holds_alternative<NoIndex>(opened)) return TimelineMissing{.index = "missing"};
  IndexReader& reader = std::get<IndexReader>(opened);

  const TimelineFilter filter = timeline_filter(types, only_failed, query);
  std::string conditions = "captured_at IS NOT NULL";
  if (year) conditions += fmt::format(" AND {} = ?", kYearOf);
  if (!filter.condition.empty()) conditions += " AND (" + filter.condition + ")";
  const std::string sql =
      fmt::format("SELECT {} FROM registry_items WHERE {} ORDER BY captured_at DESC LIMIT ?", kRowColumns, conditions);
  auto stmt = reader.cached(sql);
  if (!stmt) return qm::fail(fmt::format("{} \u2014 {}", stmt.error().display(), sql));
  base::sqlite::Statement& s = **stmt;
  int at = 1;
  auto bound = year ? s.bind(at++, *year) : Result<void>{};
  for (const auto& param : filter.params) {
    if (bound) bound = s.bind(at++, param);
  }
  if (bound) bound = s.bind(at++, kTimelineRowCap + 1);
  if (!bound) return qm::fail(bound.error().display());

  TimelineRowsReply out{.index = "ok"};
  std::int64_t fetched = 0;
  while (true) {
    auto more = s.step();
    if (!more) return qm::fail(more.error().display());
    if (!*more) break;
    ++fetched;
    if (fetched > kTimelineRowCap) continue;
    auto item = item_of(s);
    if (!item) return qm::fail(item.error());
    out.rows.push_back(timeline_row_reply(*item));
  }
  const std::string trimmed(base::trim(query));
  const bool filtering = !types.empty() || only_failed || !trimmed.empty();
  if (fetched > kTimelineRowCap && filtering) {
    out.capped = fmt::format("First {} matches, newest first. Narrow the search to see the rest.",
                             decisions::format_count_label(kTimelineRowCap));
  }
  if (fetched == 0) {
    const std::string in_year = year ? fmt::format(" in {}", *year) : std::string();
    out.empty = trimmed.empty() ? fmt::format("Nothing matches the active filter{}.", in_year)
                                : fmt::format("Nothing matches \u201c{}\u201d{}.", trimmed, in_year);
  }
  return out;
}

qm::Result<YearStripReply> year_strip_reply() {
  YearStripReply out{.copy = {.all = "All",
                              .all_help = "Clear the year filter (show all years)",
                              .all_time = "All time",
                              .doesnt_filter_help =
                                  "The year cursor only affects views with year-scoped data \u2014 Home, Draft, "
                                  "Transcribe, People, Timeline, and Sources.",
                              .pause_help = "Pause year playback",
                              .play_help = "Play through years",
                              .play_step_ms = 1200,
                              .strip_help = "Filter every view by year"}};
  auto opened = app_open_registry_index();
  if (auto* failed = std::get_if<std::string>(&opened)) return qm::fail(*failed);
  if (auto* reader = std::get_if<IndexReader>(&opened)) {
    auto counts = year_counts(*reader, fmt::format("SELECT {} AS y, COUNT(*) FROM registry_items WHERE captured_at IS "
                                                   "NOT NULL GROUP BY y ORDER BY y",
                                                   kYearOf));
    if (!counts) return qm::fail(counts.error());
    for (const auto& [year, count] : *counts) {
      if (year < INT32_MIN || year > INT32_MAX) return qm::fail(fmt::format("year {} does not fit", year));
      if (year <= 0) continue;
      out.years.push_back({.count = count,
                           .help = fmt::format("{}: {} items", year, decisions::format_count_label(count)),
                           .year = year});
    }
  }
  return out;
}

YearAppliesReply year_applies_reply(const std::string& target, const std::string& title) {
  YearAppliesReply out{.applies = target != "processing" && target != "integrations",
                       .shown = target != "lifeBook" && target != "lifeMap" && target != "story"};
  if (!out.applies) out.line = "Doesn't filter " + title;
  return out;
}

}  // namespace qm::desktop
