// How a time log's lines are read as instants: timestamp forms, time zones,
// the reporting day, the split of a line into its time and its comment, and
// written durations. The reader keeps the state a person's log implies: the
// date written last, the zone set last.
//
// Text lengths are counted in UTF-16 units and the rounding and remainder
// rules are those of the scripts people's logs were first read with, so the
// same note gives the same entries whatever reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::time_logs {

// The number of UTF-16 units of a UTF-8 text.
std::size_t utf16_length(std::string_view text);
// Trimmed of leading and trailing white space (Unicode white space included).
std::string trim_text(std::string_view text);
// Every occurrence of `what` in `text` replaced by `with`.
std::string replace_all(std::string_view text, std::string_view what, std::string_view with);
std::vector<std::string> split_all(std::string_view text, std::string_view separator);
std::string join(const std::vector<std::string>& pieces, std::size_t first, std::string_view separator);
// Rounds to two decimals, halves toward positive infinity.
double round_hundredths(double value);

enum class TokenKind { approx, pause, start, start_stop };
// The token word the trimmed text begins with, immediately followed by `suffix`.
std::optional<std::string> starts_with_token(std::string_view text, TokenKind kind, std::string_view suffix = "");
bool is_probable_commit_log_line(std::string_view line);
bool is_probable_start_stop_line(std::string_view line);

struct DetectedStamp {
  std::string format;
  std::string date_text;
};
std::optional<DetectedStamp> detect_timestamp(std::string_view text);

// A wall-clock reading with the offset and zone name it was read in.
struct ZonedTime {
  std::int64_t instant = 0;
  std::int64_t offset_seconds = 0;
  std::string zone;
  // The local clock fields.
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct Reading {
  std::int64_t instant = 0;
  std::string report_date;  // empty when the reading failed
  std::optional<ZonedTime> zoned;
};

struct LogComment {
  std::string date_raw;
  std::string line_without_date;
  std::int64_t instant = 0;
  std::string report_date;
  std::optional<ZonedTime> zoned;
  std::optional<DetectedStamp> detected;
  bool is_log_comment = false;
};

inline constexpr std::string_view kInvalidZoneClass = "InvalidDateTimeZoneException";

class TimeLogReader {
 public:
  std::string last_known_date;
  std::string last_known_time_zone;
  std::string last_used_time_zone;
  std::string last_error_message;
  std::string last_error_class;
  std::string last_comment_error;

  // `format` empty: every form is tried.
  Reading interpret(std::string_view text, std::string_view format);
  LogComment parse_log_comment(std::string_view line);

 private:
  Reading read(std::string text, std::string_view format);
  LogComment check_comment(std::string date_raw, std::string rest);
};

// "Y-m-d H:i" (or with seconds) of an instant in UTC.
std::string utc_text(std::int64_t instant, bool with_seconds);
// "Y-m-d" of the UTC day of an instant.
std::string utc_date(std::int64_t instant);
// "Y-m-d H:i" of an instant on the clock of a zone (UTC when the zone is
// unknown).
std::string local_text_in_zone(std::int64_t instant, std::string_view zone);
// ISO 8601 with milliseconds and "Z".
std::string iso_utc(std::int64_t instant);

std::string seconds_to_duration(double seconds);
// Not a number when a piece does not read.
double duration_to_seconds(std::string_view text);
inline double duration_to_minutes(std::string_view text) { return duration_to_seconds(text) / 60; }

}  // namespace qm::time_logs
