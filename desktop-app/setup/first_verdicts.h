// The small decisions the first screens ask for again and again: an age in
// a number and a unit, what to say while a spoken clip is read back, whether
// the voice model's download has stopped, the close notice, the period a
// books screen opens on and the next year of a year strip. Each depends only
// on its inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/period_close_records.h"

namespace qm::desktop {

struct RelativeAge {
  std::int64_t n = 0;
  std::string_view unit;  // "second" ... "year"
};
// Months and years are the Gregorian calendar's averages.
RelativeAge relative_age_of(std::int64_t secs);

struct ClipWait {
  std::string_view action;          // "show", "keep" or "stop"
  std::optional<std::string> line;  // none with "show"
};
ClipWait clip_wait_of(std::string_view status, std::uint64_t elapsed_secs, bool transcript_present);

// The line about a stopped download, or none while it moves (the last four
// samples equal and not 0).
std::optional<std::string> voice_model_stall_line(const std::vector<std::uint64_t>& samples);

// The year after `current` in `years`.
std::optional<std::int64_t> year_next_of(const std::vector<std::int64_t>& years, std::optional<std::int64_t> current);

}  // namespace qm::desktop
