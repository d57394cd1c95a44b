#include "core-lib/services/migrations/folder_merge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testing/temp_dir.h"

namespace qm::migrations {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

TEST(MergeFolderTree, MovesEverythingAndLosesNothingOnAClash) {
  TempDir dir;
  const std::string photo("\x89PNG\r\n\x1a\n\xff", 9);
  dir.write("src/2024/new.md", "---\naccount_id: 1\n---\nnew\n");
  dir.write("src/2024/new.jpg", photo);
  dir.write("src/2024/same.md", "---\ntitle: s\n---\n");
  dir.write("src/2024/clash.md", "---\ntitle: mine\n---\n");
  // Present at the destination already: with the same content (as it would
  // arrive), and with different content.
  dir.write("dst/2024/same.md", "---\ntitle: s\nidentity: ada\nregistry_source: cloud\nregistry_provider: icloud\n---\n");
  dir.write("dst/2024/clash.md", "---\ntitle: theirs\n---\n");

  auto merged = merge_folder_tree(dir / "src", dir / "dst", "ada");
  ASSERT_TRUE(merged) << merged.error().display();
  EXPECT_EQ(merged->moved, 2u);
  ASSERT_EQ(merged->conflicts.size(), 1u);
  EXPECT_EQ(merged->conflicts[0], dir / "dst/2024/clash.conflict-1.md");

  EXPECT_EQ(TempDir::read(dir / "dst/2024/new.md"),
            "---\nidentity: ada\nregistry_source: cloud\nregistry_provider: icloud\n---\nnew\n");
  EXPECT_EQ(TempDir::read(dir / "dst/2024/new.jpg"), photo);
  EXPECT_EQ(TempDir::read(dir / "dst/2024/clash.md"), "---\ntitle: theirs\n---\n");
  EXPECT_EQ(TempDir::read(dir / "dst/2024/clash.conflict-1.md"),
            "---\ntitle: mine\nidentity: ada\nregistry_source: cloud\nregistry_provider: icloud\n---\n");
  // Only empty folders stay behind.
  EXPECT_TRUE(fs::is_empty(dir / "src/2024"));
  EXPECT_TRUE(remove_if_no_files(dir / "src"));
  EXPECT_FALSE(fs::exists(dir / "src"));
}

TEST(MergeFolderTree, AnEmptyIdentityMovesNotesUnchanged) {
  TempDir dir;
  dir.write("src/a.md", "---\naccount_id: 1\n---\n");
  dir.write("src/b.md", "second");
  dir.write("dst/b.md", "other");
  dir.write("dst/b.conflict-1.md", "taken");
  auto merged = merge_folder_tree(dir / "src", dir / "dst", "");
  ASSERT_TRUE(merged);
  EXPECT_EQ(TempDir::read(dir / "dst/a.md"), "---\naccount_id: 1\n---\n");
  EXPECT_EQ(TempDir::read(dir / "dst/b.conflict-2.md"), "second");
  EXPECT_EQ(TempDir::read(dir / "dst/b.conflict-1.md"), "taken");
}

TEST(MergeFolderTree, ARunKilledAfterACopyAndBeforeTheRemovalIsFinishedWithoutASecondCopy) {
  TempDir dir;
  // What a kill between the new copy and the removal of the source leaves:
  // the note at its conflict name and still at its source.
  const std::string arrived = "---\ntitle: mine\nidentity: ada\nregistry_source: cloud\nregistry_provider: icloud\n---\n";
  dir.write("src/clash.md", "---\ntitle: mine\n---\n");
  dir.write("dst/clash.md", "---\ntitle: theirs\n---\n");
  dir.write("dst/clash.conflict-1.md", "another of theirs");
  dir.write("dst/clash.conflict-2.md", arrived);
  dir.write("src/plain.md", "same bytes");
  dir.write("dst/plain.md", "other");
  dir.write("dst/plain.conflict-1.md", "same bytes");
  auto merged = merge_folder_tree(dir / "src", dir / "dst", "ada");
  ASSERT_TRUE(merged) << merged.error().display();
  EXPECT_TRUE(merged->conflicts.empty());
  EXPECT_FALSE(fs::exists(dir / "src/clash.md"));
  EXPECT_FALSE(fs::exists(dir / "src/plain.md"));
  EXPECT_FALSE(fs::exists(dir / "dst/clash.conflict-3.md"));
  EXPECT_FALSE(fs::exists(dir / "dst/plain.conflict-2.md"));
  EXPECT_EQ(TempDir::read(dir / "dst/clash.conflict-2.md"), arrived);
  EXPECT_EQ(TempDir::read(dir / "dst/clash.conflict-1.md"), "another of theirs");
}

TEST(MergeFolderTree, AReadOnlyDestinationStopsTheMergeWithItsError) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  dir.write("src/a.jpg", "x");
  fs::create_directories(dir / "dst");
  fs::permissions(dir / "dst", fs::perms::owner_read | fs::perms::owner_exec);
  auto merged = merge_folder_tree(dir / "src", dir / "dst", "");
  fs::permissions(dir / "dst", fs::perms::owner_all);
  EXPECT_FALSE(merged);
  EXPECT_EQ(TempDir::read(dir / "src/a.jpg"), "x");
  EXPECT_FALSE(remove_if_no_files(dir / "src"));
}

TEST(CountNotesCapped, StopsAtTheCap) {
  TempDir dir;
  for (int i = 0; i < 250; ++i) dir.write("big/" + std::to_string(i % 3) + "/n" + std::to_string(i) + ".md", "");
  for (int i = 0; i < 7; ++i) dir.write("small/n" + std::to_string(i) + ".md", "");
  for (int i = 0; i < 3; ++i) dir.write("small/t" + std::to_string(i) + ".txt", "");
  dir.write("small/upper.MD", "");
  EXPECT_EQ(count_notes_capped(dir / "big", 100), 100u);
  EXPECT_EQ(count_notes_capped(dir / "small", 100), 7u);
  EXPECT_EQ(count_notes_capped(dir / "missing", 100), 0u);
}

}  // namespace
}  // namespace qm::migrations
