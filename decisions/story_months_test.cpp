#include "decisions/story_months.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(StoryMonths, CountsListsAndLabels) {
  const std::pair<std::int64_t, std::string_view> counts[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {100, "100"},
      {1234567, "1,234,567"},
      {-1234, "-1,234"},
      {-999, "-999"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const auto& [n, want] : counts) EXPECT_EQ(format_count_label(n), want);
  using L = std::vector<std::string>;
  EXPECT_EQ(join_list(L{}, ", ", " and ", ", and "), "");
  EXPECT_EQ(join_list(L{"a"}, ", ", " and ", ", and "), "a");
  EXPECT_EQ(join_list(L{"a", "b"}, ", ", " and ", ", and "), "a and b");
  EXPECT_EQ(join_list(L{"a", "b", "c", "d"}, ", ", " and ", ", and "), "a, b, c, and d");
  EXPECT_EQ(join_list(L{"a", "b", "c"}, "、", "と", "、"), "a、b、c");
  ASSERT_EQ(queue_pending_labels().size(), 4u);
  EXPECT_EQ(queue_pending_labels()[3], (QueueLabel{"done_24h", "Items completed in last 24h"}));
  EXPECT_EQ(queue_failed_labels(), (std::vector<QueueLabel>{{"audio", "Failed transcriptions (voice + video)"}}));
  EXPECT_EQ(join_named({{"Ana", "sister"}, {"Bo", ""}, {"Cy", std::nullopt}}), "Ana (sister), Bo, Cy");
  EXPECT_EQ(join_named({}), "");
}

TEST(StoryMonths, MonthKeys) {
  EXPECT_EQ(parse_year_month("0099-03"), (YearMonth{99, 3}));
  EXPECT_EQ(parse_year_month("+2024-+3"), (YearMonth{2024, 3}));
  for (std::string_view bad : {"2024-03-15", "2024", "2024-13", "2024-0", "March", "-", "99999999999-01", "2024- 3"}) {
    EXPECT_EQ(parse_year_month(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(month_long_name("2024-03"), "March 2024");
  EXPECT_EQ(month_long_name("2024-13"), "2024-13");
  EXPECT_EQ(month_long_name("2024"), "2024");
  EXPECT_EQ(month_long_name("March"), "March");
  const std::tuple<std::string_view, std::int64_t, std::string_view> shifts[] = {
      {"2024-01", -1, "2023-12"}, {"2024-01", -12, "2023-01"}, {"2024-03", -3, "2023-12"}, {"2024-03", 10, "2025-01"},
      {"0099-03", 0, "0099-03"},  {"0000-01", -1, "-0001-12"}, {"later", 5, "later"},
  };
  for (const auto& [key, by, want] : shifts) EXPECT_EQ(shift_month(key, by), want) << key << " " << by;
}

TEST(StoryMonths, FeaturedMonth) {
  using M = std::vector<MonthCounts>;
  struct Case {
    M months;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {M{{"2025-03", 5, 0, 0}, {"2025-04", 9, 0, 0}}, std::nullopt},
      {M{}, std::nullopt},
      {M{{"2022-05", 1, 0, 0}, {"2021-02", 0, 1, 0}, {"2020-01", 0, 0, 0}}, "2021-02"},
      {M{{"2025-02", 4, 0, 0}, {"2024-11", 12, 0, 0}}, "2024-11"},
      {M{{"2025-02", 7, 0, 0}, {"2024-11", 12, 0, 0}}, "2025-02"},
      {M{{"2025-02", 0, 1, 0}, {"2024-11", 9, 0, 0}}, "2025-02"},
      {M{{"2024-06", 10, 0, 0}, {"2024-09", 10, 0, 0}}, "2024-09"},
      {M{{"2024-06", 3, 0, 0}, {"2024-09", 2, 0, 0}}, "2024-06"},
      {M{{"2024-03", 40, 0, 0}, {"2024-02", 50, 0, 0}}, "2024-03"},
  };
  int n = 0;
  for (const Case& c : cases) EXPECT_EQ(pick_story_month(c.months, "2025-03"), c.want) << "case " << n++;
}

TEST(StoryMonths, NoteBodies) {
  EXPECT_EQ(story_month_body("\n\n# March 2024\n\nWe moved.\n\n## From the archive\nold\n"), "We moved.");
  EXPECT_EQ(story_month_body("## Kept\nbody"), "## Kept\nbody");
  EXPECT_EQ(story_month_body("text\n### From the archive\nmore\n  ## From the archive  \ncut"),
            "text\n### From the archive\nmore");
  EXPECT_EQ(story_month_body("intro\n# Not a title\n"), "intro\n# Not a title");
  EXPECT_EQ(life_year_body("# 2024\nYear.\n## Month by month\n- Jan\n## Places\nLisbon\n## From the archive\nold\n"),
            "Year.\n## Places\nLisbon");
  EXPECT_EQ(life_year_body("a\n## Month by month \nx\n##\ny"), "a");
  EXPECT_EQ(life_year_body(""), "");
}

}  // namespace
}  // namespace qm::decisions
