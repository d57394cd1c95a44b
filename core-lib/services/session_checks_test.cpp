#include "core-lib/services/session_checks.h"

#include <gtest/gtest.h>

#include "core-lib/services/card_attachments.h"
#include "core-lib/services/vault_repo/note_files.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

using qm::testing::TempDir;

TEST(SessionChecks, RefusingOptionsOfAPrompt) {
  const std::vector<std::string> screen = {
      "1. Yes", "2. No, and say what to do instead", "No", "3. No, exit", "Note: later", "a. No"};
  const std::vector<std::pair<std::size_t, std::string>> expected = {
      {1, "no, and say what to do instead"}, {2, "no"}, {4, "note: later"}};
  EXPECT_EQ(find_no_option_lines(screen), expected);
}

TEST(SessionChecks, VerdictsAndInstalledModels) {
  const std::vector<SessionVerdict> verdicts = {
      {"other", "sentinel"}, {"round-1", "timeout"}, {"round-2", "signalled"}};
  EXPECT_FALSE(has_finished_verdict("round-1", verdicts));
  EXPECT_TRUE(has_finished_verdict("round-2", verdicts));
  const std::vector<std::string> installed = {"llava:latest", "moondream"};
  EXPECT_TRUE(installed_model_present(installed, "llava", "llava"));
  EXPECT_TRUE(installed_model_present(installed, "llava", "llava:latest"));
  EXPECT_FALSE(installed_model_present(installed, "llava:13b", "llava:13b"));
}

TEST(SessionChecks, ReviewCommandGivesItsStatusAndOutputs) {
  if (!std::filesystem::exists("/bin/zsh")) GTEST_SKIP() << "no /bin/zsh on this machine";
  TempDir dir;
  auto run = run_review_command("pwd; echo oops >&2; exit 2", dir.path(), false);
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_EQ(run->status, 2);
  EXPECT_EQ(run->out, std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(run->err, "oops\n");
}

TEST(CardAttachments, StoredBesideTheCardUnderFreeNames) {
  TempDir dir;
  const auto questions = dir / "Notes/questions";
  dir.write("Notes/questions/pick.md", "---\nslug: pick\n---\n");
  const auto en = decisions::locale_chain("en");
  const VaultFence fence({dir.path()});
  for (std::string_view bad : {"../x", ".hidden"}) {
    auto refused = save_card_attachment(dir.path(), questions, fence, bad, "a.pdf", "x", "p", en);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "`" + std::string(bad) + "` is not a card");
  }
  EXPECT_EQ(save_card_attachment(dir.path(), questions, fence, "nope", "a.pdf", "x", "p", en).error().message(),
            "there is no card `nope` in " + questions.string());
  EXPECT_EQ(save_card_attachment(dir.path(), questions, fence, "pick", "a.pdf", "", "p", en).error().message(),
            "a.pdf is empty, so it was not attached.");
  std::vector<std::string> stored;
  for (int i = 0; i < 3; ++i) {
    auto saved = save_card_attachment(dir.path(), questions, fence, " pick ", "C:\\Users\\me\\Scan 1.PDF", "pdf",
                                      "20250503-101500", en);
    ASSERT_TRUE(saved) << saved.error().message();
    stored.push_back(saved->relative_path);
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"Notes/questions/attachments/pick/20250503-101500-Scan-1.PDF",
                                              "Notes/questions/attachments/pick/2-20250503-101500-Scan-1.PDF",
                                              "Notes/questions/attachments/pick/3-20250503-101500-Scan-1.PDF"}));
  auto steer = save_card_attachment(dir.path(), questions, fence, "_steer", "   ", "x", "p", en);
  ASSERT_TRUE(steer);
  EXPECT_EQ(steer->relative_path, "Notes/questions/attachments/steers/p-file");
}

TEST(NoteFiles, SlugSameFileAndAtomicWrite) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"---\nslug: ''\n---\n", std::nullopt},
      {"---\nslug: 42\n---\n", std::nullopt},
      {"---\nslug: ' a b '\n---\n", " a b "},
      {"no front matter\n", std::nullopt},
  };
  for (const auto& [text, slug] : cases) EXPECT_EQ(vault_repo::read_note_slug(dir.write("c.md", text)), slug) << text;
  EXPECT_TRUE(vault_repo::same_file_path(dir / "c.md", dir / "./c.md"));
  EXPECT_TRUE(vault_repo::same_file_path(dir / "none/x", dir / "none/./x"));
  EXPECT_FALSE(vault_repo::same_file_path(dir / "none/x", dir / "none/y"));
  ASSERT_TRUE(vault_repo::write_note_file(dir / "new/folder", "a.b", "text"));
  EXPECT_EQ(TempDir::read(dir / "new/folder/a.b.md"), "text");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "new/folder"), {}), 1);
  // A link planted at a temporary name beside the note is not written through.
  const auto secret = dir.write("secret", "keep");
  std::filesystem::create_symlink(secret, dir / "new/folder/a.b.md.tmp");
  ASSERT_TRUE(vault_repo::write_note_file(dir / "new/folder", "a.b", "again"));
  EXPECT_EQ(TempDir::read(dir / "new/folder/a.b.md"), "again");
  EXPECT_EQ(TempDir::read(secret), "keep");
}

}  // namespace
}  // namespace qm::services
