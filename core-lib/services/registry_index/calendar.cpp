#include "core-lib/services/registry_index/calendar.h"

#include <fmt/core.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>

#include "base/civil_days.h"
#include "base/rfc3339.h"

namespace qm::index {
namespace {

// Reads 1 to `max_digits` ASCII digits at `pos`.
std::optional<long> read_digits(std::string_view text, std::size_t& pos, std::size_t max_digits) {
  std::size_t start = pos;
  long value = 0;
  while (pos < text.size() && pos - start < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

// Years beyond four digits carry their sign, as the date texts elsewhere do.
std::string format_day(std::int64_t year, unsigned month, unsigned day) {
  if (year >= 0 && year <= 9999) return base::civil_day_text(year, month, day);
  return fmt::format("{:+05}-{:02}-{:02}", year, month, day);
}

constexpr std::int64_t kMaxYear = 262142;  // the widest calendar the readers of these texts accept

}  // namespace

std::optional<std::chrono::year_month_day> parse_day(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  auto year = read_digits(text, pos, 5);
  if (!year || pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  auto month = read_digits(text, pos, 2);
  if (!month || pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  auto day = read_digits(text, pos, 2);
  if (!day || pos != text.size()) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(negative ? -*year : *year)),
                                  std::chrono::month(static_cast<unsigned>(*month)),
                                  std::chrono::day(static_cast<unsigned>(*day))};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::int64_t local_day_start(std::chrono::year_month_day day) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(day.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
  tm.tm_isdst = -1;
  errno = 0;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) {
    // No local answer for this day: fall back to its UTC midnight so the
    // bound still exists.
    return std::chrono::sys_days(day).time_since_epoch().count() * std::int64_t{86400};
  }
  return static_cast<std::int64_t>(t);
}

DayBounds day_bounds(const std::optional<std::string>& start_date, const std::optional<std::string>& end_date) {
  DayBounds bounds;
  if (start_date) {
    if (auto day = parse_day(*start_date)) bounds.from = local_day_start(*day);
  }
  if (end_date) {
    if (auto day = parse_day(*end_date)) {
      bounds.until = local_day_start(std::chrono::year_month_day{std::chrono::sys_days(*day) + std::chrono::days(1)});
    }
  }
  return bounds;
}

std::vector<std::string> DayBounds::conditions(int first) const {
  std::vector<std::string> out;
  if (from) out.push_back(fmt::format("captured_at >= ?{}", first++));
  if (until) out.push_back(fmt::format("captured_at < ?{}", first));
  return out;
}

std::string local_date_text(std::int64_t secs) {
  std::optional<base::LocalReading> local = base::local_reading(secs);
  if (!local || local->year > kMaxYear || local->year < -kMaxYear)
    local = base::local_reading_or_zero(base::unix_now());
  return format_day(local->year, local->month, local->day);
}

std::optional<std::string> utc_date_text(std::int64_t secs) {
  std::int64_t days = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
  const base::CivilDay c = base::civil_from_days(days);
  if (c.year > kMaxYear || c.year < -kMaxYear) return std::nullopt;
  return format_day(c.year, c.month, c.day);
}

bool append_utc_rfc3339(std::string& out, std::int64_t secs) {
  const std::int64_t days = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
  const base::CivilDay c = base::civil_from_days(days);
  if (c.year > kMaxYear || c.year < -kMaxYear) return false;
  // Within the range, so that the day's seconds cannot overflow.
  const std::int64_t in_day = secs - days * 86400;
  const auto hour = static_cast<unsigned>(in_day / 3600), minute = static_cast<unsigned>(in_day / 60 % 60),
             second = static_cast<unsigned>(in_day % 60);
  if (c.year < 0 || c.year > 9999) {
    out += format_day(c.year, c.month, c.day);
    out += fmt::format("T{:02}:{:02}:{:02}+00:00", hour, minute, second);
    return true;
  }
  // Four digits of year: the common case, written digit by digit.
  char text[] = "0000-00-00T00:00:00+00:00";
  const auto two = [&](int at, unsigned v) {
    text[at] = static_cast<char>('0' + v / 10);
    text[at + 1] = static_cast<char>('0' + v % 10);
  };
  const auto year = static_cast<unsigned>(c.year);
  two(0, year / 100);
  two(2, year % 100);
  two(5, c.month);
  two(8, c.day);
  two(11, hour);
  two(14, minute);
  two(17, second);
  out.append(text, sizeof text - 1);
  return true;
}

std::optional<std::string> utc_rfc3339(std::int64_t secs) {
  std::string text;
  if (!append_utc_rfc3339(text, secs)) return std::nullopt;
  return text;
}

std::int64_t saturating_i64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t epoch_millis(std::optional<double> secs) { return secs ? saturating_i64(*secs * 1000.0) : 0; }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace qm::index
