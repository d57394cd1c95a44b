// The monthly round's prompt: its shape follows the period the person chose
// (a month, a year, a piece of their life, the chapters of their life) or,
// with none, the month that has just ended.
//
//   build_life_story_prompt(now, vault, "2026-03-02", std::nullopt);  // writes 2026-02
//   build_life_story_prompt(now, vault, "2026-03-02", "2024");        // the year 2024
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::rounds {

std::string build_life_story_prompt(std::string_view now, std::string_view vault, std::string_view today,
                                    const std::optional<std::string>& period);

}  // namespace qm::rounds
