// The setup question card of the first run and the files around it: finding
// the current setup card of the owner's questions folder, writing the open card (exclusively: it never
// lands on a card that is already there) and the answered card, and the
// first-run marker files.
//
//   auto state = read_setup_question(questions_folder);   // none, open, answered
//   auto stamp = ask_setup_question_in(vault);             // the card's asked_at
//   auto done = answer_setup_question_in(vault, " Pipedrive ");
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "decisions/setup_brief.h"
#include "desktop-app/daemon_link/setup_card_reader.h"
#include "platform/error.h"

namespace qm::desktop {

// The owner's questions folder (Registry/me/questions), whichever identity
// is active, and the card the setup question lives in: the one found, else
// setup-business.md there.
std::filesystem::path setup_card_folder(const std::filesystem::path& vault);
std::filesystem::path setup_card_path(const std::filesystem::path& vault);

// The open card's text, and the answered card's.
std::string open_setup_card_text(std::string_view question, std::string_view note, std::string_view stamp);
std::string answered_setup_card_text(std::string_view question, std::string_view asked_at, std::string_view now,
                                     std::string_view answer);

// The business brief's question and its note (body on one line, then its
// example answer).
std::string setup_question_text();
std::string setup_question_note();

inline constexpr std::string_view kAnsweredCardRefusal =
    "there is already an answered setup card in this vault. Rewriting it would destroy the answer, so nothing was "
    "written. If you meant to ask again, remove the card first.";

// Writes the open setup card unless one is there; the stamp of the card
// that holds the question.
qm::Result<std::string> ask_setup_question_in(const std::filesystem::path& vault);
// Writes the answered card over the setup card, keeping its asked_at, under
// the card's lock. A card answered by anyone but the window (the person's
// channel, a recording, an agent) keeps its answer: refused with
// services::kCardAnswered. The window's own earlier answer is rewritten.
qm::Result<void> answer_setup_question_in(const std::filesystem::path& vault, std::string_view text);

// "Yes, that's mine": the person's receipt of the setup card's standing
// answer (services::confirm_setup_answer), the card left as it is; refused
// in another account's vault, or where the card holds no answer to confirm.
qm::Result<void> confirm_setup_answer_in(const std::filesystem::path& vault);

// Existing text and a new transcript, joined by a blank line.
std::string merged_answer(std::string_view existing, std::string_view transcript);

// Writes the empty marker <local folder>/first-run-sent/<moment>; failures
// are ignored.
void write_first_run_marker(std::string_view moment);
// Whether the question about the person's first answer still waits to be
// closed: no marker "question_closed" yet. False where no local folder
// exists, as a close could never be recorded there.
bool first_answer_question_waits();

}  // namespace qm::desktop
