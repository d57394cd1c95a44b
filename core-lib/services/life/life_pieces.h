// The life story's reading of the registry index and its small text helpers:
// a kept read-only connection for one request, the capture window of a period
// (local calendar dates), daily counts, the first capture year, a period's
// cover photo and the quarter-hour capture slots; titles of periods, excerpts,
// counts texts and the rows of piece listings.
//
//   auto db = open_life_registry_index();       // none: answer without counts
//   auto counts = db ? daily_capture_counts(**db, period) : DailyCounts{};
//   PieceCounts sum = sum_day_counts(counts, period);
//
// Nothing here fails or logs: a missing index, a statement that cannot run or
// a row that cannot be read gives empty results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/reader_lease.h"
#include "core/models/life_story.h"
#include "decisions/life_periods.h"

namespace qm::life {

using decisions::CivilDate;
using decisions::LifePeriod;
using decisions::PeriodKind;

// date "YYYY-MM-DD" -> (photos and videos, voice memos)
using DailyCounts = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;

// The index of this vault read-only (never created), with a 5 s busy
// timeout, on one of the connections kept open from call to call (the
// statements compiled on it kept too); none when it cannot be opened.
std::optional<index::ReaderLease> open_life_registry_index();
// A connection of its own of the index at `db_path`, as above.
std::optional<index::Connection> open_life_registry_index_at(const std::filesystem::path& db_path);

struct CaptureWindow {
  std::int64_t lower = 0;  // first day 00:00 UTC less one day
  std::int64_t upper = 0;  // last day 00:00 UTC plus two days, exclusive
  std::string first;       // "YYYY-MM-DD"
  std::string last;
};
CaptureWindow capture_window(const LifePeriod& period);
std::int64_t utc_midnight(CivilDate date);

DailyCounts daily_capture_counts(index::Connection& db, const LifePeriod& period);
std::int32_t first_capture_year(index::Connection* db);
std::optional<std::string> period_cover_photo(index::Connection& db, const LifePeriod& period);
models::CaptureSlots capture_slots(index::Connection& db);

// Text helpers.
std::string_view period_kind_name(PeriodKind kind);
std::string period_title(const LifePeriod& period);
std::string one_line_excerpt(std::string_view text);
std::optional<std::string> lead_paragraph(std::string_view body);
CivilDate today_local_date();
models::PieceCounts sum_day_counts(const DailyCounts& counts, const LifePeriod& period);
std::optional<int> parse_clock_minutes(std::string_view text);
std::string counts_text(std::uint64_t photos, std::uint64_t memos);
std::string source_display_name(std::string_view kind);
// "Mon 6" and the counts text; none for a label that is no date.
std::optional<models::PieceRow> day_piece_row(std::string_view date, std::uint64_t photos, std::uint64_t memos);
// The title and counts of a child period; none without a connection, for a
// label that is no period, and for a period without photos, videos or memos.
std::optional<models::PieceRow> period_piece_row(index::Connection* db, std::string_view label);

// Photo uuid -> its cloud identifier, for those that have one.
std::map<std::string, std::string> photo_cloud_ids(index::Connection& db, const std::vector<std::string>& uuids);

}  // namespace qm::life
