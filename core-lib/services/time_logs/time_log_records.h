// The records a time-log parse answers with: the entries with their session,
// the totals, and the problems met. The parser (time_log_parser.h) and its
// body (time_log_processor.h) share them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/json_value.h"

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

}  // namespace qm::time_logs
