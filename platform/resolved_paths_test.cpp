#include "platform/resolved_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Each step changes the folders, then asks again: the answer is the one
// std::filesystem::canonical gives for the same path at that moment, the
// folders asked for before notwithstanding.
TEST(CanonicalPath, AnswersAsTheSystemResolvesNowWhateverWasResolvedBefore) {
  qm::testing::TempDir dir;
  const fs::path root = dir.path() / "vault";
  fs::create_directories(root / "Registry" / "alice");
  fs::create_directories(dir.path() / "elsewhere" / "Notes");
  struct Step {
    std::string what;
    std::function<void()> change;
    fs::path asked;
  };
  const std::vector<Step> steps = {
      {"the root", [] {}, root},
      {"a folder below it", [] {}, root / "Registry" / "alice"},
      {"a link below it", [&] { fs::create_directory_symlink(dir.path() / "elsewhere" / "Notes", root / "Notes"); },
       root / "Notes"},
      {"a climb through the link", [] {}, root / "Notes" / ".." / "Notes"},
      {"the root moved, a link at its name",
       [&] {
         fs::rename(root, dir.path() / "moved");
         fs::create_directory_symlink(dir.path() / "moved", root);
       },
       root / "Registry"},
      {"a relative path", [&] { fs::current_path(dir.path()); }, fs::path("vault") / "Registry" / "alice"},
  };
  const fs::path before = fs::current_path();
  for (const Step& step : steps) {
    step.change();
    std::error_code ec, expected_ec;
    const fs::path got = canonical_path(step.asked, ec);
    const fs::path expected = fs::canonical(step.asked, expected_ec);
    ASSERT_FALSE(expected_ec) << step.what;
    EXPECT_FALSE(ec) << step.what << ": " << ec.message();
    EXPECT_EQ(got, expected) << step.what;
  }
  fs::current_path(before);

  std::error_code ec;
  EXPECT_TRUE(canonical_path(dir.path() / "missing", ec).empty());
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace qm::platform
