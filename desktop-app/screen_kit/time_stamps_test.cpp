#include "desktop-app/screen_kit/time_stamps.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

TEST(TimeStamps, DateTimeTextsReadAsUtcSeconds) {
  const std::int64_t noon = *parse_date_time_secs("2024-02-29T12:00:00Z");
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> secs;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01 00:00:00+01:00", -3600},
      {"1970-01-01t00:00:00-0130", 5400},
      {"  1970-01-01T00:00:00z \n", 0},
      {"2024-02-29T12:00:00.250Z", noon},
      {"2024-02-29T12:00:00,9+00", noon},
      {"1970-01-01T00:00:60Z", 60},
      {"2024-02-30T00:00:00Z", *parse_date_time_secs("2024-03-01T00:00:00Z")},
      {"2024-01-01T05:30:00+0530", *parse_date_time_secs("2024-01-01T05:30:00+05:30")},
      {"2024-01-01T00:00:00+05:30", *parse_date_time_secs("2023-12-31T18:30:00Z")},
      {"2024-01-01T00:00:00", std::nullopt},
      {"2024-01-01T00:00:00.Z", std::nullopt},
      {"2024-01-01T00:00:00Zx", std::nullopt},
      {"2024-01-01T00:00:00+5", std::nullopt},
      {"2024-01-01T00:00:00+05:3", std::nullopt},
      {"2024-01-01T00:00:00+24:00", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-00-01T00:00:00Z", std::nullopt},
      {"2024-01-32T00:00:00Z", std::nullopt},
      {"2024-01-01T24:00:00Z", std::nullopt},
      {"2024-01-01T00:60:00Z", std::nullopt},
      {"2024-01-01T00:00:61Z", std::nullopt},
      {"2024-01-01X00:00:00Z", std::nullopt},
      {"２024-01-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_date_time_secs(c.text), c.secs) << c.text;
  EXPECT_EQ(noon, 1709208000);
}

TEST(TimeStamps, ClockAndStamps) {
  EXPECT_EQ(unix_secs_of(-5), 0u);
  EXPECT_EQ(unix_secs_of(17), 17u);
  EXPECT_GT(unix_now_secs(), 1700000000u);
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(utc_stamp_of(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_stamp_of(1709251199), "2024-02-29T23:59:59Z");
  EXPECT_EQ(utc_stamp_of(1709251200), "2024-03-01T00:00:00Z");
  EXPECT_EQ(now_utc_stamp().size(), 20u);
}

}  // namespace
}  // namespace qm::desktop
