#include "core-lib/utils/civil_days.h"

#include <gtest/gtest.h>

namespace qm::utils {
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

}  // namespace
}  // namespace qm::utils
