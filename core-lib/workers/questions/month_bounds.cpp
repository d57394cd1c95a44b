#include "core-lib/workers/questions/month_bounds.h"

#include <charconv>

#include <fmt/format.h>

#include "core-lib/services/maps/map_notes.h"
#include "base/civil_days.h"

namespace qm::workers::questions {

std::optional<std::int64_t> local_midnight_timestamp(int year, unsigned month, unsigned day) {
  if (year < 0 || year > 9999) return std::nullopt;
  return services::local_minute_to_unix(base::civil_day_text(year, month, day) + "T00:00");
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
  const auto end =
      month == 12 ? local_midnight_timestamp(year + 1, 1, 1) : local_midnight_timestamp(year, month + 1, 1);
  if (!start || !end) return std::nullopt;
  return std::pair(*start, *end);
}

}  // namespace qm::workers::questions
