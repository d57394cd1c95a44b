#include "core-lib/services/registry_index/plan_statistics.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/log.h"

namespace qm::index {
namespace {

constexpr std::string_view kRowsKey = "statistics_rows";
constexpr std::int64_t kGrowthFactor = 2;

std::optional<std::int64_t> recorded_rows(Connection& db) {
  auto stmt = db.prepare("SELECT value FROM index_metadata WHERE key = ?1");
  if (!stmt || !stmt->bind(1, kRowsKey)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  const std::string_view text = stmt->raw_text(0);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Whether ANALYZE left rows for the item table (a file made before the
// statistics were kept, or one whose sqlite_stat1 was dropped, has none).
bool has_item_statistics(Connection& db) {
  if (!table_exists(db, "sqlite_stat1")) return false;
  return db.query_int("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'registry_items'").value_or(0) > 0;
}

}  // namespace

Result<void> gather_statistics(Connection& db) {
  const auto start = std::chrono::steady_clock::now();
  auto rows = db.query_int("SELECT COUNT(*) FROM registry_items");
  if (!rows) return fail(rows.error());
  if (auto r = db.execute("ANALYZE"); !r) return r;
  if (auto r = run_with(db, "INSERT OR REPLACE INTO index_metadata (key, value) VALUES (?1, ?2)", kRowsKey,
                        std::to_string(*rows));
      !r)
    return r;
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  log::info(kLogTarget, "Gathered the query planner's statistics at {} items in {:.1f}ms", *rows, took.count());
  return {};
}

Result<bool> refresh_statistics_if_due(Connection& db) {
  auto rows = db.query_int("SELECT COUNT(*) FROM registry_items");
  if (!rows) return fail(rows.error());
  if (*rows < kStatisticsLeastRows) return false;
  const std::optional<std::int64_t> then = recorded_rows(db);
  const bool fitting =
      then && *then > 0 && *rows<*then * kGrowthFactor&& * rows * kGrowthFactor> * then && has_item_statistics(db);
  if (fitting) return false;
  if (auto r = gather_statistics(db); !r) return fail(r.error());
  return true;
}

}  // namespace qm::index
