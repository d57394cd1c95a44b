// The Markdown note of one importer source's day of breadcrumbs: a front
// matter naming the source and the day, then one line per entry in time
// order, shown at the entry's own local time.
//
//   ---
//   type: breadcrumbs
//   source: garmin
//   label: Watch
//   date: 2024-05-01
//   identity: alice
//   source_id: garmin-1
//   ---
//
//   - 00:30 (+0100) [2.0h] Morning run
//
// Values are written plain where YAML reads them back as the same text, and
// quoted where it would not ("yes", "12", "a: b", a leading "#"), so reading
// the note gives back exactly the texts written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/config_sources.h"

namespace qm::models {

// One breadcrumb of a day, as the importers hand it over.
struct BreadcrumbDayEntry {
  std::string text;
  std::string utc_offset;      // "+0100", "-0130": sign, two hour and two minute digits
  std::int64_t timestamp = 0;  // seconds since 1970
  double hours = 0;            // 0 when the entry has no duration
};

// Seconds east of UTC of an offset text: 0 when shorter than five bytes;
// otherwise bytes 2-3 are hours and 4-5 minutes (each 0 when not a number),
// negative when the text starts with "-".
std::int64_t breadcrumb_offset_seconds(std::string_view utc_offset);

// The note's text; `tail`, when given, is appended as it is. Cannot fail.
std::string write_identity_block(const std::vector<BreadcrumbDayEntry>& entries, const BreadcrumbSource& source,
                                 std::string_view source_text, std::string_view date,
                                 const std::optional<std::string>& tail);

}  // namespace qm::models
