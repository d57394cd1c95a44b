#include "base/rfc3339.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

#include "platform/testing/scoped_env.h"

namespace qm::base {
namespace {

std::string outcome(std::string_view text, Rfc3339 form = Rfc3339::relaxed) {
  auto t = parse_rfc3339(text, form);
  return t ? format_rfc3339(*t) : t.error().display();
}

TEST(Rfc3339, ReadingRfc3339) {
  struct Case {
    std::string_view text;
    std::string_view relaxed;
    std::string_view strict;
  };
  const Case cases[] = {
      {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01 10:20:30.25+02:00", "2024-05-01T08:20:30.250Z", "2024-05-01T08:20:30.250Z"},
      {"2024-05-01t10:20:30-05:30", "2024-05-01T15:50:30Z", "2024-05-01T15:50:30Z"},
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00Z", "2024-05-01T08:00:00Z"},
      {"2024-05-01T10:20:30.000001z", "2024-05-01T10:20:30.000001Z", "2024-05-01T10:20:30.000001Z"},
      {"2024-05-01T10:20:30.1234567891Z", "2024-05-01T10:20:30.123456789Z", "2024-05-01T10:20:30.123456789Z"},
      {"2024-05-01T10:20:30 utc ", "2024-05-01T10:20:30Z", "input contains invalid characters"},
      {"2024-05-01T10:20:30+0200", "2024-05-01T08:20:30Z", "input contains invalid characters"},
      {"2024-05-01T10:20:30", "premature end of input", "premature end of input"},
      {"2024-05-01", "premature end of input", "premature end of input"},
      {"2024-05-01T10:20:30Z later", "trailing input", "trailing input"},
      {"2024-05-01X10:20:30Z", "input contains invalid characters", "input contains invalid characters"},
      {"2024-13-01T10:20:30Z", "input is out of range", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range", "input is out of range"},
      {"2024-05-01T10:20:30+24:00", "input is out of range", "input is out of range"},
      {"2023-02-29T10:20:30Z", "no possible date and time matching input", "no possible date and time matching input"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z", "1969-12-31T23:59:59.500Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.text), c.relaxed) << c.text;
    EXPECT_EQ(outcome(c.text, Rfc3339::strict), c.strict) << c.text;
  }
  // The zoned reading keeps the offset the text was written in.
  auto zoned = parse_rfc3339_zoned("2024-05-01t10:20:30-05:30");
  ASSERT_TRUE(zoned);
  EXPECT_EQ(zoned->offset_seconds, -19800);
  EXPECT_EQ(format_rfc3339(zoned->utc), "2024-05-01T15:50:30Z");
  EXPECT_EQ(parse_rfc3339_zoned("2024-05-01T10:20:30Z")->offset_seconds, 0);
  EXPECT_FALSE(parse_rfc3339_zoned("2023-02-29T10:20:30Z"));
}

TEST(Rfc3339, NaiveFormsAndClockConversions) {
  EXPECT_EQ(format_rfc3339(*parse_naive_utc("2024-05-01T10:20:30")), "2024-05-01T10:20:30Z");
  EXPECT_EQ(format_rfc3339(*parse_naive_utc("2024-05-01T10:20:30.5")), "2024-05-01T10:20:30.500Z");
  EXPECT_FALSE(parse_naive_utc("2024-05-01 10:20:30"));
  EXPECT_EQ(parse_date_utc("2024-05-01")->seconds, 1714521600);
  EXPECT_FALSE(parse_date_utc("2024-05-1"));

  const UtcTime t{-1, 500'000'000};
  EXPECT_EQ(UtcTime::from(t.time_point()), t);
  EXPECT_EQ(format_rfc3339(UtcTime{0, 0}), "1970-01-01T00:00:00Z");
}

TEST(Rfc3339, LocalTimestamps) {
  {
    qm::testing::ScopedEnv env;
    env.set("TZ", "UTC");
    tzset();
    EXPECT_EQ(format_local_timestamp(0), "1970-01-01 00:00:00 +0000");
    env.set("TZ", "Europe/Stockholm");
    tzset();
    EXPECT_EQ(format_local_timestamp(1740830709), "2025-03-01 13:05:09 +0100");
    EXPECT_EQ(format_local_timestamp(1751368509), "2025-07-01 13:15:09 +0200");
    EXPECT_EQ(format_local_timestamp(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
  }
  tzset();
}

TEST(Rfc3339, TimeStampForms) {
  {
    qm::testing::ScopedEnv env;
    env.set("TZ", "Europe/Stockholm");
    tzset();
    const std::int64_t summer = 1751368509;  // 2025-07-01T11:15:09Z, 13:15:09 local
    struct Case {
      std::string text;
      std::string_view expected;
    } cases[] = {
        {utc_seconds_text(summer), "2025-07-01T11:15:09Z"},
        {local_rfc3339_seconds(summer), "2025-07-01T13:15:09+02:00"},
        {local_rfc3339_seconds(-1), "1970-01-01T00:59:59+01:00"},
        {local_day_text(summer), "2025-07-01"},
        {local_minute_text(summer), "2025-07-01 13:15"},
        {local_clock_text(summer), "13:15:09"},
        {local_hour_minute_text(summer), "13:15"},
        {local_month_day_text(summer), "07-01"},
        {local_file_stamp(summer), "20250701-131509"},
        {utc_file_stamp(summer), "20250701-111509"},
        {utc_dashed_stamp(summer), "2025-07-01T11-15-09"},
        {utc_day_folder(1751326200), "2025/06/30"},    // 23:30Z
        {local_day_folder(1751326200), "2025/07/01"},  // 01:30 local
        {utc_micros_text(UtcTime{summer, 1'234'567}.time_point()), "2025-07-01T11:15:09.001234Z"},
        {rfc3339_offset(-12600), "-03:30"},
        {rfc3339_offset(1050), "+00:17"},  // an offset's seconds are dropped
        {compact_offset(7200), "+0200"},
        // No calendar reading: the forms are empty.
        {local_day_text(std::numeric_limits<std::int64_t>::max()), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);

    const std::optional<LocalReading> r = local_reading(summer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->days(), 20270);
    EXPECT_EQ(r->seconds_of_day(), 13 * 3600 + 15 * 60 + 9);
    EXPECT_EQ(r->offset_seconds, 7200);
    EXPECT_EQ(local_offset_at(1740830709), 3600);
    EXPECT_EQ(local_offset_at(std::numeric_limits<std::int64_t>::max()), 0);
    EXPECT_FALSE(local_reading(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(local_reading_or_zero(std::numeric_limits<std::int64_t>::max()).year, 1900);
    EXPECT_EQ(unix_seconds(std::chrono::system_clock::from_time_t(summer) + std::chrono::milliseconds(999)), summer);
  }
  tzset();
}

}  // namespace
}  // namespace qm::base
