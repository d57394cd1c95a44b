// Days since 1970-01-01 and proleptic Gregorian calendar dates, both ways,
// in 64 bits so that any stored count converts without overflow. Counted
// with 400-year eras of 146097 days and years that start in March.
//
//   days_from_civil(1970, 1, 1) == 0;  civil_from_days(-1) == {1969, 12, 31}
#pragma once

#include <cstdint>
#include <string>

namespace qm::utils {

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

}  // namespace qm::utils
