#include "core-lib/services/registry_index/timeline_queries.h"

#include <fmt/core.h>

#include <limits>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/log.h"

namespace qm::index {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The last path component without its last extension ("a/b.tar.gz" gives
// "b.tar"; a leading dot is no extension); nothing when the path names no file.
std::optional<std::string_view> file_stem(std::string_view path) {
  while (!path.empty()) {
    while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    std::size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1])) --cut;
    std::string_view name = path.substr(cut);
    if (name == ".") {  // "a/." names "a"
      path = path.substr(0, cut);
      continue;
    }
    if (name.empty() || name == "..") return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
  }
  return std::nullopt;
}

}  // namespace

std::string_view after_last_hash(std::string_view path) {
  auto hash = path.rfind('#');
  return hash == std::string_view::npos ? path : path.substr(hash + 1);
}

std::string timeline_item_id(std::string_view item_type, std::string_view file_path,
                             const std::optional<std::string>& photo_uuid) {
  if (item_type == "voice_memo") {
    return fmt::format("voice-memo-{}", file_stem(file_path).value_or("unknown"));
  }
  if (item_type == "time_entry") {
    std::string_view before_hash = file_path.substr(0, file_path.find('#'));
    return fmt::format("time-entry-{}-{}", file_stem(before_hash).value_or("unknown"), after_last_hash(file_path));
  }
  return fmt::format("{}-{}", item_type, photo_uuid ? std::string_view(*photo_uuid) : std::string_view("unknown"));
}

std::string timeline_item_title(std::string_view item_type) {
  if (item_type == "photo") return "Photo";
  if (item_type == "video") return "Video";
  if (item_type == "voice_memo") return "Voice Memo";
  if (item_type == "time_entry") return "Time Entry";
  return "Item";
}

std::optional<std::vector<std::string>> timeline_list(const std::optional<std::string>& column) {
  if (!column || column->empty()) return std::nullopt;
  return split_list_field(*column);
}

std::string timeline_date(std::optional<double> captured_at_secs) {
  if (!captured_at_secs) return "unknown";
  return local_date_text(saturating_i64(*captured_at_secs));
}

}  // namespace qm::index

namespace qm::index {
Result<TimelineItem> read_timeline_item(const Statement& row) {
  RowReader r(row);
  TimelineItem item;
  std::string file_path = r.text(0);
  std::string item_type = r.text(1);
  std::optional<double> captured_at = r.optional_real(2);
  item.status = r.text(3);
  item.visual_status = r.optional_text(4);
  item.audio_status = r.optional_text(5);
  item.photo_uuid = r.optional_text(6);
  item.media_type = r.optional_text(7);
  item.is_favorite = r.optional_bool(8);
  item.is_hidden = r.optional_bool(9);
  item.caption = r.optional_text(10);
  item.transcription = r.optional_text(11);
  item.voice_source = r.optional_text(12);
  item.identity_id = r.optional_text(13);
  item.source_file = r.optional_text(14);
  item.source_file_xxhash = r.optional_text(15);
  item.life_domains = timeline_list(r.optional_text(16));
  item.transcript_only = r.optional_bool(17);
  item.people = timeline_list(r.optional_text(18));
  item.location_name = r.optional_text(19);
  item.locality = r.optional_text(20);
  item.albums = timeline_list(r.optional_text(21));
  if (r.failed()) return std::unexpected(r.error());

  item.id = timeline_item_id(item_type, file_path, item.photo_uuid);
  item.title = timeline_item_title(item_type);
  item.date = timeline_date(captured_at);
  item.timestamp = epoch_millis(captured_at);
  item.processed = item.status == "done";
  item.type = std::move(item_type);
  item.file_path = std::move(file_path);
  return item;
}

std::string items_sql(bool by_type, const DayBounds& days, bool by_status) {
  std::vector<std::string> conditions{"item_type NOT IN ('time_entry', 'breadcrumb')"};
  int next = 1;
  if (by_type) conditions.push_back(fmt::format("item_type = ?{}", next++));
  for (auto& bound : days.conditions(next)) conditions.push_back(std::move(bound));
  next += days.count();
  if (by_status) conditions.push_back(fmt::format("status = ?{}", next++));
  const int limit_at = next++;
  const int offset_at = next;
  // Every value is a parameter, so that the text is the same for each day
  // and page and the statement is compiled once per connection.
  return fmt::format("SELECT {} FROM registry_items WHERE {} ORDER BY captured_at DESC LIMIT ?{} OFFSET ?{}",
                     kTimelineItemColumns, join(conditions, " AND "), limit_at, offset_at);
}

Result<std::vector<TimelineItem>> get_items(Connection& db, std::uint32_t page, std::uint32_t page_size,
                                            const std::optional<std::string>& item_type,
                                            const std::optional<std::string>& start_date,
                                            const std::optional<std::string>& end_date,
                                            const std::optional<std::string>& status) {
  std::vector<std::string> params;
  if (item_type) params.push_back(*item_type);
  const DayBounds days = day_bounds(start_date, end_date);
  const int first_day_bound = static_cast<int>(params.size()) + 1;
  int next = first_day_bound + days.count();
  std::optional<int> status_at;
  if (status) status_at = next++;
  const int limit_at = next++;
  const int offset_at = next;
  const std::string sql = items_sql(item_type.has_value(), days, status.has_value());
  log::debug(kLogTarget, "get_items SQL: {}", sql);

  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (auto bound = stmt->bind(static_cast<int>(i + 1), params[i]); !bound) return std::unexpected(bound.error());
  }
  if (auto bound = bind_day_bounds(*stmt, days, first_day_bound); !bound) return std::unexpected(bound.error());
  if (status_at) {
    if (auto bound = stmt->bind(*status_at, *status); !bound) return std::unexpected(bound.error());
  }
  const std::uint64_t offset = std::uint64_t{page} * std::uint64_t{page_size};
  if (auto bound = stmt->bind(limit_at, std::int64_t{page_size}); !bound) return std::unexpected(bound.error());
  // An offset past the 64-bit integers is refused by SQLite as it was when
  // written out (a number it reads as real); bound as a real it is refused alike.
  auto offset_bound = offset <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}
                          ? stmt->bind(offset_at, static_cast<std::int64_t>(offset))
                          : stmt->bind(offset_at, static_cast<double>(offset));
  if (!offset_bound) return std::unexpected(offset_bound.error());
  std::vector<TimelineItem> items;
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto item = read_timeline_item(*stmt);
    if (!item) {
      log::warn(kLogTarget, "Failed to parse row: {}", item.error().display());
      continue;
    }
    items.push_back(std::move(*item));
  }
  return items;
}

namespace {

Result<TimelineItem> read_breadcrumb(const Statement& row) {
  RowReader r(row);
  std::string file_path = r.text(0);
  std::optional<double> captured_at = r.optional_real(1);
  std::optional<std::string> client = r.optional_text(2);
  std::optional<std::string> project = r.optional_text(3);
  std::optional<double> hours = r.optional_real(4);
  std::optional<std::string> text = r.optional_text(5);
  std::optional<std::string> log_name = r.optional_text(6);
  if (r.failed()) return std::unexpected(r.error());

  TimelineItem item;
  item.id = fmt::format("breadcrumb-{}-{}", log_name.value_or("unknown"), after_last_hash(file_path));
  item.type = "breadcrumb";
  item.status = "done";
  item.processed = true;
  item.title = client.value_or("Breadcrumb");
  std::vector<std::string> parts;
  if (project && !project->empty()) parts.push_back(*project);
  if (hours && *hours > 0) parts.push_back(fmt::format("{:.1f}h", *hours));
  if (!parts.empty()) item.description = join(parts, " / ");
  item.transcription = std::move(text);
  item.date = timeline_date(captured_at);
  item.timestamp = epoch_millis(captured_at);
  item.file_path = std::move(file_path);
  return item;
}

}  // namespace

std::string dated_rows_sql(std::string_view select, std::string_view kind_condition, const DayBounds& days) {
  std::vector<std::string> conditions{std::string(kind_condition)};
  for (auto& bound : days.conditions(1)) conditions.push_back(std::move(bound));
  return fmt::format("{}{} ORDER BY captured_at DESC", select, join(conditions, " AND "));
}

Result<void> append_dated_rows(Connection& db, std::string_view select, std::string_view kind_condition,
                               const std::optional<std::string>& start_date, const std::optional<std::string>& end_date,
                               DatedRowReader read, std::string_view warning, std::vector<TimelineItem>& out) {
  const DayBounds days = day_bounds(start_date, end_date);
  const std::string sql = dated_rows_sql(select, kind_condition, days);
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = bind_day_bounds(*stmt, days, 1); !bound) return std::unexpected(bound.error());
  while (true) {
    auto more = stmt->step();
    if (!more) {
      log::warn(kLogTarget, "{}: {}", warning, more.error().display());
      break;
    }
    if (!*more) break;
    auto item = read(*stmt);
    if (!item) {
      log::warn(kLogTarget, "{}: {}", warning, item.error().display());
      continue;
    }
    out.push_back(std::move(*item));
  }
  return {};
}

Result<std::vector<TimelineItem>> dated_rows(Connection& db, std::string_view select, std::string_view kind_condition,
                                             const std::optional<std::string>& start_date,
                                             const std::optional<std::string>& end_date, DatedRowReader read,
                                             std::string_view warning) {
  std::vector<TimelineItem> items;
  if (auto read_all = append_dated_rows(db, select, kind_condition, start_date, end_date, read, warning, items);
      !read_all) {
    return std::unexpected(read_all.error());
  }
  return items;
}

constexpr std::string_view kBreadcrumbSelect =
    "SELECT file_path, captured_at as captured_at_epoch, time_client, time_project, time_hours, "
    "time_text, time_log_name FROM registry_items WHERE ";

Result<std::vector<TimelineItem>> breadcrumb_rows(Connection& db, const std::optional<std::string>& start_date,
                                                  const std::optional<std::string>& end_date) {
  return dated_rows(db, kBreadcrumbSelect, "item_type = 'breadcrumb'", start_date, end_date, read_breadcrumb,
                    "Failed to parse breadcrumb row");
}

Result<void> append_breadcrumb_rows(RegistryIndex& index, const std::optional<std::string>& start_date,
                                    const std::optional<std::string>& end_date, std::vector<TimelineItem>& out) {
  auto db = index.lock();
  return append_dated_rows(*db, kBreadcrumbSelect, "item_type = 'breadcrumb'", start_date, end_date, read_breadcrumb,
                           "Failed to parse breadcrumb row", out);
}

Result<std::vector<TimelineItem>> get_items(RegistryIndex& index, std::uint32_t page, std::uint32_t page_size,
                                            const std::optional<std::string>& item_type,
                                            const std::optional<std::string>& start_date,
                                            const std::optional<std::string>& end_date,
                                            const std::optional<std::string>& status) {
  auto db = index.lock();
  return get_items(*db, page, page_size, item_type, start_date, end_date, status);
}

Result<std::vector<TimelineItem>> breadcrumb_rows(RegistryIndex& index, const std::optional<std::string>& start_date,
                                                  const std::optional<std::string>& end_date) {
  auto db = index.lock();
  return breadcrumb_rows(*db, start_date, end_date);
}

}  // namespace qm::index
