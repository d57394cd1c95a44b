#include "core-lib/services/registry_index/plan_statistics.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "core-lib/services/registry_index/test_support.h"
#include "core-lib/services/registry_index/timeline_queries.h"

namespace qm::index {
namespace {

using testing::TempIndex;

// `rows` photos, videos and memos over `days` days, inserted as raw rows
// (no upkeep runs while they go in).
void fill(TempIndex& t, int rows, int first, int days) {
  std::string sql = "BEGIN;";
  const char* kinds[] = {"photo", "photo", "video", "voice_memo"};
  for (int i = first; i < first + rows; ++i)
    sql += fmt::format(
        "INSERT INTO registry_items (file_path, item_type, captured_at, people, locality) VALUES ('/v/{}.md', '{}', "
        "{}, 'Ann, Bob', 'Ghent');",
        i, kinds[i % 4], 1600000000 + std::int64_t{i % days} * 86400 + i % 600);
  t.exec(sql + "COMMIT;");
}

// The plan's detail lines of `sql`, joined.
std::string plan_of(TempIndex& t, std::string_view sql) {
  auto db = t.index->lock();
  auto stmt = db->prepare(fmt::format("EXPLAIN QUERY PLAN {}", sql));
  if (!stmt) return stmt.error().display();
  std::string out;
  while (auto row = stmt->step()) {
    if (!*row) break;
    out += std::string(stmt->raw_text(3)) + "\n";
  }
  return out;
}

constexpr std::string_view kDayPeople =
    "SELECT people FROM registry_items WHERE captured_at >= 1600000000 AND captured_at < 1600086400 "
    "AND people IS NOT NULL AND people != '' AND item_type IN ('photo', 'video')";
constexpr std::string_view kDayPlaces =
    "SELECT COALESCE(location_name, locality) as loc, COUNT(*) as cnt FROM registry_items "
    "WHERE captured_at >= 1600000000 AND captured_at < 1600086400 "
    "AND (location_name IS NOT NULL OR locality IS NOT NULL) AND item_type IN ('photo', 'video') "
    "GROUP BY loc ORDER BY cnt DESC";
// A day's items and its time entries, as the day's body reads them.
const std::string kDayItems = fmt::format(
    "SELECT {} FROM registry_items WHERE item_type NOT IN ('time_entry', 'breadcrumb') AND captured_at >= 1600000000 "
    "AND captured_at < 1600086400 ORDER BY captured_at DESC LIMIT 4294967295 OFFSET 0",
    kTimelineItemColumns);
constexpr std::string_view kDayTimeEntries =
    "SELECT file_path, captured_at as captured_at_epoch, time_client, time_project, time_category, time_hours, "
    "time_text, time_log_name FROM registry_items WHERE item_type = 'time_entry' AND captured_at >= 1600000000 "
    "AND captured_at < 1600086400 ORDER BY captured_at DESC";
constexpr std::string_view kYearly =
    "SELECT CAST(strftime('%Y', datetime(captured_at, 'unixepoch')) AS INTEGER) AS y, item_type, COUNT(*) "
    "FROM registry_items WHERE captured_at IS NOT NULL GROUP BY y, item_type";

TEST(PlanStatistics, AnIndexOpenedWithManyRowsGetsStatisticsAndPlansADayByCaptureTime) {
  TempIndex t;
  fill(t, 4000, 0, 400);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), 0);
  t.reopen();
  EXPECT_EQ(t.query_text("SELECT value FROM index_metadata WHERE key = 'statistics_rows'"), "4000");
  for (std::string_view day : {kDayPeople, kDayPlaces, std::string_view(kDayItems), kDayTimeEntries})
    EXPECT_NE(plan_of(t, day).find("USING INDEX idx_captured_at (captured_at>? AND captured_at<?)"), std::string::npos)
        << plan_of(t, day);
  // The yearly count reads its expression's index, with no sort.
  const std::string yearly = plan_of(t, kYearly);
  EXPECT_NE(yearly.find("USING INDEX idx_captured_year"), std::string::npos) << yearly;
  EXPECT_EQ(yearly.find("TEMP B-TREE"), std::string::npos) << yearly;
}

TEST(PlanStatistics, StatisticsAreGatheredAgainOnlyOnceTheRowsGrowOrShrinkByHalf) {
  TempIndex t;
  auto refresh = [&] { return refresh_statistics_if_due(*t.index->lock()); };
  fill(t, kStatisticsLeastRows - 1, 0, 100);
  EXPECT_EQ(refresh(), false);  // too few rows to tell anything
  fill(t, 1, kStatisticsLeastRows - 1, 100);
  EXPECT_EQ(refresh(), true);
  EXPECT_EQ(refresh(), false);
  fill(t, 999, 1000, 100);  // 1,999 rows: under twice as many
  EXPECT_EQ(refresh(), false);
  fill(t, 1, 1999, 100);
  EXPECT_EQ(refresh(), true);
  EXPECT_EQ(t.query_text("SELECT value FROM index_metadata WHERE key = 'statistics_rows'"), "2000");
  t.exec("DELETE FROM registry_items WHERE rowid > 1000");
  EXPECT_EQ(refresh(), true);  // halved: back at 1,000
  // Statistics dropped by hand are missed even at the same count.
  t.exec("DROP TABLE sqlite_stat1");
  EXPECT_EQ(refresh(), true);
  EXPECT_EQ(refresh(), false);
}

}  // namespace
}  // namespace qm::index
