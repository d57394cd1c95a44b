#include "core-lib/services/setup/setup_set_cards.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/services/testing/persons_receipt.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;
using base::Edition;
using decisions::HelpListKind;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(SetupSetCards, AHouseholdSetGetsItsListCard) {
  qm::testing::TempDir tmp;
  const fs::path questions = tmp / "Registry" / "alice" / "questions";
  auto made = write_setup_set_card(tmp.path(), Edition::Hearthly, questions, "  Rovu \"Big\" Ltd ",
                                   HelpListKind::business, "2026-11-02T09:00:00+01:00");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->set, tmp / "Notes/hearthly/sets/rovu-big-ltd.md");
  EXPECT_EQ(made->card, questions / "setup-set-rovu-big-ltd.md");
  EXPECT_NE(qm::testing::TempDir::read(made->set).find("\nlist: business\n"), std::string::npos);
  EXPECT_EQ(qm::testing::TempDir::read(made->card),
            "---\nentity_type: question\nslug: setup-set-rovu-big-ltd\n"
            "question: \"How would you like AI to help run Rovu \\\"Big\\\" Ltd?\"\nstatus: open\n"
            "asked_by: dreamer:first-run\nasked_at: 2026-11-02T09:00:00+01:00\nurgency: medium\nkind: setup\n"
            "books: rovu-big-ltd\nlist: business\n"
            "note: \"The usual ones are ticked. Untick what you don't want; you can change it any time.\"\n---\n"
            "# Question\n\nHow would you like AI to help run Rovu \"Big\" Ltd?\n\n"
            "The usual ones are ticked. Untick what you don't want; you can change it any time.\n");

  // The same name again: the sets service refuses, no second card.
  fs::remove(made->card);
  auto again =
      write_setup_set_card(tmp.path(), Edition::Hearthly, questions, "Rovu \"Big\" Ltd", HelpListKind::business, "x");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "a set of books called \"rovu-big-ltd\" already exists");
  EXPECT_FALSE(fs::exists(made->card));

  EXPECT_EQ(setup_set_question(HelpListKind::team, " Crew "), "How would you like AI to help with Crew?");
  EXPECT_EQ(setup_set_question(HelpListKind::personal, "Crew"), "How would you like AI to be of service?");
}

TEST(SetupSetCards, OtherEditionsKeepNoSets) {
  qm::testing::TempDir tmp;
  for (Edition edition : {Edition::Tallyfern, Edition::Quillmoor, Edition::FennickAi}) {
    auto made = write_setup_set_card(tmp.path(), edition, tmp / "q", "Rovu", HelpListKind::team, "x");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(),
              std::string(base::edition_display_name(edition)) + " does not keep sets of workstreams.");
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(SetupSetCards, AnsweredInAnyIdentityAndPickedButNotRead) {
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path();
  EXPECT_FALSE(setup_card_answered(vault, "setup-business"));
  EXPECT_FALSE(setup_picked_not_read(vault, Edition::Hearthly));
  write(vault / "Registry/me/questions/setup-business.md", "---\nstatus: open\n---\n");
  const fs::path team = vault / "Registry/you/questions/setup-team.md";
  write(team, "---\nslug: setup-team\nstatus: answered\n---\n\n## Answer\n\nThe team's books\n");
  EXPECT_FALSE(setup_card_answered(vault, "setup-business"));
  EXPECT_TRUE(setup_card_answered(vault, "setup-team"));
  // Picked only by the person's answer: a round can write the card.
  EXPECT_FALSE(setup_picked_not_read(vault, Edition::Hearthly));
  qm::testing::give_persons_setup_receipt(vault, team);
  EXPECT_TRUE(setup_picked_not_read(vault, Edition::Hearthly));
  // Read already: the areas file (or the first answer) exists.
  write(vault / "Notes/hearthly/areas.md", "# Areas\n");
  EXPECT_FALSE(setup_picked_not_read(vault, Edition::Hearthly));
  EXPECT_TRUE(setup_picked_not_read(vault, Edition::Tallyfern));
  write(vault / "Notes/tallyfern/first-answer.md", "x");
  EXPECT_FALSE(setup_picked_not_read(vault, Edition::Tallyfern));
}

}  // namespace
}  // namespace qm::services
