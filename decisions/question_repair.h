// Repair of `ask_question` arguments that an agent ran together: when the
// agent closed `context` with the wrong tag, the rest of its call (as
// `<parameter name="...">` blocks) ends up inside the `context` text. The
// repair cuts those blocks off, gives a swallowed `note` or
// `suggested_actions` back when the call left that argument empty, and hands
// every other block to the caller.
//
//   auto fixed = repair_question_params(context, note, !actions.empty());
//   if (!fixed.repaired.empty()) log(join(fixed.repaired, ", "));
//
// Pure text functions; they never fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/question_card.h"

namespace qm::decisions {

struct QuestionRepair {
  std::vector<std::string> repaired;
  std::vector<std::pair<std::string, std::string>> swallowed;
  std::optional<std::string> context;
  std::optional<std::string> note;
  std::optional<std::string> suggested_actions_text;
};

struct ParameterLeftovers {
  std::string head;
  std::vector<std::pair<std::string, std::string>> blocks;
};

// The text trimmed, without closing tags at its end ("... </parameter>").
std::string strip_closing_tags(std::string_view text);

// The text before the first block, and the blocks; none without a block.
std::optional<ParameterLeftovers> split_parameter_leftovers(std::string_view text);

QuestionRepair repair_question_params(const std::optional<std::string>& context, const std::optional<std::string>& note,
                                      bool has_suggested_actions);

// A JSON array of {label, answer?} objects; none for anything else.
std::optional<std::vector<SuggestedAction>> parse_suggested_actions_text(std::string_view text);

}  // namespace qm::decisions
