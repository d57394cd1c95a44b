#include "core-lib/services/granting_cards.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::services {
namespace {

// A card's claim is read the same however its front matter writes the
// fields: quoted, unquoted, or not at all; a card claiming nothing with no
// record of its name stands as plain.
TEST(GrantingCards, AClaimIsSeenInEveryWritingOfItsFieldsAndAPlainCardStandsAsPlain) {
  const auto card = [](std::string fields) { return "---\nslug: c1\nstatus: open\n" + fields + "---\n\nBody\n"; };
  struct Case {
    std::string fields;
    std::string_view kind;
  } cases[] = {
      {"kind: consent\naccept_answer: yes\n", kConsentCard},
      {"kind: \"consent\"\n", kConsentCard},
      {"kind: 'consent'\n", kConsentCard},
      {"kind: consenting\n", kPlainCard},
      {"question: Give consent?\n", kPlainCard},
      {"round_permission: Bash(git status)\n", kRoundPermissionCard},
      {"leaving_send: 'a.pdf'\nleaving_sha256: ab\n", kLeavingCard},
      {"kind: judgment\n", kPlainCard},
      {"kind: payment\ncontext: Water, 40 EUR\n", kPaymentCard},
      {"kind: judgment\nquestion: \"Pay the water bill?\"\n", kPaymentCard},
  };
  const auto no_record = [](std::string_view) -> std::optional<GrantingCard> { return std::nullopt; };
  for (const Case& c : cases) {
    const std::string text = card(c.fields);
    EXPECT_EQ(shown_card_of(text).kind, c.kind) << c.fields;
    const CardStandingOf standing = card_standing_among(no_record, "/v/Notes/questions/c1.md", text);
    EXPECT_EQ(standing.standing, c.kind == kPlainCard ? CardStanding::plain : CardStanding::impostor) << c.fields;
  }
}

}  // namespace
}  // namespace qm::services
