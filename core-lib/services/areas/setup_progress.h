// The Hearthly help list ("What I help with", Notes/hearthly/what-i-help-with.md)
// read from the vault, and the one-line progress of setting up what the
// person ticked on it.
//
//   if (auto line = setup_progress_line(vault, edition)) show(*line);
//   // "Setting up what you ticked: 2 of 3 ready. The rest follow by themselves."
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core-lib/utils/edition.h"
#include "decisions/help_list.h"

namespace qm::services {

std::filesystem::path help_list_path(const std::filesystem::path& vault);

// None when the file cannot be read as text.
std::optional<decisions::HelpList> read_help_list(const std::filesystem::path& vault);

// A ticked item is ready when a workstream serves it, its wake-up is booked
// or not needed, and its first question is asked (a card names the
// workstream or a job waits in its queue). None when nothing is ticked or
// everything is ready.
std::optional<std::string> setup_progress_line(const std::filesystem::path& vault, utils::Edition edition);

}  // namespace qm::services
