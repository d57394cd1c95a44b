// The desktop application's clock in whole Unix seconds, and its reader of
// the date-time texts found in vault files and daemon replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::desktop {

// Seconds since 1970-01-01 UTC; 0 for a clock before it.
std::uint64_t unix_now_secs();
// The same, of a system time given in seconds (negative: before 1970).
std::uint64_t unix_secs_of(std::int64_t system_secs);

// "YYYY-MM-DDTHH:MM:SS" then a fraction (skipped) and a zone ("Z", "+HH",
// "+HHMM", "+HH:MM"); the separator may be " ", "T" or "t". None for any
// other form.
std::optional<std::int64_t> parse_date_time_secs(std::string_view text);

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// The present time in UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string now_utc_stamp();
std::string utc_stamp_of(std::uint64_t secs);

}  // namespace qm::desktop
