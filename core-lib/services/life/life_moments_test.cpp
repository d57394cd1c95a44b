#include "core-lib/services/life/life_moments.h"

#include <gtest/gtest.h>

#include "core-lib/services/life/life_test_support.h"

#include <fstream>

#include "codec/codec.h"
#include "core-lib/services/life/life_notes.h"
#include "core-lib/services/life/life_pieces.h"
#include "base/sqlite_db.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/files.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::life {
namespace {
namespace fs = std::filesystem;

class OnThisDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    tzset();
  }
  void TearDown() override { tzset(); }
  void photo(std::string_view uuid, std::int64_t at, int favourite = 0, std::string_view caption = "") {
    idx_.exec(
        fmt::format("INSERT INTO registry_items (file_path, item_type, captured_at, photo_uuid, is_favorite, "
                    "caption) VALUES ('{0}', 'photo', {1}, '{0}', {2}, '{3}')",
                    uuid, at, favourite, caption));
  }
  std::optional<models::OnThisDayView> ask(std::string_view date, std::string_view time) {
    auto db = open_life_registry_index_at(idx_.db_path);
    EXPECT_TRUE(db);
    return build_on_this_day(notes_.path(), *db, date, time, {2025, 3, 5}, 15);
  }
  qm::testing::ScopedEnv env_;
  index::testing::TempIndex idx_;
  qm::testing::TempDir notes_;
};

constexpr std::int64_t k2024_03_05 = 1709596800;
constexpr std::int64_t k2023_03_05 = 1677974400;
constexpr std::int64_t k2025_03_05 = 1741132800;

TEST_F(OnThisDayTest, DateAndTimeTexts) {
  for (const char* bad : {"3", "-5", "3-", "13x-5"}) EXPECT_FALSE(ask(bad, "7:00")) << bad;
  EXPECT_FALSE(ask("3-5", "24:10"));
  auto a = ask("+3-+5", "7:00");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->date, "03-05");
  EXPECT_EQ(a->time, "7:00");
  EXPECT_EQ(codec::to_json_text(*a), R"({"date":"03-05","time":"7:00","day":[],"minute":[],"clouds":{}})");
}

// The route asks again and again on one kept connection: its statements are
// compiled once, not per request.
TEST_F(OnThisDayTest, AskedAgainOnOneConnectionCompilesNothing) {
  photo("P", k2024_03_05 + 3600);
  auto db = open_life_registry_index_at(idx_.db_path);
  ASSERT_TRUE(db);
  ASSERT_TRUE(build_on_this_day(notes_.path(), *db, "03-05", "1:00", {2025, 3, 5}, 15));
  capture_slots(*db);
  const auto before = base::sqlite::statements_compiled();
  for (int i = 0; i < 3; ++i) {
    auto again = build_on_this_day(notes_.path(), *db, "03-05", "1:00", {2025, 3, 5}, 15);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->day.size(), 1u);
    capture_slots(*db);
  }
  EXPECT_EQ(base::sqlite::statements_compiled() - before, 0u);
}

TEST_F(OnThisDayTest, EarlierYearsAndNearbyMinutes) {
  for (int i = 0; i < 6; ++i) photo(fmt::format("P{}", i), k2024_03_05 + 3600 * (10 + i), i == 4, std::string(i, 'c'));
  photo("OLD", k2023_03_05 + 23 * 3600 + 55 * 60);
  photo("OLD2", k2023_03_05 + 23 * 3600 + 50 * 60);
  photo("NOW", k2025_03_05 + 3600);
  life_testing::write(notes_ / "months/2024/03.md", "---\nentry_title: Spring\n---\n");
  auto v = ask("03-05", "0:05");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->day.size(), 2u);
  EXPECT_EQ(v->day[0].year, 2024);
  EXPECT_EQ(v->day[0].label, "Tuesday 5 March 2024");
  EXPECT_EQ(v->day[0].counts.photos, 6u);
  EXPECT_EQ(v->day[0].photos, (std::vector<std::string>{"P4", "P5", "P3", "P2"}));
  EXPECT_EQ(v->day[0].month_title, "Spring");
  EXPECT_EQ(v->day[1].month_title, std::nullopt);
  // 23:50 to 00:20 qualifies; one per date, the later one.
  ASSERT_EQ(v->minute.size(), 1u);
  EXPECT_EQ(v->minute[0].uuid, "OLD");
}

// The day is the computer's local day in each year, found across years with
// nothing between them; a leap day only in leap years.
TEST_F(OnThisDayTest, LocalDaysAcrossSparseYearsAndTheLeapDay) {
  env_.set("TZ", "America/New_York");
  tzset();
  constexpr std::int64_t k2020_03_05_0530z = 1583386200;  // 00:30 local on the 5th
  photo("EARLY", k2020_03_05_0530z);
  photo("EVE", k2020_03_05_0530z - 7200);  // 23:30 local on the 4th
  photo("NOON16", 1457197200);             // 2016-03-05 12:00 local
  idx_.exec(
      "INSERT INTO registry_items (file_path, item_type, captured_at) VALUES ('memo', 'voice_memo', "
      "1268236800)");  // 2010-03-10 11:00 local: another day
  idx_.exec(
      "INSERT INTO registry_items (file_path, item_type, captured_at) VALUES ('memo2', 'voice_memo', "
      "1267808400)");           // 2010-03-05 12:00 local
  photo("NOW", 1741190400);     // 2025-03-05: this year, left out
  photo("LEAP", 1582995600);    // 2020-02-29 12:00 local
  photo("MARCH1", 1614618000);  // 2021-03-01 12:00 local
  auto v = ask("03-05", "12:00");
  ASSERT_TRUE(v);
  std::vector<std::pair<int, std::uint64_t>> years;
  for (const auto& y : v->day) years.emplace_back(y.year, y.counts.photos + y.counts.memos);
  EXPECT_EQ(years, (std::vector<std::pair<int, std::uint64_t>>{{2020, 1}, {2016, 1}, {2010, 1}}));
  EXPECT_EQ(v->day[0].photos, std::vector<std::string>{"EARLY"});
  auto leap = ask("02-29", "12:00");
  ASSERT_TRUE(leap);
  ASSERT_EQ(leap->day.size(), 1u);
  EXPECT_EQ(leap->day[0].slug, "2020-02-29");
}

TEST(LifeClues, WritesOneNotePerClue) {
  qm::testing::TempDir dir;
  EXPECT_EQ(write_life_clue(dir.path(), "2024-03", " \n ", {}).error().message(), "Nothing to add");
  EXPECT_FALSE(fs::exists(dir / "clues"));
  const base::UtcTime at{1748781005, 0};  // 2025-06-01 12:30:05 UTC
  auto first = write_life_clue(dir.path(), "2024-03", "  We moved.\nIn the rain.  ", at);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, dir / "clues/2024/20250601T123005-2024-03.md");
  EXPECT_EQ(
      platform::read_file(*first).value_or(""),
      "---\nrecord: clue\nabout: \"2024-03\"\nadded_at: 2025-06-01T12:30:05+00:00\n---\n\nWe moved.\nIn the rain.\n");
  auto second = write_life_clue(dir.path(), "2024-03", "Another", at);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, dir / "clues/2024/20250601T123005-2024-03-2.md");

  auto odd = write_life_clue(dir.path(), "era-3 \u00e9\"x\nkey: y", "t", at);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->filename(), "20250601T123005-era-3___x_key__y.md");
  auto text = platform::read_file(*odd).value_or("");
  EXPECT_EQ(frontmatter_string(frontmatter_or_empty(text).frontmatter, "about"), "era-3 \u00e9\"x\nkey: y");
  EXPECT_FALSE(frontmatter_or_empty(text).frontmatter.find("key"));
}

}  // namespace
}  // namespace qm::life
