#include "core-lib/services/vault/vault_skeleton.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FreshVaultFolder, NewOursOrDeclinedWithTheFirstFreeNameBeside) {
  qm::testing::TempDir dir;
  const fs::path folder = dir.path() / "Tallyfern";
  EXPECT_EQ(choose_fresh_vault_folder(folder).kind, FreshVaultChoice::fresh);
  fs::create_directories(folder);
  EXPECT_EQ(choose_fresh_vault_folder(folder).kind, FreshVaultChoice::fresh);
  for (const char* marker : {"Notes", "Registry", ".pennyrook", ".tallyfern"}) {
    fs::create_directories(folder / marker);
    auto choice = choose_fresh_vault_folder(folder);
    EXPECT_EQ(choice.kind, FreshVaultChoice::ours) << marker;
    EXPECT_EQ(choice.chosen(), folder);
    fs::remove(folder / marker);
  }
  // Names are compared exactly: a "notes" folder is the person's own.
  fs::create_directories(folder / "notes");
  EXPECT_EQ(choose_fresh_vault_folder(folder).chosen(), dir.path() / "Tallyfern 2");
  fs::remove(folder / "notes");
  { std::ofstream(folder / "taxes.pdf") << "x"; }
  fs::create_directories(dir.path() / "Tallyfern 2");
  auto choice = choose_fresh_vault_folder(folder);
  EXPECT_EQ(choice.kind, FreshVaultChoice::declined);
  EXPECT_EQ(choice.chosen(), dir.path() / "Tallyfern 3");
  // A plain file where the folder would be is declined too.
  { std::ofstream(dir.path() / "file") << "x"; }
  EXPECT_EQ(choose_fresh_vault_folder(dir.path() / "file").chosen(), dir.path() / "file 2");
}

TEST(VaultStructure, MakesTheSkeletonOnceAndKeepsWhatThePersonWrote) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  env.unset("QUILLMOOR_APP_NAME");
  const fs::path root = dir.path() / "a" / "vault";
  ASSERT_TRUE(ensure_vault_structure(root.string(), false));
  for (const char* folder : {"Registry", "Media", "Notes/life/days", "Notes/life/years",
                             "Notes/life/time-tracking-rollups", "Notes/time-logs", "Notes/diary", "Notes/.obsidian"}) {
    EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
  }
  EXPECT_EQ(slurp(root / "Notes/todos/inbox.md"), kInboxStarter);
  EXPECT_EQ(kInboxStarter.size(), 163u);
  EXPECT_EQ(kOrientationBoardStarter.size(), 237u);
  const std::string claude = slurp(root / "CLAUDE.md");
  EXPECT_TRUE(claude.starts_with("# Claude Code Instructions \xe2\x80\x94 Tallyfern\n")) << claude;
  EXPECT_NE(claude.find("read `.tallyfern-reference.md`"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(root / ".claude/skills/tallyfern/SKILL.md"));
  EXPECT_TRUE(fs::is_regular_file(root / ".claude/skills/tallyfern/references/using-the-app.md"));

  { std::ofstream(root / "CLAUDE.md", std::ios::trunc) << ""; }
  { std::ofstream(root / "Notes/todos/inbox.md", std::ios::trunc) << "mine"; }
  ASSERT_TRUE(ensure_vault_structure(root.string(), true));
  EXPECT_EQ(slurp(root / "CLAUDE.md"), "");
  EXPECT_EQ(slurp(root / "Notes/todos/inbox.md"), "mine");
}

TEST(VaultStructure, AFileWhereAFolderBelongsStopsThePass) {
  qm::testing::TempDir dir;
  fs::create_directories(dir.path() / "v");
  { std::ofstream(dir.path() / "v" / "Registry") << "x"; }
  auto made = ensure_vault_structure((dir.path() / "v").string(), false);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(), "Failed to create Registry directory");
  EXPECT_FALSE(fs::exists(dir.path() / "v" / "Media"));
}

TEST(VaultStructure, TheApplicationNameFillsTheInstructions) {
  qm::testing::ScopedEnv env;
  env.set("QUILLMOOR_APP_NAME", "");
  EXPECT_TRUE(render_claude_md().starts_with("# Claude Code Instructions \xe2\x80\x94 Tallyfern\n"));
  env.set("QUILLMOOR_APP_NAME", "Ledgerly");
  const std::string text = render_claude_md();
  EXPECT_EQ(text.find("{{"), std::string::npos);
  EXPECT_NE(text.find("overwritten by Ledgerly app updates"), std::string::npos);
}

}  // namespace
}  // namespace qm::services
