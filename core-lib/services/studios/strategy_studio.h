// The built-in Strategy studio of a maps vault, and the standing brief that
// opens every studio round's prompt.
//
//   if (ensure_strategy(vault, "2026-03-14")) log::info(..., "Made Strategy ...");
//   prompt += "\n\n" + strategy_brief_intro(vault, "content");
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::services {

// True for the name "strategy", blanks around it ignored.
bool is_strategy_studio(std::string_view name);

// The opening of a studio round's brief: who the round is, where its studio
// lies and how it works; the Strategy studio's own paragraph follows for it.
std::string strategy_brief_intro(const std::filesystem::path& vault, std::string_view studio);

// Makes the Strategy studio (charter, lessons, log, queue/, decisions/ and
// its media folder) in a Lurewell or Tallyfern vault that has a growth map
// and no Strategy charter yet. True only when it made it now; a half-made
// studio (no charter) is made again in full. Never fails to the caller.
bool ensure_strategy(const std::filesystem::path& vault, std::string_view today);

}  // namespace qm::services
