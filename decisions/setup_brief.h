// The first-run screen's fixed texts about the person's business, the
// double-quoted form of a front-matter value, and which card of the setup
// questions folder is the current business setup question.
//
//   auto brief = setup_brief_texts();                 // headline ... placeholder
//   quote_yaml("a \"b\"");                            // "\"a \\\"b\\\"\""
//   auto state = pick_setup_question(cards);           // none, open or answered
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::decisions {

struct SetupBrief {
  std::string headline;
  std::string explainer;
  std::string interruption;
  std::string question;
  std::string answer_hint;
  std::string answer_placeholder;
};

SetupBrief setup_brief_texts();

// Backslashes doubled, then double quotes escaped, inside double quotes;
// line breaks pass through as they are (`yaml_quote` escapes them).
std::string quote_yaml(std::string_view text);

struct SetupCardSummary {
  std::string file_name;
  std::optional<std::string> kind;
  std::optional<std::string> status;
  std::optional<std::string> asked_at;
};

// A card of the business setup question: kind "setup", or the file
// "setup-business.md" or one whose name begins "setup-business-".
bool is_business_setup_card(const SetupCardSummary& card);

struct SetupQuestionNone {
  bool operator==(const SetupQuestionNone&) const = default;
};
struct SetupQuestionOpen {
  std::string file_name;
  std::string asked_at;
  bool operator==(const SetupQuestionOpen&) const = default;
};
struct SetupQuestionAnswered {
  std::string file_name;
  bool operator==(const SetupQuestionAnswered&) const = default;
};
using SetupQuestionState = std::variant<SetupQuestionNone, SetupQuestionOpen, SetupQuestionAnswered>;

SetupQuestionState pick_setup_question(const std::vector<SetupCardSummary>& cards);

}  // namespace qm::decisions
