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

#include "codec/json_value.h"
#include "core-lib/services/time_logs/time_log_records.h"
#include "platform/error.h"

namespace qm::time_logs {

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
