#include "base/legacy_settings.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;
using Kind = LegacyFolderMove::Kind;
using qm::testing::TempDir;

TEST(MoveLegacySettingsFolder, MovesOnlyWhenTheNewNameIsFree) {
  TempDir vault;
  vault.write(".quillmoor/config.json", "{}");
  auto moved = move_legacy_settings_folder(vault.path(), ".tallyfern");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->kind, Kind::Moved);
  EXPECT_EQ(moved->new_path, vault / ".tallyfern");
  EXPECT_EQ(TempDir::read(vault / ".tallyfern/config.json"), "{}");
  EXPECT_FALSE(fs::exists(vault / ".quillmoor"));

  // Now only .tallyfern exists.
  EXPECT_EQ(move_legacy_settings_folder(vault.path(), ".tallyfern")->kind, Kind::NotNeeded);
}

TEST(MoveLegacySettingsFolder, LeavesThingsAloneOtherwise) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> setup;
    const char* new_name;
    Kind kind;
  };
  const Case cases[] = {
      {"both folders", [](const TempDir& v) { v.write(".quillmoor/a", "1"), v.write(".tallyfern/b", "2"); },
       ".tallyfern", Kind::BothExist},
      {"a file has the new name", [](const TempDir& v) { v.write(".quillmoor/a", "1"), v.write(".tallyfern", ""); },
       ".tallyfern", Kind::BothExist},
      {"a dangling link has the new name",
       [](const TempDir& v) {
         v.write(".quillmoor/a", "1");
         fs::create_symlink(v / "nowhere", v / ".tallyfern");
       },
       ".tallyfern", Kind::BothExist},
      {"neither", [](const TempDir&) {}, ".tallyfern", Kind::NotNeeded},
      {"old name is a file", [](const TempDir& v) { v.write(".quillmoor", "x"); }, ".tallyfern", Kind::NotNeeded},
      {"new name is the old one", [](const TempDir& v) { v.write(".quillmoor/a", "1"); }, ".quillmoor",
       Kind::NotNeeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir vault;
    c.setup(vault);
    auto before = std::vector<fs::path>(fs::directory_iterator(vault.path()), {});
    auto result = move_legacy_settings_folder(vault.path(), c.new_name);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, c.kind);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(vault.path()), {}).size(), before.size());
  }
}

TEST(MoveLegacySettingsFolder, ReturnsTheRenameError) {
  TempDir vault;
  vault.write(".quillmoor/a", "1");
  // Asking about a name this long fails too, which counts as nothing there.
  const std::string too_long(300, 'x');
  auto result = move_legacy_settings_folder(vault.path(), too_long);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "File name too long (os error 36)");
  EXPECT_TRUE(fs::is_directory(vault / ".quillmoor"));
}

}  // namespace
}  // namespace qm::base
