#include "decisions/never_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

}  // namespace
}  // namespace qm::decisions
