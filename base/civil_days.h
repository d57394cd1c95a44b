// Days since 1970-01-01 and proleptic Gregorian calendar dates, both ways,
// in 64 bits so that any stored count converts without overflow. Counted
// with 400-year eras of 146097 days and years that start in March.
//
//   days_from_civil(1970, 1, 1) == 0;  civil_from_days(-1) == {1969, 12, 31}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::base {

struct CivilDay {
  std::int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  friend bool operator==(const CivilDay&, const CivilDay&) = default;
};

// A day past its month's length counts on into the next month.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
CivilDay civil_from_days(std::int64_t days);

// "2024-05-01": the year in four digits or more (a sign taking one of them
// when negative), the month and the day in two.
std::string civil_day_text(std::int64_t year, unsigned month, unsigned day);
std::string civil_day_text(const CivilDay& day);
// The same, of days since 1970-01-01.
std::string civil_day_text_of_days(std::int64_t days);

// A calendar date and a time of day: a clock reading in no zone of its own.
struct CivilTime {
  CivilDay day;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
};
// The date and time of seconds counted from 1970-01-01T00:00 (in UTC, or on
// a wall clock counted as if it were UTC).
CivilTime civil_time_of(std::int64_t seconds);
// The date of `days` and the clock of `seconds_of_day`, divided into hours,
// minutes and seconds as it is (nothing carried into the date).
CivilTime civil_time(std::int64_t days, std::int64_t seconds_of_day);

// How a date and time are written: the separator inside the date, the one
// between date and clock, the one inside the clock, and whether the seconds
// show. The fields are in digits of two (the year of four or more).
struct StampLayout {
  std::string_view date = "-";
  std::string_view between = "T";
  std::string_view clock = ":";
  bool seconds = true;
};
inline constexpr StampLayout kIsoLayout{};                               // 2024-05-01T10:20:30
inline constexpr StampLayout kIsoMinuteLayout{"-", "T", ":", false};     // 2024-05-01T10:20
inline constexpr StampLayout kSpacedLayout{"-", " ", ":", true};         // 2024-05-01 10:20:30
inline constexpr StampLayout kSpacedMinuteLayout{"-", " ", ":", false};  // 2024-05-01 10:20
inline constexpr StampLayout kCompactLayout{"", "-", "", true};          // 20240501-102030
inline constexpr StampLayout kCompactTLayout{"", "T", "", true};         // 20240501T102030
inline constexpr StampLayout kCompactSpacedLayout{"", " ", "", true};    // 20240501 102030
inline constexpr StampLayout kCompactMinuteLayout{"", "", "", false};    // 202405011020
std::string civil_time_text(const CivilTime& time, const StampLayout& layout = kIsoLayout);

}  // namespace qm::base
