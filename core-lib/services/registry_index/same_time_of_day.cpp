#include "core-lib/services/registry_index/same_time_of_day.h"

#include <string_view>

namespace qm::index {
namespace {

// The minute of the day m of each capture, in local time with the seconds
// dropped; an item is in the window when the distance from the centre c to m,
// forward or backward around the 1440 minutes of the day, is at most w.
constexpr std::string_view kSameTimeOfDaySql =
    "SELECT w, item_type, photo_uuid, description, place FROM ("
    "SELECT captured_at, "
    "strftime('%Y-%m-%d %H:%M', captured_at, 'unixepoch', 'localtime') AS w, "
    "item_type, photo_uuid, "
    "COALESCE(NULLIF(caption, ''), NULLIF(substr(transcription, 1, 160), ''), NULLIF(title, '')) AS description, "
    "COALESCE(NULLIF(location_name, ''), NULLIF(locality, '')) AS place, "
    "CAST(strftime('%H', captured_at, 'unixepoch', 'localtime') AS INTEGER) * 60 + "
    "CAST(strftime('%M', captured_at, 'unixepoch', 'localtime') AS INTEGER) AS m "
    "FROM registry_items "
    "WHERE item_type IN ('photo', 'video', 'voice_memo') AND captured_at IS NOT NULL) "
    "WHERE (m - ?1 + 1440) % 1440 <= ?2 OR (?1 - m + 1440) % 1440 <= ?2 "
    "ORDER BY captured_at DESC LIMIT 400";

}  // namespace

Result<index::Statement> prepare_same_time_of_day_query(index::Connection& connection) {
  return connection.prepare(kSameTimeOfDaySql);
}

Result<std::vector<SameTimeOfDayRow>> same_time_of_day_rows(index::Statement& statement, std::int64_t centre_minute,
                                                            std::int64_t half_width) {
  statement.reset();
  if (auto bound = statement.bind(1, centre_minute); !bound) return fail(std::move(bound).error());
  if (auto bound = statement.bind(2, half_width); !bound) return fail(std::move(bound).error());
  std::vector<SameTimeOfDayRow> rows;
  while (true) {
    auto has_row = statement.step();
    if (!has_row) return fail(std::move(has_row).error());
    if (!*has_row) break;
    SameTimeOfDayRow row;
    row.moment = std::string(statement.raw_text(0));
    row.item_type = std::string(statement.raw_text(1));
    auto uuid = statement.optional_text(2);
    auto description = statement.optional_text(3);
    auto place = statement.optional_text(4);
    if (!uuid || !description || !place) continue;  // a row that fails to read is skipped
    row.photo_uuid = std::move(*uuid);
    row.description = std::move(*description);
    row.place = std::move(*place);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qm::index
