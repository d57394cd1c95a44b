#include "core-lib/services/registry_index/same_time_of_day.h"

#include <cstdlib>
#include <ctime>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"

namespace qm::index {
namespace {

// Local time is UTC+2 all year, so every expected moment is two hours ahead.
class SameTimeOfDay : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "XYZ-2", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_tz_)
      ::setenv("TZ", saved_tz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

  // An item captured on 2024-03-10 at the given local time (UTC+2).
  void add(const std::string& path, const std::string& type, int hour, int minute, int second = 0,
           const std::string& extra_columns = "", const std::string& extra_values = "") {
    const std::int64_t local_midnight_utc = 1710028800 - 2 * 3600;  // 2024-03-10T00:00+02:00
    const std::int64_t at = local_midnight_utc + hour * 3600 + minute * 60 + second;
    db.exec(fmt::format("INSERT INTO registry_items (file_path, item_type, captured_at{}) VALUES ('{}', '{}', {}{})",
                        extra_columns, path, type, at, extra_values));
  }

  std::vector<std::string> paths_in_window(std::int64_t centre, std::int64_t width) {
    auto conn = db.index->lock();
    auto stmt = prepare_same_time_of_day_query(*conn);
    EXPECT_TRUE(stmt) << stmt.error().display();
    auto rows = same_time_of_day_rows(*stmt, centre, width);
    EXPECT_TRUE(rows) << rows.error().display();
    std::vector<std::string> out;
    for (const auto& r : *rows) out.push_back(r.moment.substr(11));
    return out;
  }

  index::testing::TempIndex db;
  std::optional<std::string> saved_tz_;
};

TEST_F(SameTimeOfDay, WindowReachesAcrossMidnightBothWays) {
  add("a", "photo", 23, 44);
  add("b", "photo", 23, 45);
  add("c", "video", 23, 50);
  add("d", "voice_memo", 0, 0);
  add("e", "photo", 0, 15);
  add("f", "photo", 0, 16);
  add("g", "photo", 0, 14);
  // Newest capture first: these all lie on one date, so 23:xx comes first.
  EXPECT_EQ(paths_in_window(0, 15), (std::vector<std::string>{"23:50", "23:45", "00:15", "00:14", "00:00"}));
  EXPECT_EQ(paths_in_window(1439, 15), (std::vector<std::string>{"23:50", "23:45", "23:44", "00:14", "00:00"}));
}

TEST_F(SameTimeOfDay, SecondsAreDroppedAndOnlyMediaKindsCount) {
  add("a", "photo", 10, 14, 59);
  add("b", "document", 10, 0);
  add("c", "note", 10, 0);
  add("d", "voice_memo", 9, 58);
  add("e", "video", 10, 2);
  db.exec("INSERT INTO registry_items (file_path, item_type) VALUES ('no-time', 'photo')");
  EXPECT_EQ(paths_in_window(600, 14), (std::vector<std::string>{"10:14", "10:02", "09:58"}));
  EXPECT_EQ(paths_in_window(629, 15), (std::vector<std::string>{"10:14"}));  // minute 614 of the day
}

TEST_F(SameTimeOfDay, DescriptionAndPlaceSkipEmptyTexts) {
  const std::string long_text(200, 'x');
  add("a", "photo", 10, 0, 0, ", caption, transcription, title, location_name, locality",
      fmt::format(", '', '{}', 't', '', 'Leeds'", long_text));
  add("b", "photo", 10, 1, 0, ", caption, transcription, title", ", '', '', 'A title'");
  add("c", "photo", 10, 2, 0, ", caption, transcription, title, location_name, photo_uuid",
      ", '', '', '', 'Home', 'U-1'");
  add("d", "photo", 10, 3, 0, ", caption, transcription, locality", ", 'A caption', 'ignored', ''");
  auto conn = db.index->lock();
  auto stmt = prepare_same_time_of_day_query(*conn);
  ASSERT_TRUE(stmt);
  auto rows = same_time_of_day_rows(*stmt, 600, 15);
  ASSERT_TRUE(rows);
  using Row = SameTimeOfDayRow;
  EXPECT_EQ(*rows, (std::vector<Row>{
                       {"2024-03-10 10:03", "photo", std::nullopt, "A caption", std::nullopt},
                       {"2024-03-10 10:02", "photo", "U-1", std::nullopt, "Home"},
                       {"2024-03-10 10:01", "photo", std::nullopt, "A title", std::nullopt},
                       {"2024-03-10 10:00", "photo", std::nullopt, std::string(160, 'x'), "Leeds"},
                   }));
  // The statement runs again with new parameters.
  auto again = same_time_of_day_rows(*stmt, 0, 15);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

TEST_F(SameTimeOfDay, AtMostFourHundredRowsTheNewestFirst) {
  db.exec("BEGIN");
  for (int i = 0; i < 450; ++i)
    db.exec(fmt::format("INSERT INTO registry_items (file_path, item_type, captured_at) VALUES ('p{}', 'photo', {})", i,
                        1710072000 - 2 * 3600 + i * 86400));  // 12:00 local, one a day
  db.exec("COMMIT");
  auto conn = db.index->lock();
  auto stmt = prepare_same_time_of_day_query(*conn);
  ASSERT_TRUE(stmt);
  auto rows = same_time_of_day_rows(*stmt, 720, 15);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 400u);
  EXPECT_GT(rows->front().moment, rows->back().moment);
  EXPECT_EQ(rows->back().moment.substr(11), "12:00");
}

}  // namespace
}  // namespace qm::index
