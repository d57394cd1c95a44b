#include "core-lib/services/registry_index/day_rows.h"

#include <limits>

#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "core-lib/services/registry_index/time_entries.h"
#include "core-lib/services/registry_index/timeline_queries.h"
#include "base/log.h"
#include "base/text.h"

namespace qm::index {
namespace {

// The checks of the typed reads, without making their values: a text
// column holds TEXT of valid UTF-8 (or NULL where it may), a number column
// REAL or INTEGER or NULL, a flag column INTEGER or NULL. The storage class
// is asked before any value is read, as the typed reads do, so that no
// conversion changes it.
bool text_fits(const Statement& row, int c) {
  return row.column_type(c) == ColumnType::text && base::is_valid_utf8(row.raw_text(c));
}
bool optional_text_fits(const Statement& row, int c) {
  return row.column_type(c) == ColumnType::null || text_fits(row, c);
}
bool optional_real_fits(const Statement& row, int c) {
  const ColumnType type = row.column_type(c);
  return type == ColumnType::null || type == ColumnType::real || type == ColumnType::integer;
}
bool optional_bool_fits(const Statement& row, int c) {
  const ColumnType type = row.column_type(c);
  return type == ColumnType::null || type == ColumnType::integer;
}

std::optional<std::string> optional_text_of(const Statement& row, int c) {
  if (row.column_type(c) == ColumnType::null) return std::nullopt;
  return std::string(row.raw_text(c));
}
std::optional<double> optional_real_of(const Statement& row, int c) {
  if (row.column_type(c) == ColumnType::null) return std::nullopt;
  return row.real(c).value_or(0.0);
}

// Whether read_timeline_item takes the row: the 22 columns of
// kTimelineItemColumns, file_path, item_type and status required.
bool item_row_fits(const Statement& row) {
  for (int c = 0; c < 22; ++c) {
    bool fits = false;
    switch (c) {
      case 0:
      case 1:
      case 3:
        fits = text_fits(row, c);
        break;
      case 2:
        fits = optional_real_fits(row, c);
        break;
      case 8:
      case 9:
      case 17:
        fits = optional_bool_fits(row, c);
        break;
      default:
        fits = optional_text_fits(row, c);
        break;
    }
    if (!fits) return false;
  }
  return true;
}

// Whether read_time_entry takes the row: file_path required, captured_at
// and time_hours numbers, the rest texts.
bool time_entry_row_fits(const Statement& row) {
  return text_fits(row, 0) && optional_real_fits(row, 1) && optional_text_fits(row, 2) && optional_text_fits(row, 3) &&
         optional_text_fits(row, 4) && optional_real_fits(row, 5) && optional_text_fits(row, 6) &&
         optional_text_fits(row, 7);
}

// The statement text for `days`: made once for a whole day (both bounds),
// the case of every day the summary reads.
template <class Make>
const std::string& text_for(const DayBounds& days, std::string& other, Make make) {
  if (days.from && days.until) {
    static const std::string whole_day = make(days);
    return whole_day;
  }
  other = make(days);
  return other;
}

}  // namespace

Result<void> read_day_captures(Connection& db, const DayBounds& days, std::vector<DayCapture>& out) {
  std::string other;
  const std::string& sql = text_for(days, other, [](const DayBounds& d) { return items_sql(false, d, false); });
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = bind_day_bounds(*stmt, days, 1); !bound) return bound;
  const int limit_at = 1 + days.count();
  if (auto bound = stmt->bind(limit_at, std::int64_t{std::numeric_limits<std::uint32_t>::max()}); !bound) return bound;
  if (auto bound = stmt->bind(limit_at + 1, std::int64_t{0}); !bound) return bound;
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (!item_row_fits(*stmt)) {
      // The full mapping says why (and takes the row should the two ever
      // disagree, so that the rows stay get_items' own).
      auto item = read_timeline_item(*stmt);
      if (!item) {
        log::warn(kLogTarget, "Failed to parse row: {}", item.error().display());
        continue;
      }
      out.push_back({.type = item->type,
                     .timestamp = item->timestamp,
                     .file_path = item->file_path.value_or(""),
                     .caption = item->caption,
                     .transcription = item->transcription});
      continue;
    }
    const auto captured_at = optional_real_of(*stmt, 2);
    out.push_back({.type = std::string(stmt->raw_text(1)),
                   .timestamp = epoch_millis(captured_at),
                   .file_path = std::string(stmt->raw_text(0)),
                   .caption = optional_text_of(*stmt, 10),
                   .transcription = optional_text_of(*stmt, 11)});
  }
  return {};
}

Result<void> read_day_time_entries(Connection& db, const DayBounds& days, std::vector<DayTimeEntry>& out) {
  std::string other;
  const std::string& sql = text_for(days, other, [](const DayBounds& d) { return time_entries_sql(d); });
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = bind_day_bounds(*stmt, days, 1); !bound) return bound;
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (!time_entry_row_fits(*stmt)) {
      auto item = read_time_entry(*stmt);
      if (!item) {
        log::warn(kLogTarget, "Failed to parse time entry row: {}", item.error().display());
        continue;
      }
      out.push_back({.timestamp = item->timestamp,
                     .file_path = item->file_path.value_or(""),
                     .title = item->title,
                     .hours = optional_real_fits(*stmt, 5) ? optional_real_of(*stmt, 5) : std::nullopt});
      continue;
    }
    const auto log_name = optional_text_of(*stmt, 7);
    out.push_back({.timestamp = epoch_millis(optional_real_of(*stmt, 1)),
                   .file_path = std::string(stmt->raw_text(0)),
                   .title = log_name ? *log_name : std::string("Time Entry"),
                   .hours = optional_real_of(*stmt, 5)});
  }
  return {};
}

}  // namespace qm::index
