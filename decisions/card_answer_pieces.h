// Small decisions around question cards and their answers: the note that
// lists what was attached to an answer, the buttons of a card's suggested
// actions, and a few one-line texts the life-archive screens and the books
// screen's log share. The check of a file before it is attached is
// `attachment_problem` (decisions/answer_attachment.h).
//
//   attachments_note("Here are the papers", {"bank.pdf"}, locale);
//       // "Here are the papers\n\nAttached:\n- bank.pdf"
//   suggested_actions_of("[Yes, send it => yes | Not now]");
//       // ("Yes, send it", "yes"), ("Not now", "Not now")
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/text_tables.h"

namespace qm::decisions {

namespace desk {

// One button of a card as the desktop shows it: what it says and what
// pressing it answers.
struct SuggestedAction {
  std::string label;
  std::string answer;
  friend bool operator==(const SuggestedAction&, const SuggestedAction&) = default;
};

}  // namespace desk

// The answer text trimmed, followed by an "Attached:" list of the names the
// text does not already mention.
std::string attachments_note(std::string_view answer, const std::vector<std::string>& names, const TextLocale& locale);

// The buttons of a `suggested_actions` front-matter value, at most three,
// each label once.
std::vector<desk::SuggestedAction> suggested_actions_of(std::string_view value);

// The first character in its full upper-case form, the rest lower-cased.
std::string capitalize_first(std::string_view text);

// The transcription progress row of the life-archive screen.
struct ProgressRow {
  std::string status;
  std::uint64_t age_seconds = 0;  // whole seconds since its last progress
};

// A row still being worked on: "processing", with progress in the last five
// minutes.
bool is_live_progress(const ProgressRow& row);

struct NavItem {
  std::string target;
  std::string title;
  friend bool operator==(const NavItem&, const NavItem&) = default;
};

std::vector<NavItem> shell_nav_items();
std::string default_nav_target();

enum class BooksVerdict : std::uint8_t { NotEstablished, NoBooksYet, BrandNew, HasWork };

std::string_view books_verdict_name(BooksVerdict verdict);

}  // namespace qm::decisions
