// Time-tracking rollups: every "data.json" under "<notes>/parsed-time-logs"
// summed by clock hour, then written as tables and notes under
// "<notes>/life/time-tracking-rollups": by-day (a table and a note per date),
// by-week, by-month, by-year, and three monthly pivot tables.
//
//   Result<RollupCounts> counts = generate_time_rollups(notes_dir);
//   // counts->written files changed, counts->unchanged left as they were
//
// Rules a caller relies on:
// - A run keeps no state: it reads every data file afresh and rewrites only
//   the files whose bytes differ, each atomically (a reader sees the old file
//   or the new one). Files whose period lost its data are never deleted.
// - The time of day in an entry's `gmtTimestamp` is the end of the logged
//   time; the duration is laid back over the clock hours before it (held at
//   midnight, dropped past 24:00). The record's date is the entry's `date`.
// - A data file that does not read is skipped with the warning
//   "Failed to parse {}: {}"; only a folder or file that cannot be written
//   fails the run.
// - Folders named "data" are not entered and links to folders are not
//   followed, so the walk always ends.
//
// These calls block; the worker runs them on the runtime's blocking pool.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/civil_days.h"
#include "platform/error.h"

namespace qm::time_logs {

inline constexpr std::string_view kRollupLogTarget = "quillmoor::workers::time_rollup_processor";
inline constexpr std::string_view kTimeDataJsonLogTarget = "quillmoor::base::time_data_json";

// The time of one clock hour of one date for one client, project and
// category, as found in one data file. Ordered by date, hour, then the names
// byte by byte.
struct HourlyTimeRecord {
  base::CivilDay date;
  std::uint32_t hour = 0;
  std::string client;
  std::string project;
  std::string category;
  double tracked_minutes = 0;
  double reported_minutes = 0;
  std::uint64_t entry_count = 0;
};

bool natural_less(const HourlyTimeRecord& a, const HourlyTimeRecord& b);

struct RollupCounts {
  std::uint64_t written = 0;
  std::uint64_t unchanged = 0;
  RollupCounts& operator+=(const RollupCounts& o) {
    written += o.written;
    unchanged += o.unchanged;
    return *this;
  }
  friend bool operator==(const RollupCounts&, const RollupCounts&) = default;
};

// One data file as the rollup processor's inventory sees it: the path
// relative to the parsed folder, the modification time in nanoseconds since
// 1970 (0 before), the size in bytes.
struct DataFileStamp {
  std::filesystem::path path;
  std::uint64_t modified = 0;
  std::uint64_t size = 0;
  friend auto operator<=>(const DataFileStamp&, const DataFileStamp&) = default;
  friend bool operator==(const DataFileStamp&, const DataFileStamp&) = default;
};

// Every "data.json" below `parsed` (folders named "data" skipped, links to
// folders not followed, unreadable folders and entries passed over), sorted.
// Reads metadata only. A missing folder gives an empty inventory.
std::vector<DataFileStamp> data_file_inventory(const std::filesystem::path& parsed);

// All hourly records of all data files below `parsed`, files in path order,
// the whole list stably sorted into natural order.
std::vector<HourlyTimeRecord> collect_hourly_records(const std::filesystem::path& parsed);

// The hourly records of one data file's text; fails with the reader's text
// when it is not a time-log data file.
Result<std::vector<HourlyTimeRecord>> hourly_records_of_text(std::string_view text);

// True when it wrote `content` to `path` (atomically), false when the file
// already held exactly these bytes.
Result<bool> write_if_changed(const std::filesystem::path& path, std::string_view content);

// The sections of a run; `rollups` is "<notes>/life/time-tracking-rollups".
Result<RollupCounts> write_rollups_by_day(const std::vector<HourlyTimeRecord>& records,
                                          const std::filesystem::path& rollups);
Result<RollupCounts> write_rollups_by_week(const std::vector<HourlyTimeRecord>& records,
                                           const std::filesystem::path& rollups);
Result<RollupCounts> write_rollups_by_month(const std::vector<HourlyTimeRecord>& records,
                                            const std::filesystem::path& rollups);
Result<RollupCounts> write_rollups_by_year(const std::vector<HourlyTimeRecord>& records,
                                           const std::filesystem::path& rollups);
Result<RollupCounts> write_time_pivots(const std::vector<HourlyTimeRecord>& records,
                                       const std::filesystem::path& rollups);

// The whole run over `notes_dir`.
Result<RollupCounts> generate_time_rollups(const std::filesystem::path& notes_dir);

}  // namespace qm::time_logs
