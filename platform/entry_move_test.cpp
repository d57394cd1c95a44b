#include "platform/entry_move.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
// one is in memory), nothing is copied: the move fails and the entry stays.
TEST(EntryMove, AcrossFileSystemsMovesNothing) {
  TempDir dir;
  char pattern[] = "/dev/shm/qm-move-XXXXXX";
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const fs::path other(pattern);
  const auto here = file_system_of(dir.path());
  const auto there = file_system_of(other);
  ASSERT_TRUE(here && there);
  if (here->device == there->device) {
    fs::remove_all(other);
    GTEST_SKIP() << "one file system";
  }
  dir.write("vault/Notes/p/.git/config", "[core]\n");
  auto moved = move_entry_out(dir / "vault", "Notes/p/.git", other / "q");
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().display().find("cross-device"), std::string::npos) << moved.error().display();
  EXPECT_EQ(TempDir::read(dir / "vault/Notes/p/.git/config"), "[core]\n");
  EXPECT_FALSE(fs::exists(other / "q/Notes/p/.git"));
  EXPECT_TRUE(file_system_of(dir / "vault") == here);
  fs::remove_all(other);
}

// Folders closed to their owner (0311, 0) get the owner's bits back, and
// nothing else changes; a link on the way is never followed.
TEST(EntryMove, FoldersClosedToTheirOwnerAreOpenedAgain) {
  TempDir dir;
  dir.write("vault/Notes/locked/p/.git/HEAD", "ref: refs/heads/main\n");
  ::chmod((dir / "vault/Notes/locked/p").c_str(), 0);
  ::chmod((dir / "vault/Notes/locked").c_str(), 0311);
  ASSERT_TRUE(open_folders_to_owner(dir / "vault", "Notes/locked/p"));
  EXPECT_EQ(fs::status(dir / "vault/Notes/locked").permissions() & fs::perms::all, fs::perms(0711));
  EXPECT_EQ(fs::status(dir / "vault/Notes/locked/p").permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_EQ(fs::status(dir / "vault/Notes").permissions() & fs::perms::owner_all, fs::perms::owner_all);
  fs::create_directories(dir / "elsewhere");
  ::chmod((dir / "elsewhere").c_str(), 0);
  fs::create_directory_symlink(dir / "elsewhere", dir / "vault/Notes/link");
  EXPECT_FALSE(open_folders_to_owner(dir / "vault", "Notes/link"));
  EXPECT_EQ(fs::status(dir / "elsewhere").permissions() & fs::perms::all, fs::perms::none);
  ASSERT_TRUE(set_folder_mode(dir / "vault/Notes/locked", 0));
  EXPECT_EQ(fs::status(dir / "vault/Notes/locked").permissions() & fs::perms::all, fs::perms::none);
  EXPECT_FALSE(set_folder_mode(dir / "vault/Notes/link", 0700));
  ::chmod((dir / "vault/Notes/locked").c_str(), 0700);
  ::chmod((dir / "vault/Notes/locked/p").c_str(), 0700);
  ::chmod((dir / "elsewhere").c_str(), 0700);
}

// This thread without what lets root pass by a folder's mode, as the
// person's own daemon is, until the end of the scope.
class WithoutPassingModes {
 public:
  WithoutPassingModes() {
    if (::syscall(SYS_capget, &head_, before_) != 0) return;
    __user_cap_data_struct now[2] = {before_[0], before_[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) now[cap / 32].effective &= ~(1u << (cap % 32));
    dropped_ = ::syscall(SYS_capset, &head_, now) == 0;
  }
  ~WithoutPassingModes() {
    if (dropped_) (void)::syscall(SYS_capset, &head_, before_);
  }
  WithoutPassingModes(const WithoutPassingModes&) = delete;
  WithoutPassingModes& operator=(const WithoutPassingModes&) = delete;

 private:
  __user_cap_header_struct head_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct before_[2]{};
  bool dropped_ = false;
};

// A round of the person's own user may close the folder it planted in, to
// its owner's writing too: the entry is still moved out, or renamed where
// it lies, and a folder the person keeps read-only stays so.
TEST(EntryMove, FoldersTheOwnerMayNotWriteInStillGiveUpTheirEntries) {
  TempDir dir;
  dir.write("vault/Notes/todos/.gitattributes", "* filter=lfs\n");
  dir.write("vault/Notes/kept/.gitignore", "*\n");
  dir.write("vault/Notes/closed/.gitignore", "*\n");
  ::chmod((dir / "vault/Notes/todos").c_str(), 0500);
  ::chmod((dir / "vault/Notes/kept").c_str(), 0500);
  ::chmod((dir / "vault/Notes/closed").c_str(), 0);
  const auto mode = [&](const char* folder) { return fs::status(dir / folder).permissions() & fs::perms::all; };
  {
    WithoutPassingModes as_owner;
    auto moved = move_entry_out(dir / "vault", "Notes/todos/.gitattributes", dir / "out");
    EXPECT_TRUE(moved) << moved.error().display();
    auto renamed =
        rename_in_place(dir / "vault", "Notes/kept/.gitignore", "planted-x", [](std::string_view) { return false; });
    EXPECT_TRUE(renamed) << renamed.error().display();
    ASSERT_TRUE(open_folders_to_owner(dir / "vault", "Notes/closed"));
    moved = move_entry_out(dir / "vault", "Notes/closed/.gitignore", dir / "out");
    EXPECT_TRUE(moved) << moved.error().display();
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "vault/Notes/todos/.gitattributes")));
  EXPECT_TRUE(fs::exists(dir / "out/Notes/todos/.gitattributes"));
  EXPECT_TRUE(fs::exists(dir / "vault/Notes/kept/.gitignore.planted-x"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "vault/Notes/closed/.gitignore")));
  EXPECT_EQ(mode("vault/Notes/todos"), fs::perms(0500));
  EXPECT_EQ(mode("vault/Notes/kept"), fs::perms(0500));
  EXPECT_EQ(mode("vault/Notes/closed"), fs::perms(0700));
  for (const char* folder : {"vault/Notes/todos", "vault/Notes/kept"}) ::chmod((dir / folder).c_str(), 0700);
}

// An entry that cannot be moved out is renamed where it lies, and so is
// every entry below it that the caller names, however deep and wherever
// the folders on the way were closed.
TEST(EntryMove, RenamedInPlaceWithWhatLiesBelowIt) {
  TempDir dir;
  dir.write("vault/Notes/p/.git/HEAD", "ref: refs/heads/main\n");
  dir.write("vault/Notes/p/.git/modules/m/HEAD", "ref: refs/heads/main\n");
  dir.write("vault/Notes/p/.git/config", "[core]\n");
  ::chmod((dir / "vault/Notes/p/.git/modules").c_str(), 0);
  const auto pick = [](std::string_view name) { return name == "HEAD" || name == ".git"; };
  auto renamed = rename_in_place(dir / "vault", "Notes/p/.git", "planted-x", pick);
  ASSERT_TRUE(renamed) << renamed.error().display();
  EXPECT_EQ(*renamed, dir / "vault/Notes/p/.git.planted-x");
  EXPECT_FALSE(fs::exists(dir / "vault/Notes/p/.git"));
  EXPECT_TRUE(fs::exists(dir / "vault/Notes/p/.git.planted-x/HEAD.planted-x"));
  EXPECT_TRUE(fs::exists(dir / "vault/Notes/p/.git.planted-x/modules/m/HEAD.planted-x"));
  EXPECT_TRUE(fs::exists(dir / "vault/Notes/p/.git.planted-x/config"));
  dir.write("vault/Notes/p/HEAD", "x");
  auto again = rename_in_place(dir / "vault", "Notes/p/HEAD", "planted-x", pick);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, dir / "vault/Notes/p/HEAD.planted-x");
}

}  // namespace
}  // namespace qm::platform
