// Instants in UTC and their RFC 3339 text: read with the date parser's
// failure texts, written as "2024-05-01T10:20:30Z" with a fraction only when
// there is one.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::utils {

// An instant in UTC: whole seconds since 1970-01-01T00:00:00Z and the
// nanoseconds past them.
struct UtcTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;

  static UtcTime from(std::chrono::system_clock::time_point time);
  std::chrono::system_clock::time_point time_point() const;

  friend auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

// Failure texts of the date parser.
inline constexpr std::string_view kDateOutOfRange = "input is out of range";
inline constexpr std::string_view kDateImpossible = "no possible date and time matching input";
inline constexpr std::string_view kDateInvalid = "input contains invalid characters";
inline constexpr std::string_view kDateTooShort = "premature end of input";
inline constexpr std::string_view kDateTooLong = "trailing input";

// An RFC 3339 date and time: YYYY-MM-DD, then T, t or a blank, then
// hh:mm:ss with an optional fraction, then Z, z or an offset +hh:mm (less
// than a day), converted to UTC.
//   strict   exactly that.
//   relaxed  also blanks before the offset and after it, "UTC" in any letter
//            case as the offset, and an offset without its colon.
enum class Rfc3339 { strict, relaxed };
Result<UtcTime> parse_rfc3339(std::string_view text, Rfc3339 form = Rfc3339::relaxed);

// The same reading, keeping the offset the text was written in.
struct ZonedTime {
  UtcTime utc;
  std::int64_t offset_seconds = 0;  // east of UTC
};
Result<ZonedTime> parse_rfc3339_zoned(std::string_view text, Rfc3339 form = Rfc3339::relaxed);

// A date and time without offset, "YYYY-MM-DDThh:mm:ss" with an optional
// fraction, taken as UTC.
Result<UtcTime> parse_naive_utc(std::string_view text);
// A date alone, "YYYY-MM-DD", as 00:00 UTC of that day.
Result<UtcTime> parse_date_utc(std::string_view text);

// "YYYY-MM-DDThh:mm:ss", then ".mmm", ".uuuuuu" or ".nnnnnnnnn" (the fewest
// digits that hold the fraction exactly) when it is not zero, then the zone
// ("Z", or "+00:00" where a record writes the offset).
std::string format_rfc3339(UtcTime time, std::string_view zone = "Z");
// Now, as the records write it: format_rfc3339 with the "+00:00" zone.
std::string now_utc_text();

// The instant in the computer's time zone with the offset in force then,
// "2025-03-01 13:05:09 +0100"; the seconds in plain digits when the instant
// has no calendar date the system can give.
std::string format_local_timestamp(std::int64_t seconds);

}  // namespace qm::utils
