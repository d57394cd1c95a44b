// The notes about time logs that live beside the data files (one line of a
// log, "type: time-data", or the summary of a log, "type: time-log-summary"):
// what their front matter says, as the fields of the "time-logs-updated"
// event the screens receive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::time_logs {

struct TimeLogNoteFields {
  std::optional<std::string> file_type;
  std::optional<std::string> date;
  std::optional<std::uint32_t> hour;
  std::optional<std::string> client;
  std::optional<std::string> project;
  std::optional<std::string> category;
  std::optional<double> tracked_mins;
  std::optional<double> reported_mins;
};

// The text between the opening "---" (after leading white space) and the
// next "---" anywhere, trimmed; none without both markers.
std::optional<std::string> extract_time_log_frontmatter(std::string_view text);

// The fields of a note; fails only for an unreadable file or a note without
// front matter ("No frontmatter found"). Front matter of another kind, or
// not readable, gives all fields absent.
Result<TimeLogNoteFields> read_time_log_note(const std::filesystem::path& note);
TimeLogNoteFields time_log_note_fields(std::string_view frontmatter);

// The "time-logs-updated" payload: `path` and the eight fields, absent ones null.
json::Value time_logs_updated_payload(std::string_view path, const TimeLogNoteFields& fields);

}  // namespace qm::time_logs
