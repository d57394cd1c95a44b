// What a round's launch reads from the vault besides the prompts: the
// step-back verdict of a growth map, the studio and work-stream openings and
// the weekly-orientation section.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "decisions/maps/step_back.h"
#include "platform/error.h"

namespace qm::rounds {

// The map's step-back verdict for today, from its notes and the vault's
// question cards (Registry/<folder>/questions/*.md).
std::optional<decisions::maps::StepBack> map_round_facts(const std::filesystem::path& vault, std::string_view map,
                                                         std::string_view today);

// The brief of a work-stream round for the stream `name`.
std::string workstream_round_brief(std::string_view name);

// True when the vault holds .claude/skills/weekly-orientation/SKILL.md.
bool has_weekly_orientation_skill(const std::filesystem::path& vault);
// The week-ahead round's section: the orientation board, the cards, the
// family calendar through `calendar_command`, the printout.
std::string weekly_orientation_section(bool has_skill, std::string_view calendar_command);
}  // namespace qm::rounds
