#include "desktop-app/daemon_link/index_reader.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/testing/chosen_vault.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class IndexVault : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "Registry");
    file_ = registry_index_path(root_);
    fs::create_directories(file_.parent_path());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(file_.parent_path(), ec);
  }

  fakes::ChosenVault vault_;
  const fs::path& root_ = vault_.root();
  fs::path file_;
};

TEST_F(IndexVault, AMissingIndexIsToldApartFromABrokenOne) {
  EXPECT_TRUE(std::holds_alternative<NoIndex>(app_open_registry_index()));
  EXPECT_FALSE(fs::exists(file_));

  // Not a database: the open succeeds, the first statement fails with the
  // index's words, the file is left as it was, and the daemon is left word
  // to recover it once the reader is let go.
  std::ofstream(file_) << "this is not a database, only text that is long enough to have a header";
  auto opened = app_open_registry_index();
  ASSERT_TRUE(std::holds_alternative<IndexReader>(opened));
  auto count = std::get<IndexReader>(opened).db().query_int("SELECT COUNT(*) FROM registry_items");
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().display(), index::kDamagedIndexText);
  opened = NoIndex{};
  EXPECT_EQ(qm::testing::TempDir::read(file_),
            "this is not a database, only text that is long enough to have a header");
  EXPECT_EQ(index::read_damage_marker(file_), platform::file_id(file_));

  // A folder in its place cannot be opened.
  fs::remove(file_);
  fs::create_directories(file_);
  opened = app_open_registry_index();
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  // SQLite's own text follows the path ("disk I/O error" for a folder).
  EXPECT_TRUE(std::get<std::string>(opened).starts_with(file_.string() + ": ")) << std::get<std::string>(opened);
}

TEST_F(IndexVault, ReadsTheLastCommittedStateWhileTheDaemonWrites) {
  // The index as the daemon's own code makes it, in WAL mode.
  auto index = index::open_registry_index_at(root_ / "Registry", file_);
  ASSERT_TRUE(index) << index.error().display();
  index::testing::rows_stand_until_rebuild(**index);
  auto writer = base::sqlite::Connection::open(file_);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->execute("PRAGMA journal_mode=WAL"));
  ASSERT_TRUE(
      writer->execute("INSERT INTO registry_items (file_path, item_type, status) VALUES ('/a.md', 'photo', 'done')"));

  auto opened = app_open_registry_index();
  ASSERT_TRUE(std::holds_alternative<IndexReader>(opened)) << std::get<std::string>(opened);
  IndexReader& reader = std::get<IndexReader>(opened);
  // A rebuild under way: its rows are not seen until it commits.
  ASSERT_TRUE(writer->execute("BEGIN IMMEDIATE; DELETE FROM registry_items;"));
  auto during = reader.cached("SELECT COUNT(*) FROM registry_items");
  ASSERT_TRUE(during) << during.error().display();
  auto row = (*during)->step();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*during)->integer(0), 1);
  ASSERT_TRUE(writer->execute("COMMIT"));
  auto after = reader.cached("SELECT COUNT(*) FROM registry_items");
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *during);  // the same prepared statement, run again
  ASSERT_TRUE((*after)->step());
  EXPECT_EQ((*after)->integer(0), 0);

  // The connection only reads.
  auto write = reader.db().execute("DELETE FROM registry_items");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().display(), "attempt to write a readonly database");
}

TEST_F(IndexVault, AReaderMeetingAnExclusiveLockWaitsForIt) {
  {
    auto index = index::open_registry_index_at(root_ / "Registry", file_);
    ASSERT_TRUE(index) << index.error().display();
    index::testing::rows_stand_until_rebuild(**index);
  }
  // Outside WAL a writer's exclusive lock blocks readers: the reader's busy
  // timeout lets it wait for the commit instead of failing at once.
  auto writer = base::sqlite::Connection::open(file_);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->execute("PRAGMA journal_mode=DELETE"));
  ASSERT_TRUE(
      writer->execute("BEGIN EXCLUSIVE; INSERT INTO registry_items (file_path, item_type) VALUES ('/b.md', 'photo');"));
  std::thread commit([&] {
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(writer->execute("COMMIT"));
  });
  // The open reads the index's own marks, so the wait may fall there.
  const auto began = std::chrono::steady_clock::now();
  auto opened = app_open_registry_index();
  ASSERT_TRUE(std::holds_alternative<IndexReader>(opened));
  auto count = std::get<IndexReader>(opened).db().query_int("SELECT COUNT(*) FROM registry_items");
  commit.join();
  ASSERT_TRUE(count) << count.error().display();
  EXPECT_EQ(*count, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 250ms);
}

// The daemon's full rebuild swaps a new index file in (and empties the old
// one) while a screen's read has its statement ready: the statement reads
// the rebuilt index, and the screen is not told of a damaged one.
TEST_F(IndexVault, AReadAcrossTheDaemonsRebuildReadsTheNewIndex) {
  auto index = index::open_registry_index_at(root_ / "Registry", file_);
  ASSERT_TRUE(index) << index.error().display();
  index::testing::rows_stand_until_rebuild(**index);
  fs::create_directories(root_ / "Registry/me/photos");
  std::ofstream(root_ / "Registry/me/photos/p1.md") << "---\nstatus: done\ncaption: a hill\n---\n";
  ASSERT_TRUE(index::rebuild_registry_index(**index, index::no_progress()));

  auto opened = app_open_registry_index();
  ASSERT_TRUE(std::holds_alternative<IndexReader>(opened));
  IndexReader& reader = std::get<IndexReader>(opened);
  auto stmt = reader.cached("SELECT COUNT(*) FROM registry_items WHERE caption IS NOT NULL");
  ASSERT_TRUE(stmt) << stmt.error().display();

  std::ofstream(root_ / "Registry/me/photos/p2.md") << "---\nstatus: done\ncaption: a lake\n---\n";
  ASSERT_TRUE(index::rebuild_registry_index(**index, index::no_progress()));
  auto row = (*stmt)->step();
  ASSERT_TRUE(row) << row.error().display();
  ASSERT_TRUE(*row);
  EXPECT_EQ((*stmt)->integer(0).value_or(-1), 2);
  EXPECT_FALSE(reader.db().damage_seen());
}

}  // namespace
}  // namespace qm::desktop
