#include "core-lib/services/registry_index/reader_lease.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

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

TEST(ReaderLease, OneConnectionIsKeptPerThreadUntilAnotherFileLiesAtThePath) {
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
    auto again = leases.take();
    ASSERT_TRUE(again);
    EXPECT_EQ(&**again, first);
  }
  EXPECT_EQ(leases.set_ups, 2);
  // Another thread keeps its own.
  std::thread([&] { EXPECT_EQ(leases.value(), 1); }).join();
  EXPECT_EQ(leases.set_ups, 3);

  // A new file renamed over the old one is read at the next lease.
  make_db(dir / "new.sqlite", 2);
  fs::rename(dir / "new.sqlite", leases.path);
  EXPECT_EQ(leases.value(), 2);
  EXPECT_EQ(leases.set_ups, 4);
  EXPECT_EQ(leases.value(), 2);
  EXPECT_EQ(leases.set_ups, 4);

  // No file: the open's failure, nothing kept.
  fs::remove(leases.path);
  EXPECT_FALSE(leases.take());
}

}  // namespace
}  // namespace qm::index
