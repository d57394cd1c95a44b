// The photos, videos and voice memos captured at about a given minute of the
// day, on any date: the "around this time" list of the on-this-day answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

// One item of the window, in the statement's column order.
struct SameTimeOfDayRow {
  std::string moment;     // local capture time, "%Y-%m-%d %H:%M"
  std::string item_type;  // "photo", "video" or "voice_memo"
  std::optional<std::string> photo_uuid;
  // The caption, else the first 160 characters of the transcription, else the
  // title; empty texts count as missing.
  std::optional<std::string> description;
  // The place name, else the locality; empty texts count as missing.
  std::optional<std::string> place;
  friend bool operator==(const SameTimeOfDayRow&, const SameTimeOfDayRow&) = default;
};

// Prepares the query on a registry-index connection. Parameters: ?1 the centre
// minute of the day in local time (hour * 60 + minute, 0 to 1439), ?2 the
// half-width of the window in minutes (inclusive, reaching across midnight).
// Rows come newest capture first, at most 400. The statement may be kept and
// run again with new parameters.
Result<index::Statement> prepare_same_time_of_day_query(index::Connection& connection);

// Binds the two parameters, runs the statement and reads its rows; a row whose
// columns fail to read is left out.
Result<std::vector<SameTimeOfDayRow>> same_time_of_day_rows(index::Statement& statement, std::int64_t centre_minute,
                                                            std::int64_t half_width);

}  // namespace qm::index
