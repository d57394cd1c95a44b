#include "decisions/open_card_match.h"

#include "base/text.h"
#include "base/unicode.h"

namespace qm::decisions {

std::optional<MatchedCard> find_matching_open_card(std::string_view question, std::string_view note,
                                                   const std::vector<OpenCard>& cards) {
  const std::string text = base::unicode_lower(std::string(question) + "\n" + std::string(note));
  for (const OpenCard& card : cards) {
    if (card.status != "open") continue;
    bool match = !card.slug.empty() && text.find(base::unicode_lower(card.slug)) != std::string::npos;
    if (!match) {
      // A question's opening words name it well enough once there are 24
      // characters of them; shorter ones would match too much.
      const std::string_view asked = base::trim(card.question);
      if (base::utf8_length(asked) >= 24) {
        const std::string head = base::unicode_lower(base::utf8_prefix(asked, 24));
        match = text.find(head) != std::string::npos;
      }
    }
    if (match) return MatchedCard{card.slug, card.question};
  }
  return std::nullopt;
}

}  // namespace qm::decisions
