#include "core-lib/services/maps/wakeup_reason.h"

#include <gtest/gtest.h>

#include "core-lib/services/maps/wakeups.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

TEST(WakeupReason, OneShortLineIsStoredWithTheWakeup) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> stored;  // none: refused when `refused`, else no reason
    bool refused = false;
  };
  std::string accented;
  for (int i = 0; i < 140; ++i) accented += "\xc3\xa9";  // 140 letters, 280 bytes
  const Case cases[] = {
      {std::string(140, 'a'), std::string(140, 'a')},
      {std::string(141, 'a'), std::nullopt, true},
      {accented, accented},
      {" " + std::string(138, 'b') + " ", std::string(138, 'b')},
      {"first\nsecond\r\nthird", "first second\r third"},
      {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    qm::testing::TempDir tmp;
    models::Wakeup w;
    w.id = "w-1";
    w.at = "2026-11-02T09:00";
    w.cadence = "narrative";
    w.instruction = "Look again";
    w.reason = "what the tool had before";
    auto stored = schedule_wakeup_with_reason(tmp.path(), w, c.given);
    SCOPED_TRACE(c.given.value_or("<none>"));
    if (c.refused) {
      ASSERT_FALSE(stored);
      EXPECT_EQ(stored.error().message(), "the reason is over 140 characters: one short line the person reads on Home");
      EXPECT_TRUE(read_wakeups(tmp.path()).empty());
      continue;
    }
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_EQ(stored->reason, c.stored);
    const auto read = read_wakeups(tmp.path());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].reason, c.stored);
  }
}

}  // namespace
}  // namespace qm::services
