#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(Folders, HomeComesFromHomeElseThePasswordDatabase) {
  testing::ScopedEnv env;
  env.set("HOME", "/srv/someone");
  EXPECT_EQ(home_folder(), fs::path("/srv/someone"));
  env.set("HOME", "");
  struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(home_folder(), fs::path(pw->pw_dir));
}

TEST(Folders, XdgFoldersTakeAbsoluteValuesOnly) {
  testing::ScopedEnv env;
  env.set("HOME", "/home/u");
  struct Case {
    const char* value;  // nullptr: unset
    const char* data;
    const char* config;
  };
  const Case cases[] = {
      {nullptr, "/home/u/.local/share", "/home/u/.config"},
      {"", "/home/u/.local/share", "/home/u/.config"},
      {"relative/dir", "/home/u/.local/share", "/home/u/.config"},
      {"/x/y", "/x/y", "/x/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      env.set("XDG_DATA_HOME", c.value);
      env.set("XDG_CONFIG_HOME", c.value);
    } else {
      env.unset("XDG_DATA_HOME");
      env.unset("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(local_data_folder(), fs::path(c.data));
    EXPECT_EQ(config_folder(), fs::path(c.config));
  }
}

TEST(Folders, PrivateFolderIsCreatedOrNarrowedAndNeverFollowsALink) {
  testing::TempDir tmp;
  fs::path fresh = tmp / "fresh";
  ASSERT_TRUE(make_private_folder(fresh));
  EXPECT_EQ(mode_of(fresh), 0700u);

  fs::path open = tmp / "open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0777);
  ASSERT_TRUE(make_private_folder(open));
  EXPECT_EQ(mode_of(open), 0700u);

  fs::path link = tmp / "link";
  fs::create_directory_symlink(open, link);
  auto refused = make_private_folder(link);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), link.string() + " is not a folder");

  tmp.write("file", "x");
  EXPECT_FALSE(make_private_folder(tmp / "file"));
}

TEST(Folders, PrivateFoldersAreMadeWithTheirParentsAndNarrowedThroughALink) {
  testing::TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  const fs::path deep = tmp / "a" / "b";
  ASSERT_TRUE(make_private_folders(deep));
  EXPECT_EQ(mode_of(tmp / "a"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_EQ(mode_of(tmp.path()), 0755u);  // folders that were there stay as they are

  fs::path open = tmp / "open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0755);
  fs::create_directory_symlink(open, tmp / "link");
  ASSERT_TRUE(make_private_folders(tmp / "link"));
  EXPECT_EQ(mode_of(open), 0700u);

  tmp.write("file", "x");
  auto refused = make_private_folders(tmp / "file");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), (tmp / "file").string() + " is not a folder");

  // A folder every user shares, as /tmp is, is never narrowed: run as root,
  // narrowing /tmp to hold one file locked every other user out of it.
  const fs::path shared = tmp / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  EXPECT_TRUE(make_private_folders(shared));
  EXPECT_EQ(mode_of(shared), 01777u);
  EXPECT_EQ(make_private_folder(shared).error().display(), shared.string() + " is a folder every user shares");
  EXPECT_EQ(mode_of(shared), 01777u);
}

// A folder that must be this user's alone is taken only as it stands: made
// 0700, or already a real folder of this user's open to no one else; what
// another user put at its name first is refused, never narrowed or followed.
TEST(Folders, OwnPrivateFolderRefusesWhatAnotherCouldHaveMade) {
  testing::TempDir tmp;
  ASSERT_TRUE(make_own_private_folder(tmp / "fresh"));
  EXPECT_EQ(mode_of(tmp / "fresh"), 0700u);
  ASSERT_TRUE(make_own_private_folder(tmp / "fresh"));

  tmp.write("file", "x");
  fs::create_directory(tmp / "open");
  ::chmod((tmp / "open").c_str(), 0755);
  fs::create_directory_symlink(tmp / "fresh", tmp / "link");
  const struct {
    const char* name;
    const char* fault;
  } cases[] = {{"file", " is not a folder"}, {"open", " is open to other users"}, {"link", " is a link"}};
  for (const auto& c : cases) {
    auto refused = make_own_private_folder(tmp / c.name);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().display(), (tmp / c.name).string() + c.fault);
  }
  EXPECT_EQ(mode_of(tmp / "open"), 0755u);

  // Another user's folder, open to all as /tmp is: refused by both.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const fs::path theirs = tmp / "theirs";
  fs::create_directory(theirs);
  ::chmod(theirs.c_str(), 01777);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(make_own_private_folder(theirs).error().display(), theirs.string() + " belongs to another user");
  EXPECT_EQ(make_private_folders(theirs).error().display(), theirs.string() + " belongs to another user");
  ::chmod(theirs.c_str(), 0700);
  EXPECT_EQ(make_private_folders(theirs).error().display(), theirs.string() + " belongs to another user");
  // Nor is anything made below such a name taken first where every user
  // may make one (/tmp): its owner could move it away and put theirs there.
  const fs::path shared = tmp / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  fs::create_directory(shared / "quillmoor-1");
  ::chmod((shared / "quillmoor-1").c_str(), 01777);
  ASSERT_EQ(::chown((shared / "quillmoor-1").c_str(), 65534, 65534), 0);
  EXPECT_EQ(make_private_folders(shared / "quillmoor-1" / "sessions").error().display(),
            (shared / "quillmoor-1").string() + " belongs to another user");
  EXPECT_FALSE(fs::exists(shared / "quillmoor-1" / "sessions"));
  // Elsewhere a folder above stays as it is, whoever owns it.
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ::chmod(theirs.c_str(), 0777);
  EXPECT_TRUE(make_private_folders(theirs / "mine"));
  // But for the daemon's private folder: nothing of its goes below one
  // another user made first.
  testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (tmp / "config").string());
  const fs::path private_folder = *daemon_private_folder();
  fs::create_directories(private_folder);
  ::chmod(private_folder.c_str(), 0777);
  ASSERT_EQ(::chown(private_folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(make_private_folders(private_folder / "daemon-state" / "key").error().display(),
            private_folder.string() + " belongs to another user");
  EXPECT_TRUE(fs::is_empty(private_folder));
}

TEST(Folders, TempFoldersArePerUserAndPrivate) {
  testing::TempDir tmp;
  testing::ScopedEnv env;  // restored before the folder it names is removed
  env.set("TMPDIR", tmp.path());
  fs::path base = tmp / ("quillmoor-" + std::to_string(::geteuid()));
  EXPECT_EQ(user_temp_folder_path(), base);

  auto a = make_private_temp_folder("job-");
  auto b = make_private_temp_folder("job-");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), base);
  EXPECT_EQ(mode_of(base), 0700u);
  EXPECT_EQ(mode_of(*a), 0700u);
  EXPECT_TRUE(a->filename().string().starts_with("job-"));
}

}  // namespace
}  // namespace qm::platform
