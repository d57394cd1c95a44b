// The body of the time-log parser: the lines of one log (the whole note, or
// one session of it) read into time-marked rows, written out as normalised
// time-marked text, read back into entries, and split into sessions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/time_logs/time_log_clock.h"
#include "core-lib/services/time_logs/time_log_records.h"

namespace qm::time_logs {

struct LogFrontMatter {
  std::optional<std::string> client;
  std::optional<std::string> project;
  std::optional<std::string> default_category;
};

struct Row {
  std::size_t source_line = 0;
  std::size_t line_index = 0;  // in the pre-processed lines
  std::string line;
  std::string line_with_comment;
  std::string date_raw;
  std::int64_t instant = 0;
  std::string report_date;
  std::string utc;
  std::optional<std::int64_t> duration;
  std::optional<std::int64_t> accumulated_pause;
  bool faked = false;
  bool highlighted = false;
  std::string last_known_time_zone;
  bool clamped = false;
  std::int64_t instant_before_clamp = 0;
  std::string clamped_to;
};

struct LogSpan {
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> last;
  std::optional<std::string> name;
  std::optional<std::int64_t> lead_seconds;
};

struct ProcessedLog;

struct Session {
  std::size_t number = 0;
  Row start;
  std::string tz_first;
  std::vector<TimeLogEntry> entries;  // without gmt_timestamp and session_meta
  LogSpan span;
};

struct ProcessedLog {
  std::vector<Row> rows;
  std::vector<TimeLogEntry> report;
  double total_hours = 0;
  std::vector<Session> sessions;
  std::vector<ParseError> errors;
  LogSpan span;
  std::string pre_processed;
  std::string time_marked;
};

// The processed log; `failure` holds the message of a failure that is not a
// processing error (the parse then reports it alone).
struct ProcessOutcome {
  std::unique_ptr<ProcessedLog> log;
  std::optional<std::string> failure;
};

ProcessOutcome process_time_log(std::string_view raw, std::string_view tz_first,
                                const std::optional<LogFrontMatter>& inherited);

}  // namespace qm::time_logs
