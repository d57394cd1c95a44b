// The two question cards that keep the person and the rounds in step about
// their work streams: the "work-streams" card that asks once what they are
// working on, and the keep-working card of one stream that names its next
// step. Pure texts; the streams pass decides when they are written.
//
//   std::string slug = keep_working_slug("rovu", "202503041230");   // "keep-working-rovu-202503041230"
//   auto steps = maps::open_checklist_items(next_steps_text);
//   std::string card = keep_working_card("rovu", "Rovu", steps.empty() ? std::nullopt
//                                        : std::optional(steps[0]), utc_stamp, "202503041230");
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::decisions {

inline constexpr std::string_view kWorkStreamsCardSlug = "work-streams";
inline constexpr std::string_view kStreamsMakingWorkstream = "biz-streams";

std::string work_streams_card(std::string_view asked_at);

std::string keep_working_slug(std::string_view stream, std::string_view stamp);
bool is_keep_working_slug(std::string_view slug, std::string_view stream);

// "Keep working on {title}?" with the title trimmed and every trailing '?'
// and '.' dropped.
std::string keep_working_question(std::string_view title);
std::string keep_working_note(const std::optional<std::string>& next_step);

std::string keep_working_card(std::string_view stream, std::string_view title,
                              const std::optional<std::string>& next_step, std::string_view asked_at,
                              std::string_view stamp);

// The front-matter `paused`, trimmed, is "true" in any letter case.
bool workstream_is_paused(std::string_view text);

}  // namespace qm::decisions
