#include "core-lib/services/life/life_map_files.h"

#include <gtest/gtest.h>

#include "core-lib/services/life/life_test_support.h"
#include "core/models/vault_layout.h"
#include "platform/testing/temp_dir.h"

namespace qm::life {
namespace {
namespace fs = std::filesystem;

using life_testing::slurp;
using life_testing::write;

TEST(LifeMapFiles, OnlyPlainNamesBelowTheNotesRootArePaths) {
  const fs::path root = "/v/Notes";
  EXPECT_EQ(resolve_life_map_path(root, "Notes/quillmoor/who/friend.md"), root / "quillmoor/who/friend.md");
  for (const char* refused : {"Notes/quillmoor/who/../x.md", "Notes//x.md", "Notes/x/", "Notes/", "Notes/a\\b.md",
                              "Notes/C:/x.md", "Other/x.md", "Notes/./x.md"}) {
    EXPECT_EQ(resolve_life_map_path(root, refused), std::nullopt) << refused;
  }
  qm::testing::TempDir dir;
  auto refused = write_life_map_file(dir.path(), "Notes/quillmoor/../../x.md", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Notes/quillmoor/../../x.md is not a life map path");
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "x.md"));
  // A folder that does not exist yet is made.
  ASSERT_TRUE(write_life_map_file(dir.path(), "Notes/quillmoor/who/new/a.md", "a"));
  EXPECT_EQ(slurp(dir.path() / "quillmoor/who/new/a.md"), "a");
}

TEST(LifeMapFiles, GathersTheMarkdownOfBothFolders) {
  qm::testing::TempDir dir;
  write(dir / "quillmoor/who/friend.txt", "t");
  write(dir / "quillmoor/who/sub/friend.md", "s");
  write(dir / "quillmoor/maps/life/map.md", "m");
  write(dir / "quillmoor/elsewhere.md", "e");
  const auto files = collect_life_map_files(dir.path());
  EXPECT_EQ(files, (decisions::maps::VaultFileSet{{"Notes/quillmoor/maps/life/map.md", "m"},
                                                  {"Notes/quillmoor/who/sub/friend.md", "s"}}));
}

class LifeMapSync : public ::testing::Test {
 protected:
  LifeMapSync() {
    config_.quillmoor_path = dir_.path().string();
    write(registry() / "ada/people/me.md", "---\nname: Ada\nis_me: true\n---\n");
    write(registry() / "ada/people/bo.md", "---\nname: Bo\nphoto_count: 4\n---\n");
  }
  fs::path notes() const { return models::notes_dir(config_); }
  fs::path registry() const { return models::registry_dir(config_); }
  qm::testing::TempDir dir_;
  models::AppConfig config_;
};

TEST_F(LifeMapSync, WritesTheArchivesPeopleThenThoseNamedAtSetUp) {
  auto first = sync_life_map(config_);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, 3u);  // the map, Bo's who note and Bo's party note
  EXPECT_NE(slurp(notes() / "quillmoor/maps/life/map.md").find("name: Ada"), std::string::npos);
  EXPECT_TRUE(fs::exists(notes() / "quillmoor/maps/life/parties/bo.md"));
  auto again = sync_life_map(config_);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);

  write(notes() / "setup.md", "- named: Cy = friend\n");
  auto named = sync_life_map(config_);
  ASSERT_TRUE(named) << named.error().message();
  EXPECT_GE(*named, 1u);
  EXPECT_TRUE(fs::exists(notes() / "quillmoor/maps/life/parties/cy.md"));
}

TEST_F(LifeMapSync, StopsAtTheFirstFailedWriteAndKeepsTheWritesBefore) {
  write(notes() / "quillmoor/maps/life/parties", "a file where the folder should be");
  auto failed = sync_life_map(config_);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(fs::exists(notes() / "quillmoor/maps/life/map.md"));
  EXPECT_TRUE(fs::exists(notes() / "quillmoor/who/bo.md"));
}

}  // namespace
}  // namespace qm::life
