#include "core-lib/workers/questions/month_bounds.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/testing/scoped_env.h"

namespace qm::workers::questions {
namespace {

class MonthBounds : public ::testing::Test {
 protected:
  void zone(const char* tz) {
    env_.set("TZ", tz);
    tzset();
  }
  // Declared first, so it runs after env_ has put TZ back.
  struct ZoneReset {
    ~ZoneReset() { tzset(); }
  } reset_;
  qm::testing::ScopedEnv env_;
};

TEST_F(MonthBounds, LocalMidnightsOfTheMonth) {
  zone("UTC");
  EXPECT_EQ(month_bounds("2025-12"), (std::pair<std::int64_t, std::int64_t>{1764547200, 1767225600}));
  for (std::string_view bad : {"2025-13", "25-03", "2025-3", "2025-00", "2025/03", "2025-03 "})
    EXPECT_FALSE(month_bounds(bad)) << bad;
  // Stockholm: March holds the spring change, so it is an hour short of 31 days.
  zone("Europe/Stockholm");
  auto march = month_bounds("2026-03");
  ASSERT_TRUE(march);
  EXPECT_EQ(march->second - march->first, 31 * 86400 - 3600);
  // Where the clock jumps over midnight, that midnight does not exist.
  zone("America/Santiago");
  EXPECT_FALSE(local_midnight_timestamp(2024, 9, 8));
}

}  // namespace
}  // namespace qm::workers::questions
