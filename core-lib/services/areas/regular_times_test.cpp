#include "core-lib/services/areas/regular_times.h"

#include <gtest/gtest.h>

#include "core-lib/services/wakeups.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

LocalTime at(std::string_view minute, int seconds = 0) {
  LocalTime t = *parse_minute_time(minute);
  t.seconds += seconds;
  return t;
}

TEST(RegularTimes, NextMoment) {
  struct Case {
    RegularTime time;
    const char* now;
    int seconds;
    const char* next;
  };
  // 2026-11-09 is a Monday, 2026-11-14 a Saturday, 2026-11-15 a Sunday.
  const Case cases[] = {
      {RegularTime::MondayEight, "2026-11-09T07:59", 59, "2026-11-09T08:00"},
      {RegularTime::MondayEight, "2026-11-09T08:00", 0, "2026-11-16T08:00"},
      {RegularTime::MondayEight, "2026-11-15T23:00", 0, "2026-11-16T08:00"},
      {RegularTime::MonthlyFirst, "2026-11-01T07:30", 0, "2026-11-01T08:00"},
      {RegularTime::MonthlyFirst, "2026-11-01T08:00", 0, "2026-12-01T08:00"},
      {RegularTime::MonthlyFirst, "2027-01-31T12:00", 0, "2027-02-01T08:00"},
      {RegularTime::MonthlyFirst, "2026-12-15T12:00", 0, "2027-01-01T08:00"},
      {RegularTime::DailyEight, "2026-11-09T08:00", 0, "2026-11-10T08:00"},
      {RegularTime::DailyEight, "2026-11-09T07:59", 59, "2026-11-09T08:00"},
      {RegularTime::SaturdayNine, "2026-11-14T09:00", 0, "2026-11-21T09:00"},
      {RegularTime::SaturdayNine, "2026-11-14T08:59", 0, "2026-11-14T09:00"},
      {RegularTime::SaturdayNine, "2026-11-15T10:00", 0, "2026-11-21T09:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_minute_time(next_regular_time(c.time, at(c.now, c.seconds))), c.next) << c.now;
  }
}

TEST(RegularTimes, WorkstreamWakeupIsOfItsCadenceAndExactName) {
  testing::TempDir dir;
  EXPECT_FALSE(has_workstream_wakeup(dir.path(), "books"));
  auto book = [&](std::string id, std::string cadence, std::string map) {
    models::Wakeup w;
    w.id = std::move(id);
    w.at = "2026-11-09T08:00";
    w.cadence = std::move(cadence);
    w.map = std::move(map);
    w.instruction = "x";
    w.created_at = "2026-11-01T08:00";
    ASSERT_TRUE(write_wakeup(dir.path(), w));
  };
  book("a", "workstream", "Books");
  book("b", "growth-round", "books");
  EXPECT_FALSE(has_workstream_wakeup(dir.path(), "books"));
  book("c", "workstream", "books");
  EXPECT_TRUE(has_workstream_wakeup(dir.path(), "books"));
}

}  // namespace
}  // namespace qm::services
