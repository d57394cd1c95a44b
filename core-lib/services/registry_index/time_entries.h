// Time-log and breadcrumb entries in the index. They are not asset notes:
// the time-log parser and the importers write them as arrays of entries in
// "data.json" files, one per time log or importer source under the vault's
// "parsed-time-logs" folder, and the index keeps one `registry_items` row per
// entry, keyed "<data file>#entry-<n>".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/timeline_queries.h"
#include "platform/error.h"

namespace qm::index {

// One entry of a data file as the index stores it.
struct TimeLogEntry {
  std::string entry_path;          // "<data file>#entry-<position from 0>"
  std::string item_type;           // "time_entry", "breadcrumb", ...
  std::optional<std::int64_t> ts;  // seconds since 1970
  std::string client;              // breadcrumbs: `source`
  std::string project;             // breadcrumbs: `source_detail`
  std::string category;            // breadcrumbs: empty
  double hours = 0;
  std::string text;
  std::string time_log_name;  // the folder holding the data file, or "unknown"

  friend bool operator==(const TimeLogEntry&, const TimeLogEntry&) = default;
};

// The entries of one data file: item type "breadcrumb" when the file's
// `metadata.itemType` is exactly that, "time_entry" for every other file. An
// unreadable or invalid file gives no entries.
std::vector<TimeLogEntry> read_time_log_data_file(const std::filesystem::path& data_file);

// Replaces the rows of one data file after it was written or changed: in one
// transaction, deletes every row keyed "<data file>#entry-..." (an exact
// prefix match, never a pattern) and inserts the file's entries, keeping the
// file's own item type. Returns the number of rows inserted; a file that
// cannot be read or parsed fails and leaves the earlier rows in place.
Result<std::uint64_t> replace_time_entries(RegistryIndex& index, const std::filesystem::path& data_file);
Result<std::uint64_t> replace_time_entries(Connection& db, const std::filesystem::path& data_file);

// The full rebuild's pass: every "data.json" under `folder` (read in
// parallel) inserted into `registry_items_new` on the rebuild's connection,
// inside its open transaction (or in one of its own when none is open),
// reporting 70 to 93 per cent of the rebuild's progress.
// Returns the number of rows inserted.
Result<std::uint64_t> insert_time_log_entries(Connection& db, const std::filesystem::path& folder,
                                              const IndexProgress& progress);

// Time entries (not breadcrumbs) of a span of local days, both included,
// newest first. Rows that cannot be read are logged and skipped.
Result<std::vector<TimelineItem>> time_entries_in_range(RegistryIndex& index,
                                                        const std::optional<std::string>& first_date,
                                                        const std::optional<std::string>& last_date);
Result<std::vector<TimelineItem>> time_entries_in_range(Connection& db, const std::optional<std::string>& first_date,
                                                        const std::optional<std::string>& last_date);
// The same appended to `out`.
Result<void> append_time_entries_in_range(RegistryIndex& index, const std::optional<std::string>& first_date,
                                          const std::optional<std::string>& last_date, std::vector<TimelineItem>& out);

// The statement text of time_entries_in_range for `days`; its columns are
// file_path, captured_at, time_client, time_project, time_category,
// time_hours, time_text and time_log_name, in that order.
std::string time_entries_sql(const DayBounds& days);
// The row mapping of those columns: a NULL or non-text file_path, or a value
// of the wrong storage class in any column, refuses the row.
Result<TimelineItem> read_time_entry(const Statement& row);

// The number of rows whose item type is "time_entry".
Result<std::int64_t> count_time_entry_rows(RegistryIndex& index);
Result<std::int64_t> count_time_entry_rows(Connection& db);

}  // namespace qm::index
