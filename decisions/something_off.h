// Cards closed with the built-in "Something's off?" action: the note that
// goes back to the agent's round, with one standing instruction per reason
// the person picked, and the test that an agent's proposed action label is
// that built-in action.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

enum class OffReason : std::uint8_t {
  writing_ai,
  misunderstood,
  not_good_enough,
  wrong_question,
  out_of_date,
  not_relevant,
  broken
};

std::string_view off_reason_word(OffReason reason);
std::string_view off_reason_instruction(OffReason reason);
std::optional<OffReason> parse_off_reason(std::string_view word);
std::vector<OffReason> card_off_reasons(std::string_view card);
std::optional<std::string> something_off_note(std::string_view card, bool lessons_hint);
std::string something_off_message(std::string_view question, const std::vector<OffReason>& reasons,
                                  std::optional<std::string_view> comment, std::optional<std::string_view> quote,
                                  bool lessons_hint);
bool is_something_off_label(std::string_view label);
std::string normalise_action_label(std::string_view text);

}  // namespace qm::decisions
