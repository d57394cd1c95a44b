// What a problem report carries, in plain words: one line per member of the
// report object the daemon would send ("What you typed", "A recent slice of
// the app's log", ...), each with its size ("12 characters", "about 3
// thousand characters", "4 entries", "7 settings"), for the sheet's "What
// will be sent" list.
//
//   for (const ReportLine& line : report_contents(preview)) show(line.what, line.detail);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/json_value.h"

namespace qm::decisions {

struct ReportLine {
  std::string what;
  std::optional<std::string> detail;
  friend bool operator==(const ReportLine&, const ReportLine&) = default;
};

// The lines of the members of `value` in byte order of their names; the
// members of `metadata` stand in its place; none when it is no object.
std::vector<ReportLine> report_field_items(const json::Value& value);

// The field items, the version line after them when there are any, each
// `what` once (the first stays).
std::vector<ReportLine> report_contents(const json::Value& report);

}  // namespace qm::decisions
