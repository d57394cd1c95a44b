#include "platform/folder_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/idle_memory.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Collects batches and waits for a condition on them.
struct Batches {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::vector<FolderEvent>> seen;

  FolderBatchHandler handler() {
    return [this](std::vector<FolderEvent> b) {
      std::lock_guard lock(m);
      seen.push_back(std::move(b));
      cv.notify_all();
    };
  }
  bool wait_for(const std::function<bool(const FolderEvent&)>& match, std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, limit, [&] {
      for (const auto& b : seen)
        for (const FolderEvent& e : b)
          if (match(e)) return true;
      return false;
    });
  }
};

TEST(FolderWatcher, ReportsWritesInNewSubFoldersAndRemovals) {
  testing::TempDir dir;
  fs::create_directories(dir / "tree");
  Batches batches;
  auto watcher = FolderWatcher::start(dir / "tree", 50ms, batches.handler());
  ASSERT_TRUE(watcher) << watcher.error().display();

  dir.write("tree/a.md", "one");
  // A folder made with a file in it at once: the file is still reported.
  dir.write("tree/2024/deep/b.md", "two");
  const fs::path a = dir / "tree/a.md", b = dir / "tree/2024/deep/b.md";
  EXPECT_TRUE(batches.wait_for([&](const FolderEvent& e) { return e == FolderEvent{a, FolderChange::written}; }));
  EXPECT_TRUE(batches.wait_for([&](const FolderEvent& e) { return e == FolderEvent{b, FolderChange::written}; }));
  dir.write("tree/2024/deep/c.md", "three");
  EXPECT_TRUE(batches.wait_for([&](const FolderEvent& e) { return e.path == dir / "tree/2024/deep/c.md"; }));

  fs::remove(a);
  EXPECT_TRUE(batches.wait_for([&](const FolderEvent& e) { return e == FolderEvent{a, FolderChange::removed}; }));

  // A path changed many times in a burst is reported once in its batch.
  {
    std::lock_guard lock(batches.m);
    batches.seen.clear();
  }
  for (int i = 0; i < 20; ++i) dir.write("tree/burst.md", std::to_string(i));
  EXPECT_TRUE(batches.wait_for([&](const FolderEvent& e) { return e.path == dir / "tree/burst.md"; }));
  std::lock_guard lock(batches.m);
  for (const auto& batch : batches.seen)
    EXPECT_LE(std::ranges::count(batch, FolderEvent{dir / "tree/burst.md", FolderChange::written}), 1);
}

// A folder that leaves the tree (moved out, into a folder made outside it
// after the start, or deleted whole) is reported removed; one moved out is
// no longer watched, and one moved within is watched at its new place.
TEST(FolderWatcher, AFolderThatLeavesTheTreeIsReportedRemoved) {
  testing::TempDir dir;
  for (const char* folder : {"tree/out/deep", "tree/trashed", "tree/deleted/deep", "tree/moved", "away"})
    fs::create_directories(dir / folder);
  dir.write("tree/out/deep/a.md", "a");
  Batches batches;
  auto watcher = FolderWatcher::start(dir / "tree", 50ms, batches.handler());
  ASSERT_TRUE(watcher) << watcher.error().display();
  const auto removed = [&](const char* rel) {
    return batches.wait_for([&](const FolderEvent& e) { return e == FolderEvent{dir / rel, FolderChange::removed}; });
  };

  fs::rename(dir / "tree/out", dir / "away/out");
  EXPECT_TRUE(removed("tree/out"));
  fs::create_directories(dir / ".trash");
  fs::rename(dir / "tree/trashed", dir / ".trash/trashed");
  EXPECT_TRUE(removed("tree/trashed"));
  dir.write("tree/deleted/deep/b.md", "b");
  EXPECT_TRUE(batches.wait_for([&](const FolderEvent& e) { return e.path == dir / "tree/deleted/deep/b.md"; }));
  fs::remove_all(dir / "tree/deleted");
  EXPECT_TRUE(removed("tree/deleted"));
  fs::rename(dir / "tree/moved", dir / "tree/renamed");
  EXPECT_TRUE(removed("tree/moved"));

  // What happens in the moved-out folder is not this tree's any more; what
  // happens in the renamed one is, at its new place.
  dir.write("away/out/deep/later.md", "not ours");
  dir.write("tree/renamed/c.md", "ours");
  const fs::path c = dir / "tree/renamed/c.md";
  EXPECT_TRUE(batches.wait_for([&](const FolderEvent& e) { return e == FolderEvent{c, FolderChange::written}; }));
  std::lock_guard lock(batches.m);
  for (const auto& batch : batches.seen)
    for (const FolderEvent& e : batch) EXPECT_NE(e.path.filename(), "later.md") << e.path;
}

TEST(FolderWatcher, NeverFollowsFolderLinksAndStopsCleanly) {
  testing::TempDir dir;
  fs::create_directories(dir / "tree/sub");
  fs::create_directory_symlink(dir / "tree", dir / "tree/sub/loop");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "tree/out");
  Batches batches;
  auto watcher = FolderWatcher::start(dir / "tree", 50ms, batches.handler());
  ASSERT_TRUE(watcher) << watcher.error().display();

  dir.write("outside/x.md", "not ours");
  dir.write("tree/sub/y.md", "ours");
  EXPECT_TRUE(batches.wait_for([&](const FolderEvent& e) { return e.path == dir / "tree/sub/y.md"; }));
  {
    std::lock_guard lock(batches.m);
    for (const auto& batch : batches.seen)
      for (const FolderEvent& e : batch) EXPECT_NE(e.path.filename(), "x.md");
  }

  (*watcher)->stop();
  (*watcher)->stop();
  const std::size_t before = [&] {
    std::lock_guard lock(batches.m);
    return batches.seen.size();
  }();
  dir.write("tree/sub/z.md", "after stop");
  // Nothing may arrive after the stop; absence has no condition to wait on,
  // so a short look only (a loaded machine can make it pass, never fail).
  std::this_thread::sleep_for(200ms);
  std::lock_guard lock(batches.m);
  EXPECT_EQ(batches.seen.size(), before);
}

TEST(FolderWatcher, AFolderScopeSeesOnlyTheRootsOwnFiles) {
  testing::TempDir dir;
  fs::create_directories(dir / "top/sub");
  Batches batches;
  auto watcher = FolderWatcher::start(dir / "top", 50ms, batches.handler(), WatchScope::folder);
  ASSERT_TRUE(watcher) << watcher.error().display();
  dir.write("top/sub/inner.md", "not seen");
  dir.write("top/new/inner.md", "not seen either");
  dir.write("top/own.md", "seen");
  EXPECT_TRUE(batches.wait_for([&](const FolderEvent& e) { return e.path == dir / "top/own.md"; }));
  // Written before it, so their events would have come in or before its batch.
  EXPECT_FALSE(batches.wait_for([&](const FolderEvent& e) { return e.path.filename() == "inner.md"; }, 200ms));
}

// A burst of files (a vault grown under the daemon) takes up the watcher's
// memory for its events, which its thread frees and would then keep while
// it waits: handed back once the tree is quiet, on the watcher's own
// thread. A change of a few files makes no release.
TEST(FolderWatcher, ABurstsMemoryIsHandedBackOnTheWatchersThread) {
  static std::atomic<int> releases{0};
  static std::atomic<std::size_t> handed_at_release{0};  // at the first release
  static std::atomic<std::size_t> handed{0};
  static std::mutex thread_lock;
  static std::thread::id release_thread, batch_thread;
  releases = 0;
  handed = 0;
  set_thread_memory_release([] {
    if (releases.load() == 0) handed_at_release = handed.load();
    std::lock_guard lock(thread_lock);
    release_thread = std::this_thread::get_id();
    ++releases;
  });
  struct Uninstall {
    ~Uninstall() { set_thread_memory_release(nullptr); }
  } uninstall;
  testing::TempDir dir;
  fs::create_directories(dir / "tree");
  Batches batches;
  auto watcher = FolderWatcher::start(dir / "tree", 20ms, [&](std::vector<FolderEvent> b) {
    {
      std::lock_guard lock(thread_lock);
      batch_thread = std::this_thread::get_id();
    }
    handed += b.size();
    batches.handler()(std::move(b));
  });
  ASSERT_TRUE(watcher) << watcher.error().display();

  for (int i = 0; i < 3; ++i) dir.write(fmt::format("tree/few-{}.md", i), "few");
  ASSERT_TRUE(batches.wait_for([&](const FolderEvent& e) { return e.path == dir / "tree/few-2.md"; }));
  constexpr int kBurst = 1500;
  for (int i = 0; i < kBurst; ++i) dir.write(fmt::format("tree/burst/{}.md", i), "burst");
  ASSERT_TRUE(batches.wait_for([&](const FolderEvent& e) { return e.path == dir / "tree/burst/1499.md"; }));
  for (int i = 0; i < 30'000 && releases.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  watcher->reset();

  ASSERT_GE(releases.load(), 1);
  EXPECT_GE(handed_at_release.load(), 1000u) << "released for a few files";
  std::lock_guard lock(thread_lock);
  EXPECT_EQ(release_thread, batch_thread);
}

TEST(FolderWatcher, MissingFolderFailsAtStart) {
  testing::TempDir dir;
  auto watcher = FolderWatcher::start(dir / "absent", 50ms, [](std::vector<FolderEvent>) {});
  EXPECT_FALSE(watcher);
}

}  // namespace
}  // namespace qm::platform

namespace qm::platform {
namespace {

// Whether anything happened since a mark is known at once, without waiting
// for the batch; a tree no longer where it was watched is never quiet again.
TEST(FolderWatcherActivity, AnyChangeEndsTheQuietAtOnce) {
  testing::TempDir dir;
  const fs::path note = dir.write("tree/sub/a.md", "one");
  auto watcher = FolderWatcher::start(
      dir / "tree", 10s, [](std::vector<FolderEvent>) {}, WatchScope::tree, AttributeChanges::seen);
  ASSERT_TRUE(watcher) << watcher.error().display();
  FolderWatcher& w = **watcher;
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"a file written", [&] { dir.write("tree/sub/b.md", "two"); }},
      {"a file's time alone", [&] { fs::last_write_time(note, fs::last_write_time(note) - 1h); }},
      {"a file's mode alone", [&] { fs::permissions(note, fs::perms::owner_read | fs::perms::owner_write); }},
      {"a folder made", [&] { fs::create_directory(dir / "tree/new"); }},
      {"a file removed", [&] { fs::remove(dir / "tree/sub/b.md"); }},
  };
  // Once the watcher has read what was pending, a fresh mark is quiet.
  const auto settled = [&] {
    for (int i = 0; i < 500 && !w.quiet_since(w.activity_mark()); ++i) std::this_thread::sleep_for(10ms);
    return w.quiet_since(w.activity_mark());
  };
  for (const auto& [what, make] : changes) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(settled());
    const std::uint64_t mark = w.activity_mark();
    make();
    EXPECT_FALSE(w.quiet_since(mark));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(w.quiet_since(mark));
  }

  fs::rename(dir / "tree", dir / "moved");
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(w.quiet_since(w.activity_mark()));
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace
}  // namespace qm::platform
