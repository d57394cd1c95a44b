#include "core-lib/services/registry_index/stats.h"

#include <fmt/core.h>

#include <limits>
#include <map>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/log.h"
#include "base/optional_words.h"

namespace qm::index {
namespace {

// The identity filter goes right after each query's stored filter.
constexpr std::string_view kIdentityClause = " AND identity_id = ?";

constexpr std::string_view kTotalsSelect =
    "SELECT COUNT(*) as total, "
    "SUM(CASE WHEN captured_at IS NOT NULL THEN 1 ELSE 0 END) as with_date, "
    "SUM(CASE WHEN status = 'done' THEN 1 ELSE 0 END) as done, "
    "SUM(CASE WHEN captured_at IS NOT NULL AND status = 'done' THEN 1 ELSE 0 END) as done_with_date, "
    "SUM(CASE WHEN status = 'pending' THEN 1 ELSE 0 END) as pending "
    "FROM registry_items WHERE item_type != 'time_entry'";

constexpr std::string_view kYearSelect =
    "SELECT CAST(strftime('%Y', captured_at, 'unixepoch') AS INTEGER) as year, "
    "COUNT(*) as total, "
    "SUM(CASE WHEN status = 'done' THEN 1 ELSE 0 END) as processed, "
    "SUM(CASE WHEN item_type = 'photo' THEN 1 ELSE 0 END) as photos, "
    "SUM(CASE WHEN item_type = 'video' THEN 1 ELSE 0 END) as videos, "
    "SUM(CASE WHEN item_type = 'voice_memo' THEN 1 ELSE 0 END) as voice_memos, "
    "SUM(CASE WHEN item_type = 'time_entry' THEN 1 ELSE 0 END) as time_entries, "
    "MIN(captured_at) as earliest_epoch, "
    "MAX(captured_at) as latest_epoch "
    "FROM registry_items WHERE captured_at IS NOT NULL AND item_type != 'time_entry'";
constexpr std::string_view kYearTail =
    " GROUP BY CAST(strftime('%Y', captured_at, 'unixepoch') AS INTEGER) ORDER BY year DESC";

constexpr std::string_view kWeekSelect =
    "SELECT CAST(strftime('%Y', captured_at, 'unixepoch') AS INTEGER) as year, "
    "CAST(strftime('%W', captured_at, 'unixepoch') AS INTEGER) as week_num, "
    "COUNT(*) as total, "
    "SUM(CASE WHEN status = 'done' THEN 1 ELSE 0 END) as processed, "
    "SUM(CASE WHEN item_type = 'photo' THEN 1 ELSE 0 END) as photos, "
    "SUM(CASE WHEN item_type = 'video' THEN 1 ELSE 0 END) as videos, "
    "SUM(CASE WHEN item_type = 'voice_memo' THEN 1 ELSE 0 END) as voice_memos "
    "FROM registry_items WHERE captured_at IS NOT NULL AND item_type != 'time_entry'";
constexpr std::string_view kWeekTail = " GROUP BY year, week_num ORDER BY year DESC, week_num ASC";

// The statement text with the identity clause when an id is given; every
// piece of it is constant text.
std::string with_identity(std::string_view select, const std::optional<std::string>& identity_id,
                          std::string_view tail = {}) {
  std::string sql(select);
  if (identity_id) sql += kIdentityClause;
  sql += tail;
  return sql;
}

Result<Statement> prepare_bound(Connection& db, const std::string& sql, const std::optional<std::string>& identity_id) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (identity_id) {
    if (auto bound = stmt->bind(1, *identity_id); !bound) return std::unexpected(bound.error());
  }
  return stmt;
}

Result<std::int32_t> narrow_i32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return fail(fmt::format("integer {} out of range for a 32-bit year or week", value));
  }
  return static_cast<std::int32_t>(value);
}

std::string band_day(std::optional<double> epoch) {
  if (!epoch) return {};
  return utc_date_text(saturating_i64(*epoch)).value_or("");
}

// The totals are only logged: any failure to read them skips the log lines.
void log_totals(Connection& db, const std::optional<std::string>& identity_id) {
  auto stmt = prepare_bound(db, with_identity(kTotalsSelect, identity_id), identity_id);
  if (!stmt) return;
  auto row = stmt->step();
  if (!row || !*row) return;
  RowReader r(*stmt);
  std::int64_t total = r.integer(0), with_date = r.integer(1), done = r.integer(2), done_with_date = r.integer(3),
               pending = r.integer(4);
  if (r.failed()) return;
  const std::string account = base::quoted_or_none(identity_id);
  log::info(kLogTarget,
            "Year bands diagnostic (account={}): total={}, with_date={}, done={}, done_with_date={}, pending={}",
            account, total, with_date, done, done_with_date, pending);
  if (done > 0 && done_with_date == 0) {
    log::warn(kLogTarget, "YEAR BANDS BUG: {} items have status='done' but all lack captured_at dates!", done);
  }
}

}  // namespace

Result<std::vector<YearBand>> registry_stats(Connection& db, const std::optional<std::string>& identity_id) {
  log_totals(db, identity_id);

  std::vector<YearBand> bands;
  {
    auto stmt = prepare_bound(db, with_identity(kYearSelect, identity_id, kYearTail), identity_id);
    if (!stmt) return std::unexpected(stmt.error());
    while (true) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      RowReader r(*stmt);
      YearBand band;
      std::int64_t year = r.integer(0);
      band.total_assets = r.integer(1);
      band.processed_assets = r.integer(2);
      band.total_photos = r.integer(3);
      band.total_videos = r.integer(4);
      band.total_voice_memos = r.integer(5);
      band.total_time_sessions = r.integer(6);
      band.earliest_date = band_day(r.optional_real(7));
      band.latest_date = band_day(r.optional_real(8));
      if (r.failed()) return std::unexpected(r.error());
      auto year32 = narrow_i32(year);
      if (!year32) return std::unexpected(year32.error());
      band.year = *year32;
      bands.push_back(std::move(band));
    }
  }

  std::map<std::int32_t, std::map<std::int32_t, WeekCounts>> weeks;
  {
    auto stmt = prepare_bound(db, with_identity(kWeekSelect, identity_id, kWeekTail), identity_id);
    if (!stmt) return std::unexpected(stmt.error());
    while (true) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      RowReader r(*stmt);
      std::int64_t year = r.integer(0), week = r.integer(1);
      WeekCounts counts;
      counts.total = r.integer(2);
      counts.processed = r.integer(3);
      counts.photos = r.integer(4);
      counts.videos = r.integer(5);
      counts.voice_memos = r.integer(6);
      if (r.failed()) return std::unexpected(r.error());
      auto year32 = narrow_i32(year);
      if (!year32) return std::unexpected(year32.error());
      auto week32 = narrow_i32(week);
      if (!week32) return std::unexpected(week32.error());
      weeks[*year32][*week32] = counts;
    }
  }

  for (auto& band : bands) {
    band.weeks.assign(kWeekSlots, WeekCounts{});
    auto year = weeks.find(band.year);
    if (year == weeks.end()) continue;
    for (auto& [week, counts] : year->second) {
      if (week >= 0 && week < kWeekSlots) band.weeks[static_cast<std::size_t>(week)] = counts;
    }
  }
  return bands;
}

Result<std::vector<YearBand>> registry_stats(RegistryIndex& index, const std::optional<std::string>& identity_id) {
  auto db = index.lock();
  return registry_stats(*db, identity_id);
}

}  // namespace qm::index
