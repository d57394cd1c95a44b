#include "platform/entry_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;

TEST(EntryMove, MovesAWholeFolderKeepingItsPathAndNeverReplacing) {
  TempDir dir;
  dir.write("vault/Notes/proj/.git/config", "[core]\n\tfsmonitor = ./x.sh\n");
  fs::create_symlink("config", dir / "vault/Notes/proj/.git/link");
  auto moved = move_entry_out(dir / "vault", "Notes/proj/.git", dir / "out");
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(*moved, dir / "out/Notes/proj/.git");
  EXPECT_FALSE(fs::exists(dir / "vault/Notes/proj/.git"));
  EXPECT_TRUE(fs::exists(dir / "vault/Notes/proj"));
  EXPECT_EQ(TempDir::read(dir / "out/Notes/proj/.git/config"), "[core]\n\tfsmonitor = ./x.sh\n");
  EXPECT_TRUE(fs::is_symlink(dir / "out/Notes/proj/.git/link"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "out/Notes").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The same path again: the first stays, the second gets a name of its own.
  dir.write("vault/Notes/proj/.git", "gitdir: /elsewhere\n");
  auto again = move_entry_out(dir / "vault", "Notes/proj/.git", dir / "out");
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(*again, dir / "out/Notes/proj/.git-2");
  EXPECT_EQ(TempDir::read(*again), "gitdir: /elsewhere\n");
  EXPECT_TRUE(fs::is_directory(dir / "out/Notes/proj/.git"));
}

// A link put where a folder on the way was moves nothing of what it points
// at, and paths that climb out are refused before anything is looked at.
TEST(EntryMove, NeverFollowsALinkOnTheWayNorLeavesTheRoot) {
  TempDir dir;
  dir.write("home/.ssh/id_ed25519", "key");
  fs::create_directories(dir / "vault/Notes");
  fs::create_directory_symlink(dir / "home", dir / "vault/Notes/proj");
  EXPECT_FALSE(move_entry_out(dir / "vault", "Notes/proj/.ssh", dir / "out"));
  EXPECT_TRUE(fs::exists(dir / "home/.ssh/id_ed25519"));
  for (const char* bad : {"../home/.ssh", "Notes/../../home/.ssh", "/etc", "", "Notes/./x"}) {
    EXPECT_FALSE(move_entry_out(dir / "vault", bad, dir / "out")) << bad;
  }
  EXPECT_TRUE(fs::exists(dir / "home/.ssh/id_ed25519"));
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Where the two folders lie on different file systems (the shared-memory
// one is in memory), the entry is copied whole and only then removed.
TEST(EntryMove, AcrossFileSystemsCopiesThenRemoves) {
  TempDir dir;
  char pattern[] = "/dev/shm/qm-move-XXXXXX";
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const fs::path other(pattern);
  struct stat a {
  }, b{};
  ::stat(dir.path().c_str(), &a);
  ::stat(other.c_str(), &b);
  if (a.st_dev == b.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "one file system";
  }
  dir.write("vault/Notes/node_modules/.bin/tool", "#!/bin/sh\n");
  fs::permissions(dir / "vault/Notes/node_modules/.bin/tool", fs::perms(0755));
  fs::create_symlink("tool", dir / "vault/Notes/node_modules/.bin/alias");
  auto moved = move_entry_out(dir / "vault", "Notes/node_modules/.bin", other / "q");
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_FALSE(fs::exists(dir / "vault/Notes/node_modules/.bin"));
  EXPECT_TRUE(fs::exists(dir / "vault/Notes/node_modules"));
  EXPECT_EQ(TempDir::read(other / "q/Notes/node_modules/.bin/tool"), "#!/bin/sh\n");
  EXPECT_EQ(fs::status(other / "q/Notes/node_modules/.bin/tool").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_TRUE(fs::is_symlink(other / "q/Notes/node_modules/.bin/alias"));
  EXPECT_FALSE(fs::exists(other / "q/Notes/node_modules/.bin.part"));
  fs::remove_all(other);
}

}  // namespace
}  // namespace qm::platform
