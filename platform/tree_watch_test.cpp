#include "platform/tree_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/testing/as_other_user.h"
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

// As a user who is not root, a folder another program of the same user
// closed to its owner (0311: no read) is opened to it again and watched:
// what is made inside is handed over. Run in a child that became nobody.
TEST(TreeWatchAsAUser, AFolderClosedToItsOwnerIsOpenedAndWatched) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs as root only (it becomes nobody)";
  char pattern[] = "/tmp/qm-watch-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path top(pattern);
  ASSERT_EQ(::chown(top.c_str(), qm::testing::kNobody, qm::testing::kNobody), 0);
  const auto said = qm::testing::output_as_user(qm::testing::kNobody, [&](int out) {
    const fs::path root = top / "Notes";
    if (::mkdir(root.c_str(), 0700) != 0) return 3;
    std::mutex lock;
    std::vector<fs::path> seen, unseen;
    auto watch = TreeWatch::start({root}, [&](const TreeEntrySeen& e) {
      std::lock_guard hold(lock);
      (e.unseen ? unseen : seen).push_back(e.path);
    });
    if (!watch) return 4;
    const auto handed = [&](const fs::path& path) {
      for (int i = 0; i < 3000; ++i) {
        {
          std::lock_guard hold(lock);
          if (std::find(seen.begin(), seen.end(), path) != seen.end()) return true;
        }
        ::usleep(10000);
      }
      return false;
    };
    // Closed before it comes into the tree: a watcher quick enough to list
    // it between its making and its closing would need nothing opened.
    const fs::path made = top / "locked", locked = root / "locked";
    if (::mkdir(made.c_str(), 0700) != 0 || ::chmod(made.c_str(), 0311) != 0 ||
        ::rename(made.c_str(), locked.c_str()) != 0)
      return 5;
    if (!handed(locked)) return 6;
    if (::mkdir((locked / "p").c_str(), 0700) != 0 || ::mkdir((locked / "p" / ".git").c_str(), 0700) != 0) return 7;
    const bool found = handed(locked / "p" / ".git");
    struct stat st {};
    ::stat(locked.c_str(), &st);
    const std::string report =
        (found ? "found " : "missed ") + std::to_string(st.st_mode & 0777) + " " + std::to_string(unseen.size()) + "\n";
    (void)!::write(out, report.data(), report.size());
    watch->reset();
    return 0;
  });
  std::error_code ec;
  fs::remove_all(top, ec);
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "found " + std::to_string(0711) + " 0\n");
}

}  // namespace
}  // namespace qm::platform
