// The person's answers to question cards, read back as decisions: review
// answers about a folder of films, and the answer of one named card.
// Only reads; a card that cannot be read or is not validly answered is
// passed over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/services/areas/stream_rounds.h"
#include "core/models/life_replies.h"

namespace qm::life {

// An answered review card about the films of a folder.
struct ReviewAnswer {
  std::string answered_at;
  std::string answer;
};

// The answered review cards whose `review` lies in `films_folder`, by the
// time of their answer.
std::vector<ReviewAnswer> review_answers(const std::filesystem::path& vault_root,
                                         const std::filesystem::path& films_folder);

// The text under the last "## Answer" heading of a card's body, trimmed.
std::string answer_section_text(std::string_view body);

// The person's answer to the card named `slug`.
std::optional<std::string> read_answered_card(const std::vector<services::CardText>& cards, std::string_view slug);

}  // namespace qm::life
