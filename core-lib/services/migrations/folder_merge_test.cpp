#include "core-lib/services/migrations/folder_merge.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "platform/testing/stuck_fifo.h"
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
  dir.write("dst/2024/same.md",
            "---\ntitle: s\nidentity: ada\nregistry_source: cloud\nregistry_provider: icloud\n---\n");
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
  const std::string arrived =
      "---\ntitle: mine\nidentity: ada\nregistry_source: cloud\nregistry_provider: icloud\n---\n";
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

TEST(MergeFolderTree, KilledAtAnyMomentAndRunAgainEveryNoteIsThereOnce) {
  std::mt19937 random(11);
  for (int round = 0; round < 30; ++round) {
    TempDir dir;
    // Notes new to the destination, the same there already, and clashing.
    for (int i = 0; i < 60; ++i) {
      dir.write(fmt::format("src/{}/new-{}.md", i % 3, i), fmt::format("---\ntitle: new {}\n---\n", i));
      dir.write(fmt::format("src/{}/clash-{}.md", i % 3, i), fmt::format("---\ntitle: mine {}\n---\n", i));
      dir.write(fmt::format("dst/{}/clash-{}.md", i % 3, i), fmt::format("---\ntitle: theirs {}\n---\n", i));
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)merge_folder_tree(dir / "src", dir / "dst", "ada");
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto merged = merge_folder_tree(dir / "src", dir / "dst", "ada");
    ASSERT_TRUE(merged) << merged.error().display();

    // Each note once at the destination (its clash under a conflict name), and
    // nothing left at the source.
    std::map<std::string, int> seen;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "dst")) {
      if (!entry.is_regular_file()) continue;
      // A killed writer's own temporary file is no note (starts sweep them).
      const std::string name = entry.path().filename().string();
      if (name.starts_with('.') && name.ends_with(".tmp")) continue;
      const std::string text = TempDir::read(entry.path());
      const std::size_t at = text.find("title: ");
      ASSERT_NE(at, std::string::npos) << entry.path() << ": " << text;
      ++seen[text.substr(at, text.find('\n', at) - at)];
    }
    for (int i = 0; i < 60; ++i) {
      for (const char* kind : {"new", "mine", "theirs"}) {
        EXPECT_EQ(seen[fmt::format("title: {} {}", kind, i)], 1) << "round " << round << ": " << kind << " " << i;
      }
    }
    ASSERT_FALSE(::testing::Test::HasFailure()) << "round " << round;
    EXPECT_TRUE(remove_if_no_files(dir / "src"));
  }
}

TEST(MergeFolderTree, AFifoAmongTheNotesIsMovedUnopened) {
  TempDir dir;
  dir.write("src/a.md", "---\ntitle: a\n---\n");
  fs::create_directories(dir / "dst");
  qm::testing::StuckFifo fifo(dir / "src/pipe.md");
  const auto began = std::chrono::steady_clock::now();
  auto merged = merge_folder_tree(dir / "src", dir / "dst", "ada");
  ASSERT_TRUE(merged) << merged.error().display();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_EQ(fs::status(dir / "dst/pipe.md").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::exists(dir / "dst/a.md"));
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
