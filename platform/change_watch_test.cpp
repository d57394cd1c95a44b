#include "platform/change_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The entries are named with their folder and tag; a folder gone is named
// by an entry without a name; a folder made is marked as one.
TEST(ChangeWatch, NamesTheEntriesThatChanged) {
  qm::testing::TempDir dir;
  const fs::path cards = dir / "cards";
  fs::create_directories(cards);
  auto watch = ChangeWatch::open();
  ASSERT_TRUE(watch) << watch.error().display();
  ASSERT_TRUE(watch->watch(cards, 2));
  std::ofstream(cards / "a.md") << "x";
  fs::create_directory(cards / "sub");
  std::vector<ChangeWatch::Entry> entries;
  ASSERT_TRUE(watch->changed_entries(entries));
  ASSERT_FALSE(entries.empty());
  for (const auto& e : entries) {
    EXPECT_EQ(e.folder, cards);
    EXPECT_EQ(e.tag, 2u);
    EXPECT_TRUE(e.name == "a.md" || (e.name == "sub" && e.is_folder)) << e.name;
  }
  entries.clear();
  fs::remove_all(cards);
  ASSERT_TRUE(watch->changed_entries(entries));
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.name.empty(); }));
  entries.clear();
  EXPECT_TRUE(watch->changed_entries(entries));
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace qm::platform
