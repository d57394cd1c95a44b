// A new question card as the question queue reads it: the front matter in
// its fixed key order, then "# Question" and the question.
//
//   QuestionCard c{.slug = "round-permission-0123456789", .question = "Allow it?",
//                  .status = "open", .asked_by = "app", .asked_at = now, .urgency = "low"};
//   c.kind = "judgment";
//   std::string text = render_question_markdown(c);
//
// `question`, `suggested_actions`, `answer`, `context` and `note` are written
// quoted; every other value as given, unless it holds a line break or ": "
// (or would otherwise not read back as itself): then it is quoted too, so no
// value can add or replace a key such as `answered_by`. Optional fields are written only when present (an empty text too).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::decisions {

struct QuestionCard {
  std::string slug;
  std::string question;
  std::string status;
  std::string asked_by;
  std::string asked_at;
  std::optional<std::string> answered_by;
  std::optional<std::string> answered_at;
  std::optional<std::string> answer;
  std::string urgency;
  std::optional<std::string> context;
  std::optional<std::string> note;
  std::vector<std::string> related_entities;
  std::vector<std::string> related_assets;
  std::optional<std::string> period;
  std::optional<std::string> kind;
  std::optional<std::string> books;
  std::optional<std::string> suggested_actions;
};

std::string render_question_markdown(const QuestionCard& card);

// A value as the question writers quote it: always double-quoted, with
// backslash, quote, line feed and tab escaped, carriage returns dropped, and
// the characters YAML may not carry written as escapes (as `yaml_quote`).
std::string question_value(std::string_view value);

// A value as the question writers write it bare (`asked_by`, `answered_by`,
// `books`...): as given where a YAML reader reads it back as that text, else
// quoted with `question_value`.
std::string question_plain_value(std::string_view value);

// One press answer of a card: its label, and the answer it submits when
// that differs from the label.
struct SuggestedAction {
  std::string label;
  std::optional<std::string> answer;
};

// The on-disk text of `suggested_actions` ("Allow | Not now | Never"), or why
// the actions cannot stand on a card.
Result<std::string> validate_suggested_actions(const std::vector<SuggestedAction>& actions);

}  // namespace qm::decisions
