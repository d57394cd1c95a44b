// The household set-up's edits of the areas file (Notes/hearthly/areas.md):
// marking an area's section "runs: here", and appending a section for an
// area the file does not have yet.
//
//   std::string text = area_runs_here(areas_text, "Money");
//   std::string more = append_area_section(areas_text, "Your work streams");
#pragma once

#include <string>
#include <string_view>

namespace qm::decisions {

// The text with the section whose heading names `area` (ASCII case ignored)
// set to "runs: here": its runs line replaced, or the line added at the
// section's end. Lines end with a line feed (a carriage return before it is
// dropped).
std::string area_runs_here(std::string_view areas_text, std::string_view area);

// The text (or, when it is blank, the areas file's header) with "## {area}"
// and "runs: here" appended.
std::string append_area_section(std::string_view areas_text, std::string_view area);

}  // namespace qm::decisions
