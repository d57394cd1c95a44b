// Calendar days and instants as the index queries use them: local days as
// bounds on the epoch-second column `captured_at`, and the day and time texts
// that the answers carry.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::index {

// A day written "%Y-%m-%d" (year with an optional sign, month and day of one
// or two digits); nothing for a text that is not a real calendar day.
std::optional<std::chrono::year_month_day> parse_day(std::string_view text);

// Unix seconds of the first local instant of `day`. A midnight skipped by a
// daylight-saving change gives the first instant after the gap; a repeated
// one gives whichever instant the C library picks.
std::int64_t local_day_start(std::chrono::year_month_day day);

// The bounds on `captured_at` of the local days from `start_date` through
// `end_date`: the first instant of the first day, and the first instant of
// the day after the last; each only when its date is given and parses.
struct DayBounds {
  std::optional<std::int64_t> from;   // captured_at >= from
  std::optional<std::int64_t> until;  // captured_at < until

  // The conditions "captured_at >= ?N" and "captured_at < ?M" of the bounds
  // present, numbered from parameter `first`, to be bound with bind_day_bounds.
  // The day's instants go in as parameters, so that a statement prepared once
  // serves every day.
  std::vector<std::string> conditions(int first) const;
  // How many parameters the conditions take.
  int count() const { return int(from.has_value()) + int(until.has_value()); }
};

DayBounds day_bounds(const std::optional<std::string>& start_date, const std::optional<std::string>& end_date);

// The local calendar day of Unix second `secs` as "YYYY-MM-DD"; the current
// local day when `secs` cannot be represented as a local time.
std::string local_date_text(std::int64_t secs);

// The UTC calendar day of Unix second `secs` as "YYYY-MM-DD"; nothing when
// it lies outside the representable range.
std::optional<std::string> utc_date_text(std::int64_t secs);

// Unix second `secs` as RFC 3339 text in UTC, "2024-05-01T08:15:00+00:00";
// nothing outside the representable range.
std::optional<std::string> utc_rfc3339(std::int64_t secs);
// The same text appended to `out`; false, and nothing appended, outside the
// range. A list of many instants writes them with no text of their own.
bool append_utc_rfc3339(std::string& out, std::int64_t secs);

// A stored number of seconds as whole seconds: truncated toward zero,
// saturating at the 64-bit limits, NaN giving 0.
std::int64_t saturating_i64(double value);

// Milliseconds of an optional capture time in seconds (0 when absent).
std::int64_t epoch_millis(std::optional<double> secs);

// Joins `parts` with `separator`.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace qm::index
