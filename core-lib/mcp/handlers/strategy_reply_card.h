// The reply card the app files for Strategy when Strategy's talk ended
// without one, so that the person still gets an answer on Strategy's row.
//
//   auto slug = write_strategy_reply_card(vault, questions, "Decided to hold the price until June.");
//   // "q-20260304-decided-to-hold-the-price-until"; the card offers "Got it | Tell me more"
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::mcp::handlers {

// Writes the card (the message as its question, cut to 100 characters with
// the whole message in its note when longer) as a new file of the questions
// folder and records it as Strategy's last reply. The card's slug, or the
// operating system's text when the folder or the card cannot be written
// (nothing is recorded then).
Result<std::string> write_strategy_reply_card(const std::filesystem::path& vault,
                                              const std::filesystem::path& questions, std::string_view message);

}  // namespace qm::mcp::handlers
