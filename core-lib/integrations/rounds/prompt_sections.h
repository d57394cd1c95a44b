// The sections every round prompt carries: the story-only paragraph, the
// app's tools with the question attribution, and the closing lines.
//
//   prompt += round_attribution_section("monthly") + "\n\n" + std::string(kClosingLines);
#pragma once

#include <string>
#include <string_view>

namespace qm::rounds {

extern const std::string_view kStoryOnlyParagraph;
// The two lines every dreamer prompt ends with.
extern const std::string_view kClosingLines;

std::string app_tools_prompt_section();
// The tools section, a blank line and the question-attribution section for
// `dreamer:<word>`.
std::string round_attribution_section(std::string_view word);
// Every "{STORY_ONLY}" replaced by the story-only paragraph.
std::string apply_story_only(std::string_view text);

}  // namespace qm::rounds
