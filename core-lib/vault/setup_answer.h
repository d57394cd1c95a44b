// Linking a recording to the setup question card it answers: the card's front
// matter gets the recording's note as its answer clip, by its path relative
// to the Registry folder with "/" separators; the transcription later writes
// the recording's words into the card.
//
//   auto linked = link_setup_answer(vault / "Registry/me/questions/q1.md", note);
//   apply_recording_to_setup_cards(registry, note, transcript);   // when it is transcribed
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
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace qm::vault {

// The card's largest size read.
inline constexpr std::uintmax_t kSetupCardMaxBytes = 4u << 20;

Result<void> link_setup_answer(const std::filesystem::path& card, const std::filesystem::path& recording);

// The path of `path` below `base`, its parts joined by "/" (both resolved
// first, as linking resolves them); none when it is not below `base`.
std::optional<std::string> registry_relative_path(const std::filesystem::path& path, const std::filesystem::path& base);

// Every readable (UTF-8) card of Registry/<folder>/questions/*.md, in
// listing order: its path and text.
std::vector<std::pair<std::filesystem::path, std::string>> read_registry_question_cards(
    const std::filesystem::path& registry);

// A setup card waiting on a recording: its file, its text and its clip.
struct WaitingSetupCard {
  std::filesystem::path path;
  std::string text;
  std::string clip;
};

// Every card of Registry/<folder>/questions/*.md with an answer clip, in
// listing order; what cannot be read is skipped.
std::vector<WaitingSetupCard> list_waiting_setup_cards(const std::filesystem::path& registry);

// A card answered with a recording's words: its file and the text written.
struct AnsweredSetupCard {
  std::filesystem::path path;
  std::string text;
};

// Called under a card's lock with the text an answer is about to write
// into it; a failure leaves the card as it was (waiting on its recording).
using BeforeSetupAnswer = std::function<Result<void>(const std::filesystem::path& card, std::string_view text)>;

// A recording's transcription has ended: every card waiting on `note` is
// answered with the words, or unlinked when there are none (only white
// space). Each card is changed under its lock, `before_answer` (when given)
// told of each answer first; problems are logged. Gives the cards answered,
// as they were written.
std::vector<AnsweredSetupCard> apply_recording_to_setup_cards(const std::filesystem::path& registry,
                                                              const std::filesystem::path& note,
                                                              const std::optional<std::string>& words,
                                                              const BeforeSetupAnswer& before_answer = {});

// At the start of the transcription scheduler: cards whose recording was
// transcribed while no one was waiting are answered now; a recording that is
// gone is reported and its card keeps waiting.
void resolve_answer_clips(const std::filesystem::path& registry);

}  // namespace qm::vault
