#include "platform/tree_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {
namespace fs = std::filesystem;

class TreeWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path() / "root";
    fs::create_directories(root_ / "a" / "b");
    auto started = TreeWatch::start({root_}, [this](const TreeEntrySeen& seen) {
      std::lock_guard hold(lock_);
      seen_.push_back(seen.path);
    });
    ASSERT_TRUE(started) << started.error().display();
    watch_ = std::move(*started);
  }
  void TearDown() override { watch_.reset(); }
  bool handed_over(const fs::path& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      {
        std::lock_guard hold(lock_);
        if (std::find(seen_.begin(), seen_.end(), path) != seen_.end()) return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  qm::testing::TempDir tmp_;
  fs::path root_;
  std::mutex lock_;
  std::vector<fs::path> seen_;
  std::unique_ptr<TreeWatch> watch_;
};

// A folder made with everything in it at once, and a tree renamed in from
// outside, are handed over whole; a folder renamed within the tree is
// named by its new path from then on.
TEST_F(TreeWatchTest, EveryEntryIsHandedOverByThePathItHasNow) {
  fs::create_directories(root_ / "n" / "m" / "k");
  std::ofstream(root_ / "n" / "m" / "k" / "f") << "x";
  EXPECT_TRUE(handed_over(root_ / "n" / "m" / "k" / "f"));

  fs::create_directories(tmp_.path() / "outside" / "deep");
  std::ofstream(tmp_.path() / "outside" / "deep" / "g") << "x";
  fs::rename(tmp_.path() / "outside", root_ / "a" / "in");
  EXPECT_TRUE(handed_over(root_ / "a" / "in"));
  EXPECT_TRUE(handed_over(root_ / "a" / "in" / "deep" / "g"));

  fs::rename(root_ / "a", root_ / "c");
  EXPECT_TRUE(handed_over(root_ / "c"));
  std::ofstream(root_ / "c" / "b" / "late") << "x";
  EXPECT_TRUE(handed_over(root_ / "c" / "b" / "late"));
  std::lock_guard hold(lock_);
  EXPECT_EQ(std::count(seen_.begin(), seen_.end(), root_ / "a" / "b" / "late"), 0);
}

}  // namespace
}  // namespace qm::platform
