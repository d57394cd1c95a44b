#include "core-lib/services/registry_index/timeline_rows.h"

#include <fmt/core.h>

#include <unordered_map>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "core-lib/services/registry_index/timeline_queries.h"
#include "core-lib/utils/log.h"

namespace qm::index {

Result<std::vector<TimelineRowFacts>> timeline_row_facts(Connection& db, std::size_t expected_rows) {
  // The condition and order of get_items, so that items of the same capture
  // time come in the same order as there.
  auto stmt = db.prepare(
      "SELECT rowid, file_path, item_type, captured_at as captured_at_epoch, status, visual_status, audio_status, "
      "photo_uuid, is_hidden, voice_source, identity_id, source_file FROM registry_items "
      "WHERE item_type NOT IN ('time_entry', 'breadcrumb') ORDER BY captured_at DESC");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<TimelineRowFacts> rows;
  rows.reserve(expected_rows);
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    RowReader r(*stmt);
    TimelineRowFacts f;
    f.row = r.integer(0);
    // Read only to refuse the rows the item mapping refuses.
    if (stmt->column_type(1) != ColumnType::text) (void)r.text(1);
    f.item_type = r.text(2);
    f.captured_at = r.optional_real(3);
    f.status = r.text(4);
    f.visual_status = r.optional_text(5);
    f.audio_status = r.optional_text(6);
    f.photo_uuid = r.optional_text(7);
    f.is_hidden = r.optional_bool(8);
    f.voice_source = r.optional_text(9);
    f.identity_id = r.optional_text(10);
    f.source_file = r.optional_text(11);
    if (r.failed()) {
      log::warn(kLogTarget, "Failed to parse row: {}", r.error().display());
      continue;
    }
    rows.push_back(std::move(f));
  }
  return rows;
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
