// The timeline's items in two steps, for reports over many items of which
// few are shown: first what counting, filtering and ordering need of every
// item (a handful of short columns), then the whole items of the rows that
// are kept. Both read under one snapshot when the caller holds one.
//
//   auto db = index.lock();
//   auto facts = timeline_row_facts(*db);                  // all items, newest first
//   timeline_items_of_rows(*db, {12, 7, 40}, [&](std::size_t at, TimelineItem&& item) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/models/timeline_records.h"
#include "platform/error.h"

namespace qm::index {

class Connection;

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

// Every item but time entries and breadcrumbs, in the order and with the
// row refusals of an unbounded get_items (a refused row is logged with the
// same warning and left out). `expected_rows` is room made up front.
Result<std::vector<TimelineRowFacts>> timeline_row_facts(Connection& db, std::size_t expected_rows = 0);

// Reads the whole items of `rows` by the item row mapping and hands each to
// `take` with its position in `rows`; a row that is gone, or that the mapping
// refuses (logged), is not handed over.
Result<void> timeline_items_of_rows(Connection& db, const std::vector<std::int64_t>& rows,
                                    const std::function<void(std::size_t, models::TimelineItem&&)>& take);

}  // namespace qm::index
