// Plain text from a captured terminal pane: colour codes vanish, cursor
// moves that start a new line become line feeds, and moves to the right
// become spaces, so words the terminal placed apart stay apart.
#pragma once

#include <string>
#include <string_view>

namespace qm::decisions {

std::string strip_ansi(std::string_view text);

// The first line of a follow-up problem report.
std::string follow_up_heading(std::string_view report);

}  // namespace qm::decisions
