#include "core-lib/services/setup/help_list_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/services/setup/note_write.h"
#include "core-lib/services/testing/identity_vault.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;

TEST(NoteWrite, ReplacesWholeAndNeverWritesThroughALeftover) {
  qm::testing::TempDir tmp;
  const fs::path note = tmp / "Notes" / "hearthly" / "setting-up.md";
  EXPECT_EQ(write_note_atomically(note, "one"), std::nullopt);  // creates the folders
  std::ofstream(tmp / "elsewhere") << "keep";
  fs::create_symlink(tmp / "elsewhere", tmp / "Notes" / "hearthly" / "setting-up.md.tmp");
  EXPECT_EQ(write_note_atomically(note, "two"), std::nullopt);
  EXPECT_EQ(qm::testing::TempDir::read(note), "two");
  EXPECT_EQ(qm::testing::TempDir::read(tmp / "elsewhere"), "keep");
  EXPECT_FALSE(fs::exists(tmp / "Notes" / "hearthly" / "setting-up.md.tmp"));
  std::ofstream(tmp / "file") << "x";
  const auto failed = write_note_atomically(tmp / "file" / "a.md", "x");
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->starts_with("Could not create " + (tmp / "file").string() + ": ")) << *failed;
}

class NotFinishedCard : public qm::testing::IdentityVault {};

TEST_F(NotFinishedCard, IsRaisedFreshOnlyForTheConfiguredVault) {
  configure();
  const fs::path card = registry() / "alice" / "questions" / "setting-up-not-finished.md";
  EXPECT_EQ(not_finished_card_text({"Bills", "Week ahead"}, "2026-11-02T08:00:00Z"),
            "---\nentity_type: question\nslug: setting-up-not-finished\n"
            "question: \"Some of what you ticked isn't set up yet\"\nstatus: open\nasked_by: app:setting-up\n"
            "asked_at: 2026-11-02T08:00:00Z\nkind: judgment\n"
            "note: \"I tried 3 times and these still have no first question: Bills; Week ahead. Try again, or untick "
            "them in What I help with.\"\nsuggested_actions: \"Try again\"\n---\n# Question\n\n"
            "Some of what you ticked isn't set up yet\n\nI tried 3 times and these still have no first question: "
            "Bills; Week ahead. Try again, or untick them in What I help with.\n");
  // Another vault: nothing written.
  qm::testing::TempDir other;
  raise_not_finished_card(other.path(), {"Bills"});
  EXPECT_FALSE(fs::exists(card));
  // The configured vault, named through a link and with a trailing separator;
  // an earlier answered card is replaced by an open one.
  fs::create_directories(card.parent_path());
  std::ofstream(card) << "---\nstatus: answered\n---\n";
  fs::create_directory_symlink(vault(), dir_ / "link");
  raise_not_finished_card(dir_ / "link" / "", {"Bills"});
  const std::string text = qm::testing::TempDir::read(card);
  EXPECT_NE(text.find("status: open\n"), std::string::npos) << text;
  EXPECT_NE(text.find("first question: Bills. Try"), std::string::npos) << text;
}

TEST(HelpListFile, RoundTripsThroughTheNote) {
  qm::testing::TempDir tmp;
  EXPECT_EQ(read_help_list(tmp.path()), std::nullopt);
  decisions::HelpList list;
  list.list = decisions::HelpListKind::business;
  list.items.push_back(decisions::new_help_item("Keep my books", true, false));
  ASSERT_EQ(write_help_list(tmp.path(), list), std::nullopt);
  EXPECT_TRUE(fs::exists(tmp / "Notes" / "hearthly" / "what-i-help-with.md"));
  EXPECT_EQ(read_help_list(tmp.path()), decisions::parse_help_list(decisions::render_help_list(list)));
}

}  // namespace
}  // namespace qm::services
