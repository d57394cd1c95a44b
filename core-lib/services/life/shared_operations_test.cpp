#include "core-lib/services/life/shared_operations.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/services/life/life_test_support.h"
#include "platform/testing/temp_dir.h"

namespace qm::life {
namespace {
namespace fs = std::filesystem;

TEST(LifeSharedOperations, RemindersAreNotSupportedHere) {
  const RemindersAccess access = reminders_access();
  EXPECT_EQ(access.status, "not_supported");
  EXPECT_FALSE(access.granted);
}

TEST(LifeSharedOperations, OnlyARegularMapFileMakesAMapFolder) {
  qm::testing::TempDir dir;
  life_testing::write(dir / "map/map.md", "---\nrecord: map\n---\n");
  fs::create_directories(dir / "folder/map.md");
  fs::create_directories(dir / "linked");
  fs::create_symlink(dir / "map/map.md", dir / "linked/map.md");
  fs::create_directories(dir / "empty");
  EXPECT_TRUE(folder_holds_map_file(dir / "map"));
  for (const char* not_a_map : {"folder", "linked", "empty", "missing"}) {
    EXPECT_FALSE(folder_holds_map_file(dir / not_a_map)) << not_a_map;
  }
}

TEST(LifeSharedOperations, TheRowOfARegisterResult) {
  auto row = [](std::string_view text) { return register_row_of(*codec::read_from_text<json::Value>(text)); };
  EXPECT_EQ(json::to_text(*row(R"({"row":{"name":"Acme"},"score":1})")), R"({"name":"Acme"})");
  ASSERT_TRUE(row(R"({"row":null})"));
  EXPECT_TRUE(row(R"({"row":null})")->is_null());
  EXPECT_FALSE(row(R"({"name":"Acme"})"));
  EXPECT_FALSE(row(R"([{"row":1}])"));
  EXPECT_FALSE(row("null"));
}

}  // namespace
}  // namespace qm::life
