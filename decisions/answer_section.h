// The person's answer written in a card's body: the lines of an "## Answer"
// section (the heading's "## " may repeat; "Answers" counts too) that is the
// body's last section, trimmed. Any later heading ends it, so an answer
// section followed by another section gives nothing.
//
//   answer_section("# Question\n\nWhat?\n\n## Answer\nyes\n")   // "yes"
#pragma once

#include <string>
#include <string_view>

namespace qm::decisions {

std::string answer_section(std::string_view body);

}  // namespace qm::decisions
