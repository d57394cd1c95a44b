#include "core-lib/services/home_guard/guard_context.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core-lib/services/home_guard/testing_home.h"
#include "base/paths.h"

namespace qm::services::home_guard {
namespace {

namespace fs = std::filesystem;

bool closes(const HomeGuardLists& lists, const std::string& path) {
  for (const auto& f : lists.closed_folders) {
    if (f.path == path) return true;
  }
  return false;
}

TEST(HomeGuardLists, MapsOpenOnlyTheirReposAndVettedSharedFolders) {
  testing::FakeHome home;
  for (const char* folder : {"code/app", "code/site", "Work/Shop", "Documents/code/tool"}) {
    fs::create_directories(home.home() / folder);
  }
  home.map("shop",
           "---\nrecord: map\nname: Shop\nshared: [~/Work/Shop (the team drive), ~/.ssh, /]\n---\n"
           "repo: ~/code/app\nThe site lives in ~/code/site.\n");
  home.map("bad", "repo: /\nrepo: ~\nrepo: ~/\nrepo: " + home.h() +
                      "/..\nrepo: ~/.ssh\nrepo: ~/.config\n"
                      "repo: ~/Documents\nrepo: //server/share\nrepo: relative/path\n");
  home.map("tool", "repo: '~/Documents/code/tool'\n");
  fs::create_directories(home.vault() / "Notes/lurewell/maps/empty");

  const HomeGuardLists lists = home_guard_lists(home.v(), home.h());
  const std::string logs = base::app_logs_dir().string();
  EXPECT_EQ(lists.readable_roots, (std::vector<std::string>{home.v(), home.h() + "/.browser-automation/downloads", logs,
                                                            home.h() + "/code/app", home.h() + "/Work/Shop",
                                                            home.h() + "/Documents/code/tool"}));
  // A folder a map opens inside a personal folder opens that folder; the key
  // folders stay closed whatever the maps say.
  EXPECT_FALSE(closes(lists, home.h() + "/Documents"));
  EXPECT_TRUE(closes(lists, home.h() + "/Downloads"));
  EXPECT_TRUE(closes(lists, home.h() + "/.ssh"));
  EXPECT_TRUE(closes(lists, home.h() + "/.config/gh"));
}

TEST(HomeGuardLists, TheProjectFolderIsNeverTheHomeFolderOrAboveIt) {
  testing::FakeHome home;
  for (const std::string& project : {home.h(), home.h() + "/", home.home().parent_path().string(), std::string("/")}) {
    const HomeGuardLists lists = home_guard_lists(project, home.h());
    ASSERT_FALSE(lists.readable_roots.empty());
    EXPECT_NE(lists.readable_roots[0], project) << project;
    EXPECT_TRUE(closes(lists, home.h() + "/Documents")) << project;
  }
  // A vault kept in a personal folder stays readable.
  const std::string documents = home.h() + "/Documents";
  const HomeGuardLists lists = home_guard_lists(documents, home.h());
  EXPECT_EQ(lists.readable_roots[0], documents);
  EXPECT_FALSE(closes(lists, documents));
}

TEST(HomeGuardLists, PersonalFoldersFollowTheUserDirsFile) {
  testing::FakeHome home;
  home.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\nXDG_MUSIC_DIR=\"$HOME/\"\n");
  const HomeGuardLists lists = home_guard_lists(home.v(), home.h());
  EXPECT_TRUE(closes(lists, home.h() + "/Papiers"));
  EXPECT_FALSE(closes(lists, home.h() + "/Documents"));
}

}  // namespace
}  // namespace qm::services::home_guard
