// The first screen's answer: what the person ticked of the help list and
// the words they added, as one text for the agent, and the label of the
// button that sends it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::desktop {

enum class AnswerKind { none, said, wrote, recording };

// "said", "wrote" or "recording", exactly; none for anything else.
AnswerKind answer_kind(std::string_view word);

// The ticked items' labels (in the help list's order: household, business,
// team) and the trimmed words, in blocks separated by a blank line.
std::string first_screen_answer_text(const std::vector<std::string>& ticked, std::string_view words);

std::string submit_label(std::uint64_t ticked, AnswerKind kind);

}  // namespace qm::desktop
