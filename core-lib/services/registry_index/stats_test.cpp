#include "core-lib/services/registry_index/stats.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/services/registry_index/testing/query_fixture.h"

namespace qm::index {
namespace {

using testing::QueryFixture;

class Stats : public QueryFixture {
 protected:
  void item(std::string path, std::string type, std::optional<std::int64_t> captured, std::string status,
            std::optional<std::string> identity = std::nullopt) {
    testing::Row row{{"file_path", path}, {"item_type", type}, {"status", status}};
    if (captured) row.push_back({"captured_at", *captured});
    if (identity) row.push_back({"identity_id", *identity});
    add_item(row);
  }
};

// Unix seconds of a UTC date and time.
std::int64_t utc(int y, unsigned m, unsigned d, int hour = 12) {
  using namespace std::chrono;
  return sys_days(year_month_day(year(y), month(m), day(d))).time_since_epoch().count() * 86400 + hour * 3600;
}

TEST_F(Stats, EmptyIndexLogsNothingAndGivesNoBands) {
  testing::LogCapture log;
  auto bands = registry_stats(*index, std::nullopt);
  ASSERT_TRUE(bands) << bands.error().display();
  EXPECT_TRUE(bands->empty());
  EXPECT_TRUE(log.texts().empty());
}

TEST_F(Stats, FinishedItemsWithoutDatesRaiseTheWarning) {
  for (int i = 0; i < 10; ++i) item("/v/" + std::to_string(i), "photo", std::nullopt, "done");
  testing::LogCapture log;
  auto bands = registry_stats(*index, std::nullopt);
  ASSERT_TRUE(bands);
  EXPECT_TRUE(bands->empty());
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "INFO Year bands diagnostic (account=none): total=10, with_date=0, done=10, "
                             "done_with_date=0, pending=0",
                             "WARN YEAR BANDS BUG: 10 items have status='done' but all lack captured_at dates!"}));
}

TEST_F(Stats, BandsByYearWithFiftyTwoWeekSlots) {
  // 2024-01-01 is a Monday: week 01 starts that day. 2023-01-01 is a Sunday:
  // it lies in week 00. 31 December 2024 lies in week 53 and fits no slot.
  item("/v/a", "photo", utc(2024, 1, 1), "done");
  item("/v/b", "video", utc(2024, 1, 3), "pending");
  item("/v/c", "voice_memo", utc(2024, 12, 31, 23), "done");
  item("/v/d", "photo", utc(2023, 1, 1), "done");
  item("/v/e", "time_entry", utc(2024, 1, 1), "done");
  item("/v/f", "photo", std::nullopt, "done");

  auto bands = registry_stats(*index, std::nullopt);
  ASSERT_TRUE(bands) << bands.error().display();
  ASSERT_EQ(bands->size(), 2u);
  const YearBand& y2024 = (*bands)[0];
  EXPECT_EQ(y2024.year, 2024);
  EXPECT_EQ(y2024.total_assets, 3);
  EXPECT_EQ(y2024.processed_assets, 2);
  EXPECT_EQ(y2024.total_photos, 1);
  EXPECT_EQ(y2024.total_videos, 1);
  EXPECT_EQ(y2024.total_voice_memos, 1);
  EXPECT_EQ(y2024.total_time_sessions, 0);
  EXPECT_EQ(y2024.earliest_date, "2024-01-01");
  EXPECT_EQ(y2024.latest_date, "2024-12-31");
  EXPECT_EQ(y2024.currently_processing_month, std::nullopt);
  ASSERT_EQ(y2024.weeks.size(), 52u);
  EXPECT_EQ(y2024.weeks[1], (WeekCounts{2, 1, 1, 0, 0, 1}));
  std::int64_t in_slots = 0;
  for (const auto& week : y2024.weeks) in_slots += week.total;
  EXPECT_EQ(in_slots, 2);  // the 31 December memo counts only in the totals

  const YearBand& y2023 = (*bands)[1];
  EXPECT_EQ(y2023.year, 2023);
  ASSERT_EQ(y2023.weeks.size(), 52u);
  EXPECT_EQ(y2023.weeks[0], (WeekCounts{1, 1, 0, 0, 0, 1}));
}

TEST_F(Stats, IdentityFilterLeavesOutOthersAndUnowned) {
  item("/v/mine", "photo", utc(2024, 3, 1), "done", "rudi");
  item("/v/theirs", "photo", utc(2022, 3, 1), "done", "bo");
  item("/v/nobody", "photo", utc(2021, 3, 1), "pending");
  testing::LogCapture log;
  auto bands = registry_stats(*index, std::string("rudi"));
  ASSERT_TRUE(bands);
  ASSERT_EQ(bands->size(), 1u);
  EXPECT_EQ((*bands)[0].year, 2024);
  ASSERT_FALSE(log.texts().empty());
  EXPECT_EQ(log.texts()[0],
            "INFO Year bands diagnostic (account=\"rudi\"): total=1, with_date=1, done=1, done_with_date=1, "
            "pending=0");
}

TEST_F(Stats, EarliestAndLatestAreUtcDays) {
  // 22:00 on 1 March in New York is 03:00 on 2 March in UTC.
  item("/v/a", "photo", utc(2024, 3, 2, 3), "done");
  testing::ScopedTimeZone zone("America/New_York");
  auto bands = registry_stats(*index, std::nullopt);
  ASSERT_TRUE(bands);
  ASSERT_EQ(bands->size(), 1u);
  EXPECT_EQ((*bands)[0].earliest_date, "2024-03-02");
}

TEST(YearBandJson, KeysInDeclarationOrder) {
  YearBand band;
  band.year = 2024;
  band.total_assets = 3;
  band.earliest_date = "2024-01-01";
  band.weeks = {WeekCounts{1, 2, 3, 4, 0, 5}};
  EXPECT_EQ(codec::to_json_text(band),
            R"({"year":2024,"total_assets":3,"processed_assets":0,"total_photos":0,"total_videos":0,)"
            R"("total_voice_memos":0,"total_time_sessions":0,"earliest_date":"2024-01-01","latest_date":"",)"
            R"("weeks":[{"total":1,"photos":2,"videos":3,"voice_memos":4,"time_sessions":0,"processed":5}],)"
            R"("currently_processing_month":null})");
}

TEST_F(Stats, TextInCapturedAtFailsTheOperation) {
  add_item({{"file_path", std::string("/v/x")},
            {"item_type", std::string("photo")},
            {"captured_at", std::string("soon")},
            {"status", std::string("done")}});
  auto bands = registry_stats(*index, std::nullopt);
  ASSERT_FALSE(bands);
  // The year the text gives no date for is what fails, not an empty index.
  EXPECT_EQ(bands.error().display(), "Invalid column type Null at index: 0, name: year");
}

}  // namespace
}  // namespace qm::index
