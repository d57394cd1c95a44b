#include "platform/folder_presence.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the watch handed over, waited for.
struct Heard {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<FolderLeft> left;
  int calls = 0;

  FolderLeftHandler handler() {
    return [this](const FolderLeft& l) {
      std::lock_guard g(lock);
      left = l;
      ++calls;
      changed.notify_all();
    };
  }
  std::optional<FolderLeft> wait(std::chrono::seconds bound) {
    std::unique_lock g(lock);
    changed.wait_for(g, bound, [&] { return left.has_value(); });
    return left;
  }
};

TEST(FolderPresence, EachWayAFolderLeavesItsPathIsHeardWithWhereItWent) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& tmp)> leave;  // on tmp/home/Tallyfern
    std::optional<const char*> moved_to;             // below tmp
    std::chrono::milliseconds look_every;
    const char* spelling = "";  // added to the watched path
  };
  const Case cases[] = {
      {"renamed beside", [](const fs::path& t) { fs::rename(t / "home/Tallyfern", t / "home/Tallyfern-moved"); },
       "home/Tallyfern-moved", 60s},
      {"renamed beside, named with a trailing slash",
       [](const fs::path& t) { fs::rename(t / "home/Tallyfern", t / "home/Tallyfern-moved"); }, "home/Tallyfern-moved",
       60s, "/"},
      {"removed", [](const fs::path& t) { fs::remove_all(t / "home/Tallyfern"); }, std::nullopt, 60s},
      {"replaced by another folder",
       [](const fs::path& t) {
         fs::rename(t / "home/Tallyfern", t / "elsewhere");
         fs::create_directories(t / "home/Tallyfern");
       },
       std::nullopt, 60s},
      // Told by the kernel of the folder above it, long before a look.
      {"its parent renamed", [](const fs::path& t) { fs::rename(t / "home", t / "home-moved"); }, std::nullopt, 600s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qm::testing::TempDir tmp;
    const fs::path root = (tmp / "home" / "Tallyfern").string() + c.spelling;
    fs::create_directories(root);
    const auto id = folder_identity(root);
    ASSERT_TRUE(id);
    Heard heard;
    auto watch = FolderPresence::start(root, *id, heard.handler(), c.look_every);
    ASSERT_TRUE(watch) << watch.error().display();
    // Past the watch's first look, so that only what the kernel tells (or
    // a later look) can hear the folder leave: the watches are set before
    // start returns, and this pause only keeps that first look out of it.
    std::this_thread::sleep_for(200ms);
    c.leave(tmp.path());
    const auto left = heard.wait(60s);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->path, root);
    EXPECT_EQ(left->moved_to, c.moved_to ? std::optional<fs::path>(tmp / *c.moved_to) : std::nullopt);
    (*watch)->stop();
    EXPECT_EQ(heard.calls, 1);
  }
}

// A folder removed and another made at its place is another folder, even
// where the file system hands it the same inode: their birth times differ.
TEST(FolderPresence, AFolderMadeAgainAtAPlaceIsAnotherFolder) {
  qm::testing::TempDir dir;
  const fs::path place = dir.path() / "vault";
  fs::create_directory(place);
  const auto first = folder_identity(place);
  ASSERT_TRUE(first);
  EXPECT_EQ(folder_identity(place), first) << "the same folder, looked at again";
  if (!folder_birth_ns(place)) GTEST_SKIP() << "this file system tells no birth times";
  for (int again = 0; again < 20; ++again) {
    fs::remove(place);
    fs::create_directory(place);
    EXPECT_NE(folder_identity(place), first) << "made again, try " << again;
  }
}

TEST(FolderPresence, AFolderInPlaceIsNotHeardAndTheWatchStops) {
  qm::testing::TempDir tmp;
  const fs::path root = tmp / "Tallyfern";
  fs::create_directories(root);
  Heard heard;
  auto watch = FolderPresence::start(root, *folder_identity(root), heard.handler(), 10ms);
  ASSERT_TRUE(watch);
  // Changes inside it leave it in place, however many looks pass.
  fs::create_directories(root / "Notes");
  fs::rename(root / "Notes", root / "Notes2");
  std::this_thread::sleep_for(100ms);
  (*watch)->stop();
  EXPECT_EQ(heard.calls, 0);
  EXPECT_FALSE(folder_identity(tmp / "missing"));
  std::ofstream(tmp / "file") << "x";
  EXPECT_FALSE(folder_identity(tmp / "file"));
}

}  // namespace
}  // namespace qm::platform
