#include "base/log_rate.h"

#include <gtest/gtest.h>

namespace qm::base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ShouldLogAgain, QuietPeriodRunsFromTheLastLoggedTime) {
  const auto t0 = Clock::time_point{} + 1000h;
  const auto quiet = 600s;
  EXPECT_TRUE(should_log_again_at("t.quiet", "down", t0, quiet));
  EXPECT_FALSE(should_log_again_at("t.quiet", "down", t0 + 60s, quiet));
  EXPECT_FALSE(should_log_again_at("t.quiet", "down", t0 + 599s, quiet));
  EXPECT_TRUE(should_log_again_at("t.quiet", "down", t0 + 600s, quiet));  // exactly 600 s
  EXPECT_FALSE(should_log_again_at("t.quiet", "down", t0 + 1199s, quiet));
  EXPECT_TRUE(should_log_again_at("t.quiet", "down", t0 + 1200s, quiet));
}

TEST(ShouldLogAgain, ChangedMessageLogsAtOnceAndKeysAreApart) {
  const auto t0 = Clock::time_point{} + 1000h;
  EXPECT_TRUE(should_log_again_at("t.change", "a", t0, 600s));
  EXPECT_TRUE(should_log_again_at("t.change", "b", t0 + 1s, 600s));
  EXPECT_TRUE(should_log_again_at("t.change", "a", t0 + 2s, 600s));
  EXPECT_TRUE(should_log_again_at("t.other", "a", t0 + 2s, 600s));
  EXPECT_FALSE(should_log_again_at("t.change", "a", t0 + 3s, 600s));
}

TEST(ShouldLogAgain, ClockGoingBackCountsAsNoTime) {
  const auto t0 = Clock::time_point{} + 1000h;
  EXPECT_TRUE(should_log_again_at("t.back", "m", t0, 600s));
  EXPECT_FALSE(should_log_again_at("t.back", "m", t0 - 3600s, 600s));
}

}  // namespace
}  // namespace qm::base
