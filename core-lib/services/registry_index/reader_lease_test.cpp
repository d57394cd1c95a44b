#include "core-lib/services/registry_index/reader_lease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;

void make_db(const fs::path& path, int value) {
  auto db = Connection::open(path);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute("PRAGMA journal_mode=WAL; CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (" +
                          std::to_string(value) + ")"));
}

struct Leases {
  fs::path path;
  int set_ups = 0;
  Result<ReaderLease> take() {
    return lease_read_only(path, "test", [this](Connection&) -> Result<void> {
      ++set_ups;
      return {};
    });
  }
  std::int64_t value() {
    auto db = take();
    if (!db) return -1;
    return (*db)->query_int("SELECT v FROM t").value_or(-1);
  }
};

TEST(ReaderLease, ConnectionsAreKeptUntilAnotherFileLiesAtThePath) {
  qm::testing::TempDir dir;
  Leases leases{dir / "index.sqlite"};
  make_db(leases.path, 1);
  Connection* first = nullptr;
  {
    auto a = leases.take();
    ASSERT_TRUE(a);
    first = &**a;
    // A lease inside a lease has a connection of its own.
    auto inner = leases.take();
    ASSERT_TRUE(inner);
    EXPECT_NE(&**inner, first);
    EXPECT_EQ((*inner)->query_int("SELECT v FROM t").value(), 1);
  }
  EXPECT_EQ(leases.set_ups, 2);
  {
    // The one given back last is taken first.
    auto again = leases.take();
    ASSERT_TRUE(again);
    EXPECT_EQ(&**again, first);
  }
  EXPECT_EQ(leases.set_ups, 2);
  // Another thread takes a kept one too: the pool is the process's.
  std::thread([&] { EXPECT_EQ(leases.value(), 1); }).join();
  EXPECT_EQ(leases.set_ups, 2);
  // Another purpose is set up on a connection of its own.
  EXPECT_TRUE(lease_read_only(leases.path, "other", {}));

  // A new file renamed over the old one is read at the next lease, and
  // the old file's connections are closed, not kept beside the new one.
  make_db(dir / "new.sqlite", 2);
  fs::rename(dir / "new.sqlite", leases.path);
  const std::size_t idle_before = idle_readers();
  EXPECT_EQ(leases.value(), 2);
  EXPECT_EQ(leases.set_ups, 3);
  EXPECT_EQ(idle_readers(), idle_before - 1);
  EXPECT_EQ(leases.value(), 2);
  EXPECT_EQ(leases.set_ups, 3);

  // No file: the open's failure, nothing kept.
  fs::remove(leases.path);
  EXPECT_FALSE(leases.take());
}

// Many threads at once: each lease has a connection no other lease holds,
// and what a burst opened beyond the pool's bound is closed when given back.
TEST(ReaderLease, ABurstOfThreadsSharesNoConnection) {
  qm::testing::TempDir dir;
  Leases leases{dir / "index.sqlite"};
  make_db(leases.path, 7);
  constexpr int kThreads = 40;
  std::mutex lock;
  std::set<Connection*> held;
  std::atomic<int> clashes{0}, ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // (Readers opening at once may wait on each other's recovery of the
      // log's index, as any readers of one file.)
      auto db = lease_read_only(leases.path, "burst",
                                [](Connection& c) { return c.set_busy_timeout(std::chrono::seconds(10)); });
      if (!db) {
        ++ready;
        ADD_FAILURE() << db.error().display();
        return;
      }
      {
        std::lock_guard guard(lock);
        if (!held.insert(&**db).second) ++clashes;
      }
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      auto v = (*db)->query_int("SELECT v FROM t");
      EXPECT_TRUE(v && *v == 7) << (v ? "" : v.error().display());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(held.size(), static_cast<std::size_t>(kThreads));
  EXPECT_LE(idle_readers(), 32u);
}

// A full rebuild swaps a new file in while readers hold the old one, which
// it empties: a reader of the call's own (the desktop's, the tool
// server's) with a statement compiled and bound before the swap, and one
// kept in the pool (the daemon's routes), read the new file's rows, and
// neither takes the emptied file for a damaged index.
TEST(ReaderLease, ReadersOfAnIndexRebuiltUnderThemReadTheNewFile) {
  testing::TempIndex t;
  t.dir.write("Registry/alice/photos/p1.md", "---\nstatus: done\ncaption: a hill\n---\n");
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  {
    auto once = open_read_only_once(t.db_path, {});
    auto kept = lease_read_only(t.db_path, "swap", {});
    ASSERT_TRUE(once && kept);
    auto captions = (*once)->prepare("SELECT COUNT(*) FROM registry_items WHERE caption LIKE ?1");
    ASSERT_TRUE(captions) << captions.error().display();
    ASSERT_TRUE(captions->bind(1, "a %"));
    ASSERT_EQ((*kept)->query_int("SELECT COUNT(*) FROM registry_items").value_or(-1), 1);

    t.dir.write("Registry/alice/photos/p2.md", "---\nstatus: done\ncaption: a lake\n---\n");
    const auto old_file = platform::file_id(t.db_path);
    ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
    ASSERT_NE(platform::file_id(t.db_path), old_file) << "the rebuild swaps a new file in";

    auto row = captions->step();
    ASSERT_TRUE(row) << row.error().display();
    ASSERT_TRUE(*row);
    EXPECT_EQ(captions->integer(0).value_or(-1), 2);
    auto counted = (*kept)->query_int("SELECT COUNT(*) FROM registry_items");
    ASSERT_TRUE(counted) << counted.error().display();
    EXPECT_EQ(*counted, 2);
  }
  EXPECT_FALSE(read_damage_marker(t.db_path)) << "no damage is reported for a swap";
  auto again = lease_read_only(t.db_path, "swap", {});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->query_int("SELECT COUNT(*) FROM registry_items").value_or(-1), 2);
}

// A file just made holds none of the vault's rows until its rebuild: a
// reader is told it is being rebuilt, not handed empty lists; a rebuild
// asked for over whole rows leaves them readable.
TEST(ReaderLease, AnIndexMadeAnewIsToldAsBeingRebuiltUntilItsRebuild) {
  qm::testing::TempDir dir;
  dir.write("Registry/alice/voice/m1.md", "---\nstatus: done\naudio_status: done\n---\n\none\n");
  const fs::path db_path = dir / "registry_index.sqlite";
  auto index = open_registry_index_at(dir / "Registry", db_path);
  ASSERT_TRUE(index) << index.error().display();
  const auto count = [&]() -> Result<std::int64_t> {
    auto db = open_read_only_once(db_path, nullptr);
    if (!db) return fail(db.error());
    return (*db)->query_int("SELECT COUNT(*) FROM registry_items");
  };
  auto made = count();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().display(), kIndexBeingRebuiltText);
  auto pooled = lease_read_only(db_path, "test", nullptr);
  ASSERT_FALSE(pooled);
  EXPECT_EQ(pooled.error().display(), kIndexBeingRebuiltText);

  ASSERT_TRUE(rebuild_registry_index(**index, no_progress()));
  EXPECT_EQ(count().value_or(-1), 1);
  ASSERT_TRUE(mark_rebuild_pending(*(*index)->lock()));
  EXPECT_EQ(count().value_or(-1), 1) << "a rebuild asked for keeps the rows readable";

  // A file whose tables are not made yet (none, or its metadata alone) is
  // being made too: no reader is handed a statement's "no such table".
  const fs::path bare = dir / "bare.sqlite";
  auto made_bare = Connection::open(bare);
  ASSERT_TRUE(made_bare);
  for (const bool with_metadata : {false, true}) {
    if (with_metadata) {
      ASSERT_TRUE(made_bare->execute("CREATE TABLE index_metadata (key TEXT PRIMARY KEY, value TEXT)"));
    }
    auto early = open_read_only_once(bare, nullptr);
    ASSERT_FALSE(early) << with_metadata;
    EXPECT_EQ(early.error().display(), kIndexBeingRebuiltText);
  }
}

}  // namespace
}  // namespace qm::index
