// The local-time window of a month: the Unix seconds of local midnight on
// its first day and on the first day of the next month.
//
//   month_bounds("2025-12");   // local 2025-12-01 00:00 .. local 2026-01-01 00:00
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace qm::workers::questions {

// Local midnight of the day, in the machine's time zone; none when that
// midnight does not exist there (a clock change skips it). A midnight that
// happens twice gives the earlier instant.
std::optional<std::int64_t> local_midnight_timestamp(int year, unsigned month, unsigned day);

// "YYYY-MM" (exactly seven bytes); none for another text, a month outside
// 1-12, or a midnight the clock skips.
std::optional<std::pair<std::int64_t, std::int64_t>> month_bounds(std::string_view month);

}  // namespace qm::workers::questions
