#include "core-lib/integrations/agents/month_bounds.h"

#include <charconv>
#include <ctime>

namespace qm::agents {

namespace {

// mktime for local midnight with the given daylight-saving guess; none when
// the result is not that day's midnight.
std::optional<std::int64_t> midnight_with(int year, unsigned month, unsigned day, int isdst) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = static_cast<int>(month) - 1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_isdst = isdst;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  std::tm back{};
  localtime_r(&t, &back);
  if (back.tm_year != year - 1900 || back.tm_mon != static_cast<int>(month) - 1 ||
      back.tm_mday != static_cast<int>(day) || back.tm_hour != 0 || back.tm_min != 0 || back.tm_sec != 0)
    return std::nullopt;
  return static_cast<std::int64_t>(t);
}

}  // namespace

std::optional<std::int64_t> local_midnight_timestamp(int year, unsigned month, unsigned day) {
  std::optional<std::int64_t> best;
  for (int isdst : {0, 1}) {
    const auto t = midnight_with(year, month, day, isdst);
    if (t && (!best || *t < *best)) best = t;
  }
  return best;
}

std::optional<std::pair<std::int64_t, std::int64_t>> month_bounds(std::string_view text) {
  if (text.size() != 7 || text.find('-') != 4) return std::nullopt;
  std::string_view year_text = text.substr(0, 4);
  if (year_text.front() == '+') year_text.remove_prefix(1);
  int year = 0;
  unsigned month = 0;
  const auto y = std::from_chars(year_text.data(), year_text.data() + year_text.size(), year);
  const auto m = std::from_chars(text.data() + 5, text.data() + 7, month);
  if (y.ec != std::errc() || y.ptr != year_text.data() + year_text.size() || m.ec != std::errc() ||
      m.ptr != text.data() + 7 || month < 1 || month > 12)
    return std::nullopt;
  const auto start = local_midnight_timestamp(year, month, 1);
  const auto end = month == 12 ? local_midnight_timestamp(year + 1, 1, 1) : local_midnight_timestamp(year, month + 1, 1);
  if (!start || !end) return std::nullopt;
  return std::pair(*start, *end);
}

}  // namespace qm::agents
