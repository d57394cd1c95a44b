#include "base/civil_days.h"

#include <gtest/gtest.h>

namespace qm::base {
namespace {

TEST(CivilDays, ConvertBothWays) {
  const std::pair<CivilDay, std::int64_t> cases[] = {
      {{1970, 1, 1}, 0}, {{1969, 12, 31}, -1}, {{2000, 2, 29}, 11016}, {{1600, 3, 1}, -135080}, {{-1, 12, 31}, -719529},
  };
  for (const auto& [day, n] : cases) {
    EXPECT_EQ(days_from_civil(day.year, day.month, day.day), n) << n;
    EXPECT_EQ(civil_from_days(n), day) << n;
  }
  EXPECT_EQ(days_from_civil(2025, 2, 30), days_from_civil(2025, 3, 2));
}

TEST(CivilDays, DayTexts) {
  EXPECT_EQ(civil_day_text_of_days(11016), "2000-02-29");
  EXPECT_EQ(civil_day_text(CivilDay{987, 3, 4}), "0987-03-04");
  EXPECT_EQ(civil_day_text(-1, 12, 31), "-001-12-31");
  EXPECT_EQ(civil_day_text(12345, 1, 2), "12345-01-02");
}

TEST(CivilDays, TimeTexts) {
  const CivilTime t = civil_time_of(1714558830);  // 2024-05-01T10:20:30Z
  const std::pair<StampLayout, std::string_view> cases[] = {
      {kIsoLayout, "2024-05-01T10:20:30"},       {kIsoMinuteLayout, "2024-05-01T10:20"},
      {kSpacedLayout, "2024-05-01 10:20:30"},    {kSpacedMinuteLayout, "2024-05-01 10:20"},
      {kCompactLayout, "20240501-102030"},       {kCompactTLayout, "20240501T102030"},
      {kCompactSpacedLayout, "20240501 102030"}, {kCompactMinuteLayout, "202405011020"},
  };
  for (const auto& [layout, text] : cases) EXPECT_EQ(civil_time_text(t, layout), text);
  EXPECT_EQ(civil_time_text(civil_time_of(-1)), "1969-12-31T23:59:59");
  EXPECT_EQ(civil_time_text(civil_time(0, 3661)), "1970-01-01T01:01:01");
}

}  // namespace
}  // namespace qm::base
