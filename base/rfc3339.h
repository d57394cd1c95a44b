// Instants in UTC and their RFC 3339 text: read with the date parser's
// failure texts, written as "2024-05-01T10:20:30Z" with a fraction only when
// there is one. Below them, every other form the system writes a time stamp
// in (days, minutes, file-name stamps, local forms), each a named function,
// and the computer's zone read at an instant:
//
//   utc_seconds_text(1714558830)   == "2024-05-01T10:20:30Z"
//   local_day_text(unix_now())     == "2024-05-01"   (the computer's zone)
//   local_offset_at(1714558830)    == 7200           (in Europe/Stockholm)
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::base {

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
// "2024-05-01T10:20:30.123456Z": always six digits of fraction, as log lines
// begin.
std::string utc_micros_text(std::chrono::system_clock::time_point time);

// The instant in the computer's time zone with the offset in force then,
// "2025-03-01 13:05:09 +0100"; the seconds in plain digits when the instant
// has no calendar date the system can give.
std::string format_local_timestamp(std::int64_t seconds);

// An offset east of UTC, its seconds dropped: "+02:00", "-03:30"; and the
// compact form without the colon, "+0200".
std::string rfc3339_offset(std::int64_t offset_seconds);
std::string compact_offset(std::int64_t offset_seconds);

// ---- Time stamps in whole seconds ----
// `seconds` are Unix seconds. "Local" is the computer's time zone (TZ) with
// the offset in force at that instant. A form is empty when the C library
// gives no calendar reading of the instant (a year out of its range).

// Unix seconds of a clock reading, the fraction dropped as time_t drops it.
std::int64_t unix_seconds(std::chrono::system_clock::time_point time);
std::int64_t unix_now();

// "2024-05-01T10:20:30Z": format_rfc3339 without a fraction.
std::string utc_seconds_text(std::int64_t seconds);
std::string now_utc_seconds_text();
// "2024-05-01T10:20:30+02:00"
std::string local_rfc3339_seconds(std::int64_t seconds);
// "2024-05-01"
std::string local_day_text(std::int64_t seconds);
// "2024-05-01 10:20"
std::string local_minute_text(std::int64_t seconds);
// "10:20:30"
std::string local_clock_text(std::int64_t seconds);
// "10:20"
std::string local_hour_minute_text(std::int64_t seconds);
// "05-01"
std::string local_month_day_text(std::int64_t seconds);
// "20240501-102030", for file names.
std::string local_file_stamp(std::int64_t seconds);
std::string utc_file_stamp(std::int64_t seconds);
// "2024-05-01T10-20-30" in UTC: a file name's stamp without colons.
std::string utc_dashed_stamp(std::int64_t seconds);
// "2024/05/01": a folder per day.
std::string utc_day_folder(std::int64_t seconds);
std::string local_day_folder(std::int64_t seconds);

// The computer's time zone at an instant: the local calendar date and clock,
// and the offset east of UTC in force then.
struct LocalReading {
  std::int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t offset_seconds = 0;

  // Days from 1970-01-01 of the local date, and seconds into its day.
  std::int64_t days() const;
  std::int64_t seconds_of_day() const { return hour * 3600 + minute * 60 + second; }
};
// None where the C library has no reading of the instant.
std::optional<LocalReading> local_reading(std::int64_t seconds);
// The reading, or the zero reading of the C library (1900-01-00 00:00:00,
// offset 0) where it has none, as a caller that never checks sees it.
LocalReading local_reading_or_zero(std::int64_t seconds);
// The offset east of UTC in force at that instant; 0 where none is known.
std::int64_t local_offset_at(std::int64_t seconds);

}  // namespace qm::base
