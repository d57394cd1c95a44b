// One day's captures and time entries as the day's summary note reads them:
// the very statements, rows and order of get_items and time_entries_in_range
// for the day, but only the values the summary shows, without the ids, date
// texts and lists a timeline entry carries.
//
//   const auto days = day_bounds(std::string("2024-03-04"), std::string("2024-03-04"));
//   std::vector<DayCapture> captures;
//   if (auto read = read_day_captures(db, days, captures); !read) return fail(read.error());
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

struct DayCapture {
  std::string type;            // item_type
  std::int64_t timestamp = 0;  // milliseconds since 1970, 0 without a capture time
  std::string file_path;
  std::optional<std::string> caption;
  std::optional<std::string> transcription;

  friend bool operator==(const DayCapture&, const DayCapture&) = default;
};

struct DayTimeEntry {
  std::int64_t timestamp = 0;  // milliseconds since 1970, 0 without a capture time
  std::string file_path;
  std::string title;            // the time log's name, "Time Entry" without one
  std::optional<double> hours;  // the recorded hours, time_hours

  friend bool operator==(const DayTimeEntry&, const DayTimeEntry&) = default;
};

// The items of get_items for `days` (every kind but time entries and
// breadcrumbs, no status filter, no limit), newest first, appended to `out`.
// A row that get_items refuses is refused alike, with the same warning; a
// statement that cannot be prepared or a step that fails fails the read.
Result<void> read_day_captures(Connection& db, const DayBounds& days, std::vector<DayCapture>& out);

// The time entries of time_entries_in_range for `days`, newest first,
// appended to `out`. A row it refuses is refused alike, with the same
// warning; a statement that cannot be prepared or a step that fails (which
// time_entries_in_range only logs) fails the read.
Result<void> read_day_time_entries(Connection& db, const DayBounds& days, std::vector<DayTimeEntry>& out);

}  // namespace qm::index
