// The timeline's items for reports over many items of which some are shown:
// what counting, filtering and ordering need of every item (a handful of
// short columns), with the whole item read on the spot for the rows the
// caller knows it returns, and later by row for the others. All read under
// one snapshot when the caller holds one.
//
//   auto db = index.lock();
//   timeline_rows(*db, [&](TimelineRowFacts&& f, const WholeTimelineItem& whole) {
//     if (shown(f)) keep(whole());                          // all items, newest first
//   });
//   timeline_items_of_rows(*db, {12, 7, 40}, [&](std::size_t at, TimelineItem&& item) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core/models/timeline_records.h"
#include "platform/error.h"

namespace qm::index {

// What the timeline report needs of an item before it knows whether it shows it.
struct TimelineRowFacts {
  std::int64_t row = 0;  // the index row
  std::string item_type;
  std::optional<double> captured_at;
  std::string status;
  std::optional<std::string> visual_status;
  std::optional<std::string> audio_status;
  std::optional<std::string> photo_uuid;
  std::optional<bool> is_hidden;
  std::optional<std::string> voice_source;
  std::optional<std::string> identity_id;
  std::optional<std::string> source_file;
};

// The whole item of the row being handed over, read only when asked for and
// only while the row is current; nothing when the item row mapping refuses
// it (logged as the read by row logs it).
class WholeTimelineItem {
 public:
  explicit WholeTimelineItem(const Statement& row) : row_(row) {}
  std::optional<models::TimelineItem> operator()() const;

 private:
  const Statement& row_;
};

// Every item but time entries and breadcrumbs, in the order and with the
// row refusals of an unbounded get_items (a refused row is logged with the
// same warning and left out), each handed to `take` with its whole item to
// read on demand.
Result<void> timeline_rows(Connection& db,
                           const std::function<void(TimelineRowFacts&&, const WholeTimelineItem&)>& take);

// The rows of every kind captured in a span of local days (both included,
// either end open when absent): room enough for the items of those days.
Result<std::int64_t> rows_in_days(Connection& db, const std::optional<std::string>& start_date,
                                  const std::optional<std::string>& end_date);

// Reads the whole items of `rows` by the item row mapping and hands each to
// `take` with its position in `rows`; a row that is gone, or that the mapping
// refuses (logged), is not handed over.
Result<void> timeline_items_of_rows(Connection& db, const std::vector<std::int64_t>& rows,
                                    const std::function<void(std::size_t, models::TimelineItem&&)>& take);

}  // namespace qm::index
