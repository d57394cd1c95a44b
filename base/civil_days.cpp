#include "base/civil_days.h"

#include <fmt/core.h>

namespace qm::base {

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDay civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

std::string civil_day_text(std::int64_t year, unsigned month, unsigned day) {
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

std::string civil_day_text(const CivilDay& day) { return civil_day_text(day.year, day.month, day.day); }

std::string civil_day_text_of_days(std::int64_t days) { return civil_day_text(civil_from_days(days)); }

CivilTime civil_time_of(std::int64_t seconds) {
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  return civil_time(days, seconds - days * 86400);
}

CivilTime civil_time(std::int64_t days, std::int64_t seconds_of_day) {
  return {civil_from_days(days), seconds_of_day / 3600, seconds_of_day / 60 % 60, seconds_of_day % 60};
}

std::string civil_time_text(const CivilTime& time, const StampLayout& layout) {
  const CivilDay& d = time.day;
  std::string out = fmt::format("{:04}{}{:02}{}{:02}{}{:02}{}{:02}", d.year, layout.date, d.month, layout.date, d.day,
                                layout.between, time.hour, layout.clock, time.minute);
  if (layout.seconds) out += fmt::format("{}{:02}", layout.clock, time.second);
  return out;
}

}  // namespace qm::base
