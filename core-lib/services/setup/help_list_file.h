// The household edition's help list on disk (Notes/hearthly/what-i-help-
// with.md), and the card the set-up
// raises when its rounds could not finish what the person ticked.
//
//   auto list = read_help_list(vault);                      // none: make it afresh
//   if (auto failed = write_help_list(vault, *list)) log(*failed);
//   raise_not_finished_card(vault, {"Bills", "Week ahead"});
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/help_list.h"

namespace qm::services {

inline constexpr int kSetupRoundLimit = 3;
inline constexpr std::string_view kNotFinishedCard = "setting-up-not-finished";

std::filesystem::path help_list_path(const std::filesystem::path& vault);

// None when the file cannot be read.
std::optional<decisions::HelpList> read_help_list(const std::filesystem::path& vault);
// None on success, else the note writer's error text.
std::optional<std::string> write_help_list(const std::filesystem::path& vault, const decisions::HelpList& list);

// The not-finished card's text, asked at `asked_at` (UTC "%Y-%m-%dT%H:%M:%SZ").
std::string not_finished_card_text(const std::vector<std::string>& labels, std::string_view asked_at);

// Writes the not-finished card into the active identity's questions folder,
// replacing any earlier one; only for the configured vault with an active
// identity (otherwise nothing is written or logged).
void raise_not_finished_card(const std::filesystem::path& vault, const std::vector<std::string>& labels);

}  // namespace qm::services
