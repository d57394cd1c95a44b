#include "core-lib/services/vault/asset_files_async.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core-lib/runtime/testing/run_task.h"
#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;

TEST(AssetFilesAsync, TheNotesOfAFolderTreeOffTheRuntimeThreads) {
  qm::testing::TempDir dir;
  dir.write("a.md", "a");
  dir.write("deep/b.MD", "b");
  dir.write("c.txt", "c");
  dir.write("deep/er/d.md", "d");
  runtime::Runtime rt(1);
  auto listed = qm::testing::run(rt, list_asset_files_async(dir.path()));
  ASSERT_TRUE(listed) << listed.error().display();
  std::vector<std::string> names;
  for (const fs::path& p : *listed) names.push_back(p.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.md", "d.md"}));
  auto missing = qm::testing::run(rt, list_asset_files_async(dir / "absent"));
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
}

}  // namespace
}  // namespace qm::base
