#include "core-lib/services/life/life_pieces.h"

#include <gtest/gtest.h>

#include <ctime>

#include "codec/codec.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/testing/scoped_env.h"

namespace qm::life {
namespace {

LifePeriod period(std::string_view label) {
  auto p = decisions::parse_life_period(label);
  EXPECT_TRUE(p) << label;
  return p.value_or(LifePeriod{});
}

TEST(LifeText, PeriodTitles) {
  const std::pair<const char*, const char*> cases[] = {
      {"life", "Your life"},
      {"1990s", "The 1990s"},
      {"2024", "2024"},
      {"6m-2025-03", "12 months to March 2025"},
      {"2024-Q1", "Q1 2024"},
      {"2024-03", "March 2024"},
      {"2026-W01", "Week 1, 2026"},
      {"2025-03-02", "Sunday 2 March 2025"},
      {"2025-03-03..2025-03-03", "3 March 2025"},
      {"2025-03-03..2025-03-09", "3\u20139 March 2025"},
      {"2025-02-28..2025-03-03", "28 February \u2013 3 March 2025"},
      {"2024-12-28..2025-01-03", "28 December \u2013 3 January 2025"},
  };
  for (const auto& [label, title] : cases) EXPECT_EQ(period_title(period(label)), title) << label;
}

TEST(LifeText, ExcerptsAndLeadParagraphs) {
  EXPECT_EQ(one_line_excerpt("one\n\n two\tthree "), "one two three");
  const std::string seventy(70, 'a');
  EXPECT_EQ(one_line_excerpt(seventy), seventy);
  EXPECT_EQ(one_line_excerpt(seventy + "\u00e9"), std::string(68, 'a') + "\u2026");
  EXPECT_EQ(one_line_excerpt(std::string(69, 'a') + "\u00e9\u00e9"), std::string(68, 'a') + "\u2026");

  EXPECT_EQ(lead_paragraph("# Title\n\n![x](photo:1)\n\nA *bold*\nline\n\nnext"), "A bold line");
  EXPECT_EQ(lead_paragraph("# Only\n\n![x](y)"), std::nullopt);
  EXPECT_EQ(lead_paragraph(std::string(241, 'b')), std::string(238, 'b') + "\u2026");
}

TEST(LifeText, ClockCountsAndNames) {
  const std::pair<const char*, std::optional<int>> clocks[] = {
      {"7:05", 425},           {"0:00", 0},           {"23:59", 1439},      {"24:00", std::nullopt},
      {"12:60", std::nullopt}, {":30", std::nullopt}, {"12", std::nullopt}, {"07:30:00", std::nullopt},
      {"-1:00", std::nullopt}};
  for (const auto& [text, minutes] : clocks) EXPECT_EQ(parse_clock_minutes(text), minutes) << text;
  EXPECT_EQ(counts_text(3, 1), "3 photos \u00b7 1 memo");
  EXPECT_EQ(counts_text(1, 0), "1 photo");
  EXPECT_EQ(counts_text(0, 2), "2 memos");
  EXPECT_EQ(counts_text(0, 0), "nothing");
  EXPECT_EQ(source_display_name("transactions"), "Card payments");
  EXPECT_EQ(source_display_name("Git"), "Git");
  EXPECT_EQ(day_piece_row("2025-03-01", 1, 0), (models::PieceRow{"Sat 1", "1 photo", "2025-03-01"}));
  EXPECT_FALSE(day_piece_row("2025-3-1", 1, 0));

  DailyCounts counts{{"2025-02-28", {9, 9}}, {"2025-03-01", {1, 0}}, {"2025-03-31", {2, 3}}, {"2025-04-01", {9, 9}}};
  EXPECT_EQ(sum_day_counts(counts, period("2025-03")), (models::PieceCounts{3, 3}));
}

// A real index in the UTC zone, so local dates are known.
class LifeIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    tzset();
  }
  void TearDown() override { tzset(); }
  void item(std::string_view path, std::string_view type, std::int64_t at, std::string_view extra_cols = "",
            std::string_view extra_vals = "") {
    idx_.exec(fmt::format("INSERT INTO registry_items (file_path, item_type, captured_at{}) VALUES ('{}', '{}', {}{})",
                          extra_cols, path, type, at, extra_vals));
  }
  std::optional<index::Connection> open() { return open_life_registry_index_at(idx_.db_path); }

  qm::testing::ScopedEnv env_;
  index::testing::TempIndex idx_;
};

constexpr std::int64_t k2024_03_31 = 1711843200;  // 2024-03-31 00:00 UTC

TEST_F(LifeIndex, DailyCountsUseTheLocalDateInsideTheWindow) {
  item("a", "photo", k2024_03_31 + 23 * 3600 + 1800);
  item("b", "video", k2024_03_31 + 3600);
  item("c", "voice_memo", k2024_03_31 + 3600);
  item("d", "photo", k2024_03_31 + 86400 + 600);  // 1 April, outside March
  item("e", "document", k2024_03_31 - 86400);     // 30 March, other kind
  auto db = open();
  ASSERT_TRUE(db);
  auto counts = daily_capture_counts(*db, period("2024-03"));
  EXPECT_EQ(counts, (DailyCounts{{"2024-03-30", {0, 0}}, {"2024-03-31", {2, 1}}}));
}

TEST_F(LifeIndex, EmptyOrMissingIndex) {
  EXPECT_FALSE(open_life_registry_index_at(idx_.dir / "nothing.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(idx_.dir / "nothing.sqlite"));
  EXPECT_EQ(first_capture_year(nullptr), 2000);
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_TRUE(daily_capture_counts(*db, period("2024")).empty());
  EXPECT_EQ(first_capture_year(&*db), 2000);
  EXPECT_FALSE(period_cover_photo(*db, period("2024")));
  EXPECT_TRUE(capture_slots(*db).empty());
}

TEST_F(LifeIndex, CoverPrefersFavouriteThenLongestCaptionThenEarliest) {
  item("v", "video", k2024_03_31, ", photo_uuid, is_favorite", ", 'V', 1");
  item("late", "photo", k2024_03_31 + 200, ", photo_uuid, is_favorite, caption", ", 'LATE', 1, 'same'");
  item("early", "photo", k2024_03_31 + 100, ", photo_uuid, is_favorite, caption", ", 'EARLY', 1, 'same'");
  item("long", "photo", k2024_03_31 + 50, ", photo_uuid, caption", ", 'LONG', 'a much longer caption'");
  item("old", "photo", -5, ", photo_uuid", ", 'OLD'");
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(period_cover_photo(*db, period("2024-03")), "EARLY");
  EXPECT_EQ(first_capture_year(&*db), 2024);
}

TEST_F(LifeIndex, SlotsKeepTheLatestItemPerDateAndTwelveDates) {
  const std::int64_t day = k2024_03_31;
  item("x1", "photo", day + 7 * 3600 + 44 * 60, ", photo_uuid, caption, locality", ", 'P744', 'caption', 'Town'");
  item("x2", "photo", day + 7 * 3600 + 31 * 60, ", photo_uuid", ", 'P731'");
  item("m", "voice_memo", day - 86400 + 7 * 3600 + 40 * 60, ", title, cloud_identifier", ", 'Memo title', 'C1'");
  item("n", "voice_memo", day - 2 * 86400 + 7 * 3600 + 40 * 60, "", "");
  for (int i = 0; i < 12; ++i) item(fmt::format("s{}", i), "photo", day - (i + 10) * 86400 + 23 * 3600 + 50 * 60);
  item("too-old", "photo", day - 40 * 86400 + 23 * 3600 + 50 * 60);
  auto db = open();
  ASSERT_TRUE(db);
  auto slots = capture_slots(*db);
  ASSERT_EQ(slots["0730"].size(), 3u);
  EXPECT_EQ(slots["0730"][0].uuid, "P744");
  EXPECT_EQ(slots["0730"][0].place, "Town");
  EXPECT_EQ(slots["0730"][1].text, "Memo title");
  EXPECT_EQ(slots["0730"][2].text, std::nullopt);
  EXPECT_EQ(
      codec::to_json_text(slots["0730"][2]),
      R"({"when":"2024-03-29 07:40","slug":"2024-03-29","kind":"voice_memo","uuid":null,"text":null,"place":null})");
  EXPECT_EQ(slots["2345"].size(), 12u);
}

}  // namespace
}  // namespace qm::life
