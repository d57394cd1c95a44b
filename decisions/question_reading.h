// The desktop's reading of a question card's text into a record, and the
// writing of a dismissal into a card's text. No file access: the commands
// that list, answer and dismiss cards read and write the files.
//
//   auto card = parse_question_card(text);   // absent: not a card, skip it
//   std::string next = dismiss_card(text, " not mine ", "2026-05-03T10:15:00+02:00");
//
// Reading rules a caller must know:
// - The front matter is the text after a leading "---" up to the first line
//   feed followed by "---"; a leading byte order mark is skipped.
// - A key is read from the first line that starts with exactly the key, ":"
//   and one blank; indented lines never match.
// - A value in double quotes is unescaped (\" \\ \n \t); any other value is
//   only trimmed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_writer.h"

namespace qm::decisions {

namespace desk {

// Fields in the order the card list is written for the page.
struct QuestionCard {
  std::string slug;  // trimmed only: quotes stay
  std::string question;
  std::string status;
  std::optional<std::string> kind;  // present whenever the key is, also when empty
  std::optional<std::string> period;
  std::optional<std::string> books;
  std::optional<std::string> asked_by;
  std::optional<std::string> asked_at;
  std::optional<std::string> note;  // absent when empty
  std::vector<std::string> suggested_actions;
  std::optional<std::string> answer;  // absent when empty
  std::optional<std::string> review;  // absent when empty
  bool copy = false;
  std::optional<std::string> studio;  // absent when blank
  bool chores = false;
  friend bool operator==(const QuestionCard&, const QuestionCard&) = default;
};

}  // namespace desk

std::optional<desk::QuestionCard> parse_question_card(std::string_view text);

// One front-matter value of a card as parse_question_card reads it (the
// first line of the key, the scalar reading); none when the text has no
// front matter or the key no line. The daemon's index takes a card's status
// through it, so both programs agree on whether a card is open.
std::optional<std::string> question_card_scalar(std::string_view text, std::string_view key);

// The card as the page reads it: one object, keys in field order, an absent
// value as null.
void write_question_card(json::Writer& out, const desk::QuestionCard& card);

// The raw rest of the first line of `lines` that begins with `key`, ":" and
// a blank, before any unquoting.
std::optional<std::string_view> card_field_value(const std::vector<std::string_view>& lines, std::string_view key);

// The card marked dismissed by the person at `now`, with the trimmed reason
// (when not blank) stored and appended as a "## Dismissed (<now>)" section.
// A text without front matter comes back unchanged.
std::string dismiss_card(std::string_view text, std::optional<std::string_view> reason, std::string_view now);

}  // namespace qm::decisions
