// Linking a recording to the setup question card it answers: the card's front
// matter gets the recording's note as its answer clip, by its path relative
// to the Registry folder with "/" separators; the transcription later writes
// the recording's words into the card.
//
//   auto linked = link_setup_answer(vault / "Registry/me/questions/q1.md", note);
//   if (!linked) ... "not a question card: <path>", "the recording <path> is
//                    not in <folder>", "<path> is a symbolic link; ...",
//                    "reading <path>", "the card has no frontmatter",
//                    "writing <path>"
//
// Rules: the card is whatever the caller names, so both paths are resolved
// before they are checked (the recording's links followed, and the card's
// folders; a card that is itself a link is refused): the card must lie at
// <...>/Registry/<folder>/questions/<name>.md and the recording under that
// same Registry folder, the one nearest above the recording. The card is
// read, changed and replaced under the lock of its folder, as every card
// writer does (decisions/card_file.h). Blocking.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/error.h"

namespace qm::vault {

// The card's largest size read.
inline constexpr std::uintmax_t kSetupCardMaxBytes = 4u << 20;

Result<void> link_setup_answer(const std::filesystem::path& card, const std::filesystem::path& recording);

}  // namespace qm::vault
