#include "desktop-app/setup/setup_skip.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/services/testing/persons_receipt.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/daemon_link/vault_folders.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

std::size_t skip_lines_logged() {
  const std::string log = qm::testing::TempDir::read(app_log_path());
  std::size_t n = 0;
  for (std::size_t at = log.find("skipped the first question"); at != std::string::npos;
       at = log.find("skipped the first question", at + 1)) {
    ++n;
  }
  return n;
}

TEST(SetupSkip, AnOpenCardIsDismissedOnceAndOtherStatusesStay) {
  fakes::ChosenVault vault;
  const fs::path card = setup_questions_dir(vault.root());
  auto missing = skip_first_setup_question();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().display().starts_with(card.string() + ": ")) << missing.error().display();

  fs::create_directories(card.parent_path());
  std::ofstream(card) << "---\nstatus: open\nquestion: What do you do?\n---\n\nBody\n";
  const std::size_t before = skip_lines_logged();
  ASSERT_TRUE(skip_first_setup_question());
  const std::string dismissed = qm::testing::TempDir::read(card);
  EXPECT_NE(dismissed.find("status: dismissed"), std::string::npos) << dismissed;
  EXPECT_NE(dismissed.find("dismissed_by: user"), std::string::npos) << dismissed;
  EXPECT_NE(dismissed.find("dismissed_at: "), std::string::npos) << dismissed;
  EXPECT_EQ(skip_lines_logged(), before + 1);

  ASSERT_TRUE(skip_first_setup_question());
  EXPECT_EQ(qm::testing::TempDir::read(card), dismissed);
  EXPECT_EQ(skip_lines_logged(), before + 1);

  const std::string capital = "---\nstatus: Open\n---\n";
  std::ofstream(card, std::ios::trunc) << capital;
  ASSERT_TRUE(skip_first_setup_question());
  EXPECT_EQ(qm::testing::TempDir::read(card), capital);

  // An answer without the person's receipt (a round can write the card)
  // leaves the question waiting: the person's skip sets it aside.
  std::ofstream(card, std::ios::trunc) << "---\nslug: setup-business\nkind: setup\nstatus: answered\n"
                                          "answered_by: user\n---\n\n## Answer\n\nAGENT words\n";
  auto skipped = skip_first_setup_question();
  ASSERT_TRUE(skipped);
  EXPECT_TRUE(skipped->setup_skipped);
  EXPECT_FALSE(skipped->setup_answered);
  EXPECT_NE(qm::testing::TempDir::read(card).find("status: dismissed"), std::string::npos);

  // The person's own answer (given from the terminal while the window still
  // showed the question) stands: the skip leaves it.
  const std::string persons =
      "---\nslug: setup-business\nkind: setup\nstatus: answered\nasked_at: 2026-12-01T10:00:00Z\n"
      "answered_by: user\n---\n\n## Answer\n\nMy own words\n";
  std::ofstream(card, std::ios::trunc) << persons;
  qm::testing::give_persons_setup_receipt(vault.root(), card);
  auto kept = skip_first_setup_question();
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->setup_answered);
  EXPECT_EQ(qm::testing::TempDir::read(card), persons);

  // Set aside by a round (the person's receipt is of their answer, not of
  // a skip): the question waits, and the person's own skip sets it aside.
  const std::string rounds = std::string(persons).replace(persons.find("status: answered"), 16, "status: dismissed");
  std::ofstream(card, std::ios::trunc) << rounds;
  EXPECT_FALSE(first_run_facts().setup_skipped);
  EXPECT_FALSE(first_run_facts().setup_answered);
  auto again = skip_first_setup_question();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->setup_skipped);
  EXPECT_NE(qm::testing::TempDir::read(card), rounds);
}

}  // namespace
}  // namespace qm::desktop
