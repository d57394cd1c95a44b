#include "decisions/open_card_match.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(OpenCardMatch, SlugOrOpeningWordsOfAnOpenCard) {
  const std::vector<OpenCard> cards = {
      {"q-rent", "Short question?", "answered"},
      {"q-tax", "Short one?", "Open"},
      {"", "  Which bank holds the joint account for rent?", "open"},
      {"q-rent", "Rent?", "open"},
  };
  // The slug in capitals matches the open card, not the answered one before it.
  EXPECT_EQ(find_matching_open_card("About Q-RENT again", "", cards), (MatchedCard{"q-rent", "Rent?"}));
  // "Open" with a capital is not open.
  EXPECT_EQ(find_matching_open_card("see q-tax", "", cards), std::nullopt);
  // The first 24 characters of a long enough question, found in the note.
  EXPECT_EQ(find_matching_open_card("New", "we asked: WHICH BANK HOLDS THE JOINT, right?", cards),
            (MatchedCard{"", "  Which bank holds the joint account for rent?"}));
  // A question under 24 characters matches only by slug.
  EXPECT_EQ(find_matching_open_card("Short one? again", "", {{"", "Short one?", "open"}}), std::nullopt);
  EXPECT_EQ(
      find_matching_open_card("Äpfel und Birnen, welche Sorte", "", {{"", "ÄPFEL UND BIRNEN, WELCHE SORTE?", "open"}}),
      (MatchedCard{"", "ÄPFEL UND BIRNEN, WELCHE SORTE?"}));
}

}  // namespace
}  // namespace qm::decisions
