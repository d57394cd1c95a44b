// Before a round files a question card, the question and its note are
// compared with the cards already open in the folder, so a question an open
// card already asks is not asked twice.
//
//   auto same = find_matching_open_card(question, note, cards);  // slug and question of the card
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

struct OpenCard {
  std::string slug;  // the front-matter slug, else the file name without extension
  std::string question;
  std::string status;  // "open" when the card has none
};

struct MatchedCard {
  std::string slug;
  std::string question;
  bool operator==(const MatchedCard&) const = default;
};

// The first open card whose slug, or whose question's first 24 characters,
// the new question and note mention (case ignored).
std::optional<MatchedCard> find_matching_open_card(std::string_view question, std::string_view note,
                                                   const std::vector<OpenCard>& cards);

}  // namespace qm::decisions
