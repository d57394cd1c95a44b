#include "decisions/never_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace qm::decisions {
namespace {

namespace fs = std::filesystem;

size_t count_reason(const std::vector<GuardedFolder>& guards, std::string_view reason) {
  return static_cast<size_t>(std::count_if(guards.begin(), guards.end(), [&](auto& g) { return g.reason == reason; }));
}

bool has(const std::vector<GuardedFolder>& guards, std::string_view path) {
  return std::any_of(guards.begin(), guards.end(), [&](auto& g) { return g.path == path; });
}

TEST(NeverReadGuards, MacAndWindowsLists) {
  const auto mac = never_read_guards("/Users/me", false, {});
  EXPECT_EQ(mac.size(), 22u);
  EXPECT_EQ(mac.front(), (GuardedFolder{"/Users/me/Desktop", "macOS asks the person before anything reads it"}));
  EXPECT_EQ(mac.back(), (GuardedFolder{"/Users/me/.azure", "keys and tokens the agent was not given"}));
  EXPECT_EQ(never_read_guards("/Users/me/", false, {}), mac);
  EXPECT_EQ(never_read_guards("C:\\Users\\me", true, {}).size(), 20u);
  EXPECT_EQ(never_read_guards("\\\\?\\C:\\Users\\me", true, {}), never_read_guards("C:\\Users\\me", true, {}));
  EXPECT_TRUE(has(never_read_guards("C:\\Users\\Me", true, {}), "/c:/users/me/appdata/roaming"));
}

TEST(NeverReadGuards, GrantedFoldersOpenOnlyPersonalFolders) {
  const auto docs = never_read_guards("/Users/me", false, {"/Users/me/Documents"});
  EXPECT_EQ(docs.size(), 21u);
  EXPECT_FALSE(has(docs, "/Users/me/Documents"));
  EXPECT_EQ(never_read_guards("/Users/me", false, {"/Users/me/Documents/Projects/"}), docs);
  const auto home = never_read_guards("/Users/me", false, {"/Users/me"});
  EXPECT_EQ(home.size(), 8u);
  EXPECT_EQ(count_reason(home, "keys and tokens the agent was not given"), 8u);
  EXPECT_EQ(never_read_guards("/Users/me", false, {"/"}).size(), 8u);
  EXPECT_EQ(never_read_guards("/Users/me", false, {"/Users/me/.ssh"}).size(), 22u);
}

TEST(NeverReadGuards, LinuxUsesTheXdgFoldersAndResolvesLinks) {
  qm::testing::TempDir tmp;
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home / "Dokumente" / "vault");
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_directory_symlink(home / "Dokumente" / "vault", tmp.path() / "elsewhere" / "link");
  const std::string user_dirs =
      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente/\"\nXDG_TEMPLATES_DIR=\"$HOME/\"\nXDG_MUSIC_DIR=\"/srv/music\"\n";
  EXPECT_EQ(xdg_user_folders(user_dirs), (std::vector<std::string>{"Schreibtisch", "Dokumente", "/srv/music"}));

  const std::string h = fs::canonical(home).string();
  const auto plain = never_read_guards(h, GuardPlatform::linux, {}, user_dirs);
  EXPECT_EQ(plain.size(), 3u + 20u);
  EXPECT_TRUE(has(plain, h + "/Dokumente"));
  EXPECT_TRUE(has(plain, "/srv/music"));
  EXPECT_TRUE(has(plain, h + "/.local/share/keyrings"));
  EXPECT_EQ(plain.front().reason, "the person's own files and other apps' data");

  // A vault reached through a link, or written with "..", still lies inside
  // Dokumente: that folder opens, nothing else does.
  for (const std::string& granted : {(tmp.path() / "elsewhere" / "link").string(), h + "/x/../Dokumente/vault"}) {
    const auto g = never_read_guards(h, GuardPlatform::linux, {granted}, user_dirs);
    EXPECT_FALSE(has(g, h + "/Dokumente")) << granted;
    EXPECT_EQ(g.size(), plain.size() - 1) << granted;
  }
  // No user-dirs file: the usual six.
  EXPECT_EQ(never_read_guards(h, GuardPlatform::linux, {}).size(), 6u + 20u);
  // An empty granted entry names no folder: it opens nothing (read as "/" it
  // would open them all).
  EXPECT_EQ(never_read_guards(h, GuardPlatform::linux, {"", "  "}, user_dirs), plain);
  EXPECT_EQ(never_read_guards("/Users/me", false, {""}).size(), 22u);
  for (std::string_view key : {"/.config/gh", "/.netrc", "/.git-credentials", "/.password-store", "/.aws"}) {
    EXPECT_TRUE(has(plain, h + std::string(key))) << key;
  }
  // A granted home opens the personal folders but never a credential folder.
  EXPECT_EQ(never_read_guards(h + "/", GuardPlatform::linux, {h}, user_dirs).size(), 1u + 20u);
}

// The memo answers from what it learnt of each folder above a path; every
// answer must be the one the full walk gives, whatever links, files, missing
// parts, dots or unreadable folders lie on the way, and asked in any order.
TEST(ResolvedPathMemo, AnswersAsTheFullWalkDoes) {
  qm::testing::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const std::string r = root.string();
  fs::create_directories(root / "home/code/app");
  fs::create_directories(root / "real/deep");
  fs::create_directories(root / "shut/inner");
  tmp.write("home/file.txt", "x");
  fs::create_directory_symlink(root / "real", root / "home/link");
  fs::create_directory_symlink("../real/deep", root / "home/rel-link");
  fs::create_symlink(root / "nowhere/at-all", root / "home/dangling");
  fs::create_directory_symlink(root / "home/loop-b", root / "home/loop-a");
  fs::create_directory_symlink(root / "home/loop-a", root / "home/loop-b");
  fs::create_directory_symlink(root / "home", root / "home/code/up");

  const std::vector<std::string> paths = {"/",
                                          "",
                                          "relative/path",
                                          ".",
                                          r,
                                          r + "/home",
                                          r + "/home/",
                                          r + "//home/code",
                                          r + "/home/code/app",
                                          r + "/home/code/app/missing",
                                          r + "/home/missing/deeper/still",
                                          r + "/home/file.txt",
                                          r + "/home/file.txt/below",
                                          r + "/home/file.txt/",
                                          r + "/home/link",
                                          r + "/home/link/deep",
                                          r + "/home/link/deep/missing",
                                          r + "/home/link/missing/../deep",
                                          r + "/home/rel-link",
                                          r + "/home/rel-link/x",
                                          r + "/home/dangling",
                                          r + "/home/dangling/x",
                                          r + "/home/loop-a",
                                          r + "/home/loop-a/x",
                                          r + "/home/code/up/code/up/file.txt",
                                          r + "/home/./code/../link",
                                          r + "/home/missing/../code",
                                          r + "/shut",
                                          r + "/shut/inner",
                                          r + "/shut/inner/x"};
  std::vector<std::string> walked;
  for (const std::string& p : paths) walked.push_back(resolved_path(p));
  // A folder that cannot be searched: what lies inside it cannot be looked
  // at (root reads it all the same, which the table then covers as well).
  fs::permissions(root / "shut", fs::perms::owner_read, fs::perm_options::replace);
  std::vector<std::string> shut_walked;
  for (size_t i = paths.size() - 3; i < paths.size(); ++i) shut_walked.push_back(resolved_path(paths[i]));

  for (const bool backwards : {false, true}) {
    const ResolvedPathMemo memo;
    const ResolvedPathMemo nested;
    for (size_t k = 0; k < paths.size(); ++k) {
      const size_t i = backwards ? paths.size() - 1 - k : k;
      const std::string& want = i + 3 >= paths.size() ? shut_walked[i + 3 - paths.size()] : walked[i];
      EXPECT_EQ(resolved_path(paths[i]), want) << paths[i];
      EXPECT_EQ(resolved_path(paths[i]), want) << paths[i] << " (asked again)";
    }
  }
  fs::permissions(root / "shut", fs::perms::owner_all, fs::perm_options::replace);
  // Once the memo is gone, a changed link is seen again.
  fs::remove(root / "home/link");
  fs::create_directory_symlink(root / "home/code", root / "home/link");
  EXPECT_EQ(resolved_path(r + "/home/link/app"), r + "/home/code/app");
}

}  // namespace
}  // namespace qm::decisions
