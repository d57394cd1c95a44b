#include "desktop-app/screen_kit/time_stamps.h"

#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/text.h"

namespace qm::desktop {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

std::optional<int> two_digits(std::string_view t, std::size_t at) {
  if (at + 2 > t.size() || !digit(t[at]) || !digit(t[at + 1])) return std::nullopt;
  return (t[at] - '0') * 10 + (t[at + 1] - '0');
}

}  // namespace

std::uint64_t unix_secs_of(std::int64_t system_secs) {
  return system_secs < 0 ? 0 : static_cast<std::uint64_t>(system_secs);
}

std::uint64_t unix_now_secs() { return unix_secs_of(base::unix_now()); }

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  return base::days_from_civil(year, month, day);
}

std::optional<std::int64_t> parse_date_time_secs(std::string_view text) {
  const std::string_view t = base::trim(text);
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != ' ' && t[10] != 'T' && t[10] != 't') || t[13] != ':' ||
      t[16] != ':') {
    return std::nullopt;
  }
  int f[7];
  constexpr std::size_t at[7] = {0, 2, 5, 8, 11, 14, 17};
  for (int i = 0; i < 7; ++i) {
    auto n = two_digits(t, at[i]);
    if (!n) return std::nullopt;
    f[i] = *n;
  }
  const int year = f[0] * 100 + f[1];
  const int month = f[2], day = f[3], hour = f[4], minute = f[5], second = f[6];
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::size_t i = 19;
  if (t[i] == '.' || t[i] == ',') {
    const std::size_t start = ++i;
    while (i < t.size() && digit(t[i])) ++i;
    if (i == start) return std::nullopt;
  }
  std::int64_t offset = 0;
  if (i >= t.size()) return std::nullopt;
  if (t[i] == 'Z' || t[i] == 'z') {
    if (i + 1 != t.size()) return std::nullopt;
  } else if (t[i] == '+' || t[i] == '-') {
    const std::string_view zone = t.substr(i + 1);
    std::optional<int> hh = two_digits(zone, 0), mm = 0;
    if (zone.size() == 2) {
    } else if (zone.size() == 4) {
      mm = two_digits(zone, 2);
    } else if (zone.size() == 5 && zone[2] == ':') {
      mm = two_digits(zone, 3);
    } else {
      return std::nullopt;
    }
    if (!hh || !mm || *hh > 23 || *mm > 59) return std::nullopt;
    offset = (*hh * 3600 + *mm * 60) * (t[i] == '+' ? 1 : -1);
  } else {
    return std::nullopt;
  }
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::string utc_stamp_of(std::uint64_t secs) { return base::utc_seconds_text(static_cast<std::int64_t>(secs)); }

std::string now_utc_stamp() { return utc_stamp_of(unix_now_secs()); }

}  // namespace qm::desktop
