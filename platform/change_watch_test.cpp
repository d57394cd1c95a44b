#include "platform/change_watch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Each folder's changes come under its own tag, read at once, without a
// thread; a folder watched twice keeps its one watch; a change below a
// folder not watched is not seen, a link is not followed, and a folder
// removed is a change of its own tag.
TEST(ChangeWatch, ReportsEachFoldersChangesUnderItsTagAndOnlyOnce) {
  qm::testing::TempDir dir;
  const fs::path days = dir / "days", weeks = dir / "weeks";
  fs::create_directories(days / "sub");
  fs::create_directories(weeks);
  auto watch = ChangeWatch::open();
  ASSERT_TRUE(watch) << watch.error().display();
  EXPECT_EQ(watch->watch(days, 0), Result<bool>(true));
  EXPECT_EQ(watch->watch(weeks, 3), Result<bool>(true));
  EXPECT_EQ(watch->watch(days, 0), Result<bool>(false));
  EXPECT_EQ(watch->changed(), 0u);

  std::ofstream(weeks / "W01.md") << "x";
  EXPECT_EQ(watch->changed(), 1u << 3);
  EXPECT_EQ(watch->changed(), 0u);
  std::ofstream(days / "sub" / "01.md") << "x";  // below days, in a folder not watched
  EXPECT_EQ(watch->changed(), 0u);
  {
    std::ofstream in_place(weeks / "W01.md", std::ios::app);
    in_place << "y";
  }
  fs::permissions(days / "sub", fs::perms::owner_all);
  EXPECT_EQ(watch->changed(), (1u << 3) | 1u);  // written in place; a folder's entry given other permissions

  fs::create_directory_symlink(weeks, dir / "link");
  EXPECT_FALSE(watch->watch(dir / "link", 1));  // a link is not followed
  fs::remove_all(weeks);
  EXPECT_EQ(watch->changed(), 1u << 3);
  EXPECT_EQ(watch->watch(weeks, 3).has_value(), false);
  EXPECT_EQ(watch->changed(), 0u);
  EXPECT_TRUE(ChangeWatch::sees_every_change(dir.path()));
}

}  // namespace
}  // namespace qm::platform
