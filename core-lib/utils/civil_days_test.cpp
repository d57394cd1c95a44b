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

}  // namespace
}  // namespace qm::utils
