// The planner's statistics of the index (the sqlite_stat1 rows ANALYZE
// writes), kept fitting the rows by the index's own upkeep. Without them
// SQLite guesses that every index narrows a search alike, and a day's
// capture-time range is then looked up through the item type instead, which
// walks every photo of the vault for each day asked.
//
// The statistics are gathered after a full rebuild and whenever the item
// rows have grown or shrunk by a factor of two since they were last
// gathered; the row count they were gathered at is kept in index_metadata.
//
//   if (auto r = refresh_statistics_if_due(*index.lock()); !r) log...;
#pragma once

#include <cstdint>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

// Below this many item rows no statistics are gathered: any plan is quick,
// and figures taken from a handful of rows would mislead once it grows.
inline constexpr std::int64_t kStatisticsLeastRows = 1000;

// Runs ANALYZE on the connection (the caller holds its handle's lock, and no
// transaction is open) and records the row count it was run at.
Result<void> gather_statistics(Connection& connection);

// Gathers the statistics when they are missing or the item rows have grown
// or shrunk by a factor of two since; answers whether it gathered them.
Result<bool> refresh_statistics_if_due(Connection& connection);

}  // namespace qm::index
