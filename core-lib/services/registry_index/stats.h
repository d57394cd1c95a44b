// Index statistics by calendar year and week: the "Progress Through Time"
// view of the archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace qm::index {

class Connection;
class RegistryIndex;

// Counts of one week slot; field order is its JSON key order.
struct WeekCounts {
  std::int64_t total = 0;
  std::int64_t photos = 0;
  std::int64_t videos = 0;
  std::int64_t voice_memos = 0;
  std::int64_t time_sessions = 0;  // always 0: time entries are not counted
  std::int64_t processed = 0;

  friend bool operator==(const WeekCounts&, const WeekCounts&) = default;
};

inline constexpr int kWeekSlots = 52;

// One calendar year (UTC) of dated items; field order is its JSON key order.
struct YearBand {
  std::int32_t year = 0;
  std::int64_t total_assets = 0;
  std::int64_t processed_assets = 0;
  std::int64_t total_photos = 0;
  std::int64_t total_videos = 0;
  std::int64_t total_voice_memos = 0;
  std::int64_t total_time_sessions = 0;
  std::string earliest_date;  // UTC day "YYYY-MM-DD", empty when unknown
  std::string latest_date;
  // Slot i holds the week that SQLite's %W numbers i (week 0 runs up to the
  // year's first Monday); weeks 52 and 53 fall in no slot and count only in
  // the year's totals.
  std::vector<WeekCounts> weeks;
  std::optional<std::string> currently_processing_month;

  friend bool operator==(const YearBand&, const YearBand&) = default;
};

// One band per year with dated items, newest year first, optionally of one
// identity only. Time entries never count. Fails with the database failure of
// the year or week query, unchanged.
Result<std::vector<YearBand>> registry_stats(RegistryIndex& index, const std::optional<std::string>& identity_id);
Result<std::vector<YearBand>> registry_stats(Connection& db, const std::optional<std::string>& identity_id);

}  // namespace qm::index
