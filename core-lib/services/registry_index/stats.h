// Index statistics by calendar year and week: the "Progress Through Time"
// view of the archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/codec/describe.h"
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

namespace qm {

template <>
inline constexpr auto codec::describe<index::WeekCounts> = codec::record<index::WeekCounts>(
    "WeekCounts", codec::field(&index::WeekCounts::total, "total"), codec::field(&index::WeekCounts::photos, "photos"),
    codec::field(&index::WeekCounts::videos, "videos"), codec::field(&index::WeekCounts::voice_memos, "voice_memos"),
    codec::field(&index::WeekCounts::time_sessions, "time_sessions"), codec::field(&index::WeekCounts::processed, "processed"));

template <>
inline constexpr auto codec::describe<index::YearBand> = codec::record<index::YearBand>(
    "YearBand", codec::field(&index::YearBand::year, "year"), codec::field(&index::YearBand::total_assets, "total_assets"),
    codec::field(&index::YearBand::processed_assets, "processed_assets"),
    codec::field(&index::YearBand::total_photos, "total_photos"), codec::field(&index::YearBand::total_videos, "total_videos"),
    codec::field(&index::YearBand::total_voice_memos, "total_voice_memos"),
    codec::field(&index::YearBand::total_time_sessions, "total_time_sessions"),
    codec::field(&index::YearBand::earliest_date, "earliest_date"), codec::field(&index::YearBand::latest_date, "latest_date"),
    codec::field(&index::YearBand::weeks, "weeks"),
    codec::field(&index::YearBand::currently_processing_month, "currently_processing_month"));

}  // namespace qm
