#include "decisions/life_periods.h"

#include <gtest/gtest.h>

#include "base/civil_days.h"

namespace qm::decisions {
namespace {

struct Want {
  PeriodKind kind;
  std::string_view first;
  std::string_view last;
};

TEST(ParseLifePeriod, ReadsEveryLabelForm) {
  const std::pair<std::string_view, std::optional<Want>> cases[] = {
      {" life ", Want{PeriodKind::life, "1900-01-01", "2999-12-31"}},
      {"Life", std::nullopt},
      {"2024-03-01..2024-04-15", Want{PeriodKind::range, "2024-03-01", "2024-04-15"}},
      {"2024-03-01..2024-03-01", Want{PeriodKind::range, "2024-03-01", "2024-03-01"}},
      {"2024-04-15..2024-03-01", std::nullopt},
      {"2024-03-01..", std::nullopt},
      {"2024-03-01...2024-04-15", std::nullopt},
      {"2024-03-01 .. 2024-04-15", std::nullopt},
      {"1990s", Want{PeriodKind::decade, "1990-01-01", "1999-12-31"}},
      {"1995s", std::nullopt},
      {"990s", std::nullopt},
      {"2020-W53", Want{PeriodKind::week, "2020-12-28", "2021-01-03"}},
      {"2021-W53", std::nullopt},
      {"2024-W01", Want{PeriodKind::week, "2024-01-01", "2024-01-07"}},
      {"2021-W01", Want{PeriodKind::week, "2021-01-04", "2021-01-10"}},
      {"2026-W01", Want{PeriodKind::week, "2025-12-29", "2026-01-04"}},
      {"2024-W1", std::nullopt},
      {"2024-W00", std::nullopt},
      {"24-W05", std::nullopt},
      {"2024-02-29", Want{PeriodKind::day, "2024-02-29", "2024-02-29"}},
      {"2023-02-29", std::nullopt},
      {"2024-2-29", std::nullopt},
      {"2024-03", Want{PeriodKind::month, "2024-03-01", "2024-03-31"}},
      {"2023-02", Want{PeriodKind::month, "2023-02-01", "2023-02-28"}},
      {"2024-02", Want{PeriodKind::month, "2024-02-01", "2024-02-29"}},
      {"1900-02", Want{PeriodKind::month, "1900-02-01", "1900-02-28"}},
      {"2000-02", Want{PeriodKind::month, "2000-02-01", "2000-02-29"}},
      {"2024-13", std::nullopt},
      {"2024-Q4", Want{PeriodKind::quarter, "2024-10-01", "2024-12-31"}},
      {"2024-Q5", std::nullopt},
      {"2024-Q0", std::nullopt},
      {"2024", Want{PeriodKind::year, "2024-01-01", "2024-12-31"}},
      {"12m-2024-06", Want{PeriodKind::window, "2023-07-01", "2024-06-30"}},
      {"3m-2024-02", Want{PeriodKind::window, "2023-12-01", "2024-02-29"}},
      {"1m-2024-06", std::nullopt},
      {"37m-2024-06", std::nullopt},
      {"", std::nullopt},
      {"hello", std::nullopt},
  };
  for (const auto& [label, want] : cases) {
    const auto got = parse_life_period(label);
    ASSERT_EQ(got.has_value(), want.has_value()) << label;
    if (!got) continue;
    EXPECT_EQ(got->kind, want->kind) << label;
    EXPECT_EQ(format_ymd(got->first), want->first) << label;
    EXPECT_EQ(format_ymd(got->last), want->last) << label;
  }
  EXPECT_EQ(parse_life_period(" life ")->label, "life");
}

TEST(LifePeriods, ChildrenAndParents) {
  using L = std::vector<std::string>;
  EXPECT_EQ(child_period_labels(*parse_life_period("2024-03"), {2024, 3, 10}, 1987), (L{"2024-W09", "2024-W10"}));
  EXPECT_EQ(child_period_labels(*parse_life_period("2024"), {2024, 5, 20}, 1987),
            (L{"2024-01", "2024-02", "2024-03", "2024-04", "2024-05"}));
  EXPECT_EQ(child_period_labels(*parse_life_period("life"), {2025, 1, 1}, 1987),
            (L{"1980s", "1990s", "2000s", "2010s", "2020s"}));
  EXPECT_EQ(child_period_labels(*parse_life_period("1990s"), {2025, 1, 1}, 0).size(), 10u);
  EXPECT_EQ(child_period_labels(*parse_life_period("life"), {1815, 1, 1}, INT32_MIN), (L{"1800s", "1810s"}));
  EXPECT_EQ(child_period_labels(*parse_life_period("2024-W10"), {2024, 3, 6}, 0),
            (L{"2024-03-04", "2024-03-05", "2024-03-06"}));
  EXPECT_EQ(child_period_labels(*parse_life_period("2024-03-04"), {2030, 1, 1}, 0), L{});
  EXPECT_EQ(child_period_labels(era_period(3, {2019, 5, 1}, {2030, 1, 1}), {2021, 1, 1}, 0),
            (L{"2019", "2020", "2021"}));

  const std::pair<std::string_view, std::optional<std::string>> parents[] = {
      {"2025-W01", "2025-01"}, {"2024-06-15", "2024-06"}, {"2024", "2020s"},      {"2024-Q3", "2024"},
      {"1990s", "life"},       {"12m-2024-06", "life"},   {"life", std::nullopt}, {"2024-03-05..2024-04-01", "2024-03"},
  };
  for (const auto& [label, parent] : parents)
    EXPECT_EQ(parent_period_label(*parse_life_period(label)), parent) << label;
  EXPECT_EQ(era_period(3, {2019, 5, 1}, {2020, 1, 1}).label, "era-3");
  EXPECT_EQ(period_day_count(*parse_life_period("2024")), 366);
  EXPECT_EQ(period_day_count(LifePeriod{"x", {2024, 3, 2}, {2024, 3, 1}, PeriodKind::range}), 0);
}

TEST(LifePeriods, YearSpan) {
  using S = std::optional<std::pair<std::int32_t, std::int32_t>>;
  const std::pair<std::string_view, S> cases[] = {
      {"2015 to present", std::pair(2015, 2025)},       {"2010-2014", std::pair(2010, 2014)},
      {"born 1750, moved 1985", std::pair(1985, 1985)}, {"12345", std::nullopt},
      {"known since 2019", std::pair(2019, 2025)},      {"2014 then 2010", std::pair(2014, 2014)},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(year_span(text, 2025), want) << text;
}

TEST(LifePeriods, CalendarArithmetic) {
  EXPECT_EQ(weekday_index({1970, 1, 1}), 3u);
  EXPECT_EQ(weekday_index({2024, 3, 4}), 0u);
  EXPECT_EQ(add_days({2024, 2, 28}, 1), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(add_days({2024, 1, 1}, -1), (CivilDate{2023, 12, 31}));
  EXPECT_EQ(iso_week({2021, 1, 3}), std::pair(2020, 53u));
  EXPECT_EQ(make_civil_date(2023, 2, 29), std::nullopt);
  EXPECT_EQ(parse_ymd("+024-01-01"), (CivilDate{24, 1, 1}));
  EXPECT_EQ(parse_ymd("2024-01-01 "), std::nullopt);
  EXPECT_EQ(format_ym(2024, 3), "2024-03");

  const std::pair<std::string_view, std::optional<std::int64_t>> iso[] = {
      {" 2025-03-07 ", base::days_from_civil(2025, 3, 7)},
      {"1970-01-01", 0},
      {"1969-12-31", -1},
      {"2025-02-30", base::days_from_civil(2025, 3, 2)},
      {"2025-3-07", std::nullopt},
      {"2025-03-7", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-00-10", std::nullopt},
      {"2025-03-32", std::nullopt},
  };
  for (const auto& [text, want] : iso) EXPECT_EQ(parse_iso_date(text), want) << text;
}

}  // namespace
}  // namespace qm::decisions
