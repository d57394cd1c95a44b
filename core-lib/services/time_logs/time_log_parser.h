// The time-log parser: the text of a time-log note (front matter included)
// and a time zone in, the note's time entries, totals and problems out.
//
//   Result<TimeLogParser> parser = TimeLogParser::create();
//   Result<TimeLogParseResult> r = parser->parse_time_log(text, "UTC");
//   std::string json = to_json(*r);   // the result's JSON text
//
// A parse never fails on what the note says: problems come back in `errors`
// with the status "Warnings" (entries were still found) or "Failed". A parser
// is used by one thread at a time; it keeps nothing between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/codec/json_value.h"
#include "platform/error.h"

namespace qm::time_logs {

struct SessionMeta {
  std::string session_ref;
  std::string tz_first;
  friend bool operator==(const SessionMeta&, const SessionMeta&) = default;
};

struct TimeLogEntry {
  std::string gmt_timestamp;
  SessionMeta session_meta;
  std::string category;
  std::optional<std::string> client;
  std::optional<std::string> project;
  std::string date;
  std::string date_raw;
  double hours = 0;
  double hours_rounded = 0;
  std::string line_without_date;
  std::string text;
  std::int64_t ts = 0;
  std::string tz;
  friend bool operator==(const TimeLogEntry&, const TimeLogEntry&) = default;
};

struct ParseMetadata {
  double total_hours = 0;
  std::uint32_t session_count = 0;
  std::uint32_t processed_lines = 0;
  std::optional<std::string> oldest_timestamp;
  std::optional<std::string> most_recent_timestamp;
  std::optional<double> lead_time_hours;
  std::optional<std::string> name;
};

struct ParseError {
  std::string ref;
  std::string message;
  std::optional<json::Value> data;
};

struct TimeLogParseResult {
  bool success = false;
  std::vector<TimeLogEntry> entries;
  ParseMetadata metadata;
  std::vector<ParseError> errors;
  std::uint32_t error_count = 0;
  std::string status = "Failed";
};

class TimeLogParser {
 public:
  static Result<TimeLogParser> create();
  Result<TimeLogParseResult> parse_time_log(std::string_view content, std::string_view time_zone);
};

// The compact JSON text of a result, keys in the record's order, absent
// optional fields left out.
std::string to_json(const TimeLogParseResult& result);
// One entry as a JSON object (its keys in ascending byte order, `client` and
// `project` null when absent), as data files hold it.
json::Value entry_value(const TimeLogEntry& entry);

}  // namespace qm::time_logs
