#include "core-lib/services/registry_index/timeline_rows.h"

#include <fmt/core.h>

#include <unordered_map>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "core-lib/services/registry_index/timeline_queries.h"
#include "base/log.h"

namespace qm::index {

std::optional<models::TimelineItem> WholeTimelineItem::operator()() const {
  auto item = read_timeline_item(row_);
  if (!item) {
    log::warn(kLogTarget, "Failed to parse row: {}", item.error().display());
    return std::nullopt;
  }
  return std::move(*item);
}

Result<void> timeline_rows(Connection& db,
                           const std::function<void(TimelineRowFacts&&, const WholeTimelineItem&)>& take) {
  // The condition and order of get_items, so that items of the same capture
  // time come in the same order as there. The item columns come first, as
  // the item row mapping reads them; the facts are read from the same ones.
  auto stmt =
      db.prepare(fmt::format("SELECT {}, rowid FROM registry_items WHERE item_type NOT IN ('time_entry', 'breadcrumb') "
                             "ORDER BY captured_at DESC",
                             kTimelineItemColumns));
  if (!stmt) return std::unexpected(stmt.error());
  constexpr int kRowColumn = 22;
  const WholeTimelineItem whole(*stmt);
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    RowReader r(*stmt);
    TimelineRowFacts f;
    f.row = r.integer(kRowColumn);
    // Read only to refuse the rows the item mapping refuses.
    if (stmt->column_type(0) != ColumnType::text) (void)r.text(0);
    f.item_type = r.text(1);
    f.captured_at = r.optional_real(2);
    f.status = r.text(3);
    f.visual_status = r.optional_text(4);
    f.audio_status = r.optional_text(5);
    f.photo_uuid = r.optional_text(6);
    f.is_hidden = r.optional_bool(9);
    f.voice_source = r.optional_text(12);
    f.identity_id = r.optional_text(13);
    f.source_file = r.optional_text(14);
    if (r.failed()) {
      log::warn(kLogTarget, "Failed to parse row: {}", r.error().display());
      continue;
    }
    take(std::move(f), whole);
  }
  return {};
}

Result<std::int64_t> rows_in_days(Connection& db, const std::optional<std::string>& start_date,
                                  const std::optional<std::string>& end_date) {
  const DayBounds days = day_bounds(start_date, end_date);
  const std::vector<std::string> bounds = days.conditions(1);
  auto stmt = db.prepare_cached(bounds.empty() ? std::string("SELECT COUNT(*) FROM registry_items")
                                               : "SELECT COUNT(*) FROM registry_items WHERE " + join(bounds, " AND "));
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = bind_day_bounds(*stmt, days, 1); !bound) return std::unexpected(bound.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return fail("Query returned no rows");
  return stmt->integer(0);
}

Result<void> timeline_items_of_rows(Connection& db, const std::vector<std::int64_t>& rows,
                                    const std::function<void(std::size_t, models::TimelineItem&&)>& take) {
  if (rows.empty()) return {};
  // The rows go in as one JSON array: one statement however many they are.
  std::string list = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) list += ',';
    list += std::to_string(rows[i]);
  }
  list += ']';
  auto stmt = db.prepare(fmt::format(
      "SELECT {}, rowid FROM registry_items WHERE rowid IN (SELECT value FROM json_each(?1))", kTimelineItemColumns));
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(1, list); !bound) return std::unexpected(bound.error());

  std::unordered_map<std::int64_t, std::size_t> place;
  place.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) place.emplace(rows[i], i);
  constexpr int kRowColumn = 22;
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    const auto at = place.find(stmt->integer(kRowColumn).value_or(0));
    if (at == place.end()) continue;
    auto item = read_timeline_item(*stmt);
    if (!item) {
      log::warn(kLogTarget, "Failed to parse row: {}", item.error().display());
      continue;
    }
    take(at->second, std::move(*item));
  }
  return {};
}

}  // namespace qm::index
