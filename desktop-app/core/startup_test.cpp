#include "desktop-app/core/startup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop-app/core/app_log.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

std::string log_text() {
  std::ifstream in(app_log_path());
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Startup, TheProcessMovesIntoTheVaultsWorkingFolder) {
  const fs::path before = fs::current_path();
  const auto folder = enter_working_folder();
  const fs::path after = fs::current_path();
  fs::current_path(before);
  ASSERT_TRUE(folder);
  EXPECT_EQ(after, *folder);
  EXPECT_EQ(folder->filename(), "agent-cwd");
  EXPECT_NE(log_text().find("[floor] working directory set to " + folder->string()), std::string::npos);
  ASSERT_TRUE(app_local_dir());
  EXPECT_TRUE(app_local_dir()->is_absolute());
  EXPECT_EQ(first_seen_path("/a"), fs::path("/a/first-run-sent/first_seen"));
}

TEST(Startup, AWorkingFolderThatCannotBeEnteredIsLoggedAndStartUpGoesOn) {
  const fs::path before = fs::current_path();
  const auto made = enter_working_folder();
  ASSERT_TRUE(made);
  fs::current_path(before);
  // A file where the folder should be: the move fails.
  fs::remove_all(*made);
  { std::ofstream(*made) << "not a folder"; }
  EXPECT_EQ(enter_working_folder(), std::nullopt);
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_NE(log_text().find("[floor] could not move to " + made->string() + " ("), std::string::npos) << log_text();
  fs::remove(*made);
}

}  // namespace
}  // namespace qm::desktop
