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
// - A YAML comment after a value is no part of it ("open # note" is
//   "open"); then a value in double quotes is unescaped (\" \\ \n \t), any
//   other value only trimmed.
// - The status is the status line's text; a card that names none in text
//   (no "status: " line, a null, a number) is open, as the index reads it.
#pragma once

#include <array>
#include <cstddef>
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

// The text parse_question_card reads a card's keys from: after the opening
// "---" up to the first line feed followed by "---"; none when the text is
// no card.
std::optional<std::string_view> question_card_block(std::string_view text);

// parse_question_card a line at a time, for a reader that takes more than
// one reading of a card in one walk over its front matter: each line of
// question_card_block in turn (split at "\n"), then the card they make.
// The values are views into the lines, which must outlive it.
class QuestionCardLines {
 public:
  static constexpr std::size_t kKeys = 16;
  // The keys a card is read from: a line "key: value" is the key's when the
  // key is the text before its first colon (no key holds one).
  static constexpr std::array<std::string_view, kKeys> kKeyNames = {
      "slug",   "question",          "status", "kind", "period", "books",  "asked_by",   "asked_at", "note",
      "answer", "suggested_actions", "review", "copy", "studio", "chores", "entity_type"};
  void line(std::string_view line);
  // The rest of a line of kKeyNames[key] after its ": ", for a reader that
  // found the line's key itself: line() takes the same, the first winning.
  void take(std::size_t key, std::string_view value) {
    if (values_[key]) return;
    values_[key] = value;
    --left_;
  }
  std::optional<desk::QuestionCard> card() const;
  // Whether the lines name the card a question (names_question_type).
  bool names_question() const;

 private:
  std::array<std::optional<std::string_view>, kKeys> values_{};
  std::size_t left_ = kKeys;
};

// One front-matter value of a card as parse_question_card reads it (the
// first line of the key, the scalar reading); none when the text has no
// front matter or the key no line. The daemon's index takes a card's status
// through it, so both programs agree on whether a card is open.
std::optional<std::string> question_card_scalar(std::string_view text, std::string_view key);

// Whether the text is a question card whose status is exactly "open", as
// the window lists it: what every program that decides on an open card asks.
bool question_card_is_open(std::string_view text);

// Whether the text is a question card that names itself one
// (`entity_type: question`, read as the card's other values are) and is
// open: what every list and count of the questions waiting takes, the
// index's among them. A card that names another type, or none, is no
// question to any of them.
bool question_card_is_listed_open(std::string_view text);

// Whether the value of a card's `entity_type` line (its raw rest, or none)
// names a question as question_card_is_listed_open takes it: a text,
// exactly "question".
bool names_question_type(std::optional<std::string_view> raw);
// The same of a card's text; false when the text has no front matter.
bool question_card_names_question(std::string_view text);

// What kind of value a card's key holds, read from the same line
// question_card_scalar reads (a bare "key:" line, which that reader passes
// over, reads as null): absent (no line), null ("key:", "key: ~"), not a
// text (a number, a boolean, a list), or a text (quoted, or a plain word;
// an empty quoted text too). `text` is the scalar reading, for a text.
// The window counts only a text; the index counts absent, null and
// non-text values as absent and gives them its own default.
enum class CardValueKind { absent, null, not_text, text };
struct CardValue {
  CardValueKind kind = CardValueKind::absent;
  std::string text;
};
std::optional<CardValue> question_card_value(std::string_view text, std::string_view key);

// A question card's status as the index stores it: the card's text, "open"
// when the card says none (absent, null or not a text); none when the text
// is no card. The same as parse_question_card's status.
std::optional<std::string> indexed_question_status(std::string_view text);

// The status of a card's front matter read so, whether or not it names a
// slug; none when the text has no front matter.
std::optional<std::string> question_card_status(std::string_view text);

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
