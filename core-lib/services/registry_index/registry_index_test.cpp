#include "core-lib/services/registry_index/registry_index.h"

#include <gtest/gtest.h>

#include <thread>

#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/registry_index/test_support.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempIndex;

TEST(OpenRegistryIndex, CreatesTheCacheFolderAndAFullSchema) {
  qm::testing::TempDir dir;
  const fs::path db_path = dir / "cache" / "deeper" / "registry_index.sqlite";
  auto index = open_registry_index_at(dir / "Vault" / "Registry", db_path);
  ASSERT_TRUE(index) << index.error().display();
  EXPECT_TRUE(fs::is_regular_file(db_path));
  EXPECT_EQ((*index)->notes_dir(), dir / "Vault" / "Notes");
  EXPECT_TRUE((*index)->needs_rebuild.load());
  EXPECT_TRUE(needs_rebuild(**index));

  auto db = (*index)->lock();
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('registry_items', 'registry_fts', "
                          "'entities', 'photo_facts', 'period_close_runs', 'period_close_materials', "
                          "'index_metadata')")
                .value(),
            7);
  auto mode = db->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode->step().value());
  EXPECT_EQ(mode->raw_text(0), "wal");
}

TEST(OpenRegistryIndex, NotesFolderOfARegistryWithoutParent) {
  qm::testing::TempDir dir;
  auto index = open_registry_index_at("Registry", dir / "registry_index.sqlite");
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)->notes_dir(), fs::path("Registry"));
}

TEST(OpenRegistryIndex, RemovesDuckDbLeftoversOnlyWithTheMainFile) {
  qm::testing::TempDir dir;
  dir.write("a/registry_index.duckdb", "old");
  dir.write("a/registry_index.duckdb.wal", "old");
  dir.write("b/registry_index.duckdb.wal", "old");
  LogCapture log;
  ASSERT_TRUE(open_registry_index_at(dir / "Registry", dir / "a" / "registry_index.sqlite"));
  ASSERT_TRUE(open_registry_index_at(dir / "Registry", dir / "b" / "registry_index.sqlite"));
  EXPECT_FALSE(fs::exists(dir / "a" / "registry_index.duckdb"));
  EXPECT_FALSE(fs::exists(dir / "a" / "registry_index.duckdb.wal"));
  EXPECT_TRUE(fs::exists(dir / "b" / "registry_index.duckdb.wal"));
  EXPECT_EQ(log.count("Removing old DuckDB index (migrated to SQLite): "), 1);
}

TEST(OpenRegistryIndex, MovesAFileThatIsNotADatabaseAsideAndStartsAfresh) {
  qm::testing::TempDir dir;
  const fs::path db_path = dir / "registry_index.sqlite";
  dir.write("registry_index.sqlite", std::string(4096, 'x'));
  dir.write("registry_index.sqlite.corrupt", "an older backup");
  dir.write("registry_index.sqlite-wal", "stale");
  dir.write("registry_index.sqlite-shm", "stale");
  LogCapture log;

  auto index = open_registry_index_at(dir / "Registry", db_path);
  ASSERT_TRUE(index) << index.error().display();
  EXPECT_EQ(qm::testing::TempDir::read(dir / "registry_index.sqlite.corrupt"), std::string(4096, 'x'));
  EXPECT_TRUE((*index)->needs_rebuild.load());
  EXPECT_EQ((*index)->lock()->query_int("SELECT COUNT(*) FROM registry_items").value(), 0);
  EXPECT_EQ(log.count("Failed to open SQLite registry index: file is not a database. Backing up corrupt file and "
                      "recreating."),
            1);
  EXPECT_EQ(log.count("Backed up corrupt index to "), 1);
}

TEST(OpenRegistryIndex, MovesAsideADatabaseWhosePagesAreCorrupt) {
  qm::testing::TempDir dir;
  const fs::path db_path = dir / "registry_index.sqlite";
  {
    auto index = open_registry_index_at(dir / "Registry", db_path);
    ASSERT_TRUE(index);
  }
  // Keep the header (so the file still opens as a database) and scramble
  // every page after the first.
  std::string bytes = qm::testing::TempDir::read(db_path);
  ASSERT_GT(bytes.size(), 8192u);
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
  dir.write("registry_index.sqlite", bytes);
  fs::remove(dir / "registry_index.sqlite-wal");

  auto index = open_registry_index_at(dir / "Registry", db_path);
  ASSERT_TRUE(index) << index.error().display();
  EXPECT_TRUE(fs::exists(dir / "registry_index.sqlite.corrupt"));
  EXPECT_EQ((*index)->lock()->query_int("SELECT COUNT(*) FROM registry_items").value(), 0);
}

TEST(OpenRegistryIndex, AFolderInPlaceOfTheFileFailsAndStays) {
  qm::testing::TempDir dir;
  fs::create_directories(dir / "registry_index.sqlite");
  auto index = open_registry_index_at(dir / "Registry", dir / "registry_index.sqlite");
  EXPECT_FALSE(index);
  EXPECT_TRUE(fs::is_directory(dir / "registry_index.sqlite"));
  EXPECT_FALSE(fs::exists(dir / "registry_index.sqlite.corrupt"));
}

// A database another process holds locked (a rollback-journal database with
// an exclusive transaction open) is waited for and never moved aside.
class LockedDatabase {
 public:
  explicit LockedDatabase(const fs::path& path) {
    db_ = std::move(*Connection::open(path));
    EXPECT_TRUE(
        db_.execute("PRAGMA journal_mode=DELETE; CREATE TABLE IF NOT EXISTS keep (v TEXT);"
                    "INSERT INTO keep VALUES ('precious'); BEGIN EXCLUSIVE;"));
  }
  void release() { EXPECT_TRUE(db_.execute("COMMIT")); }

 private:
  Connection db_;
};

TEST(OpenRegistryIndex, WaitsForABusyDatabaseAndKeepsIt) {
  qm::testing::TempDir dir;
  const fs::path db_path = dir / "registry_index.sqlite";
  LockedDatabase locked(db_path);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    locked.release();
  });
  auto index = open_registry_index_at(dir / "Registry", db_path);
  releaser.join();
  ASSERT_TRUE(index) << index.error().display();
  EXPECT_FALSE(fs::exists(dir / "registry_index.sqlite.corrupt"));
  auto db = (*index)->lock();
  auto stmt = db->prepare("SELECT v FROM keep");
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->raw_text(0), "precious");
}

TEST(OpenRegistryIndex, ABusyDatabaseThatStaysBusyFailsWithoutBeingMoved) {
  qm::testing::TempDir dir;
  const fs::path db_path = dir / "registry_index.sqlite";
  LockedDatabase locked(db_path);
  auto index = open_registry_index_at(dir / "Registry", db_path);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().display(), "database is locked");
  EXPECT_TRUE(fs::exists(db_path));
  EXPECT_FALSE(fs::exists(dir / "registry_index.sqlite.corrupt"));
  locked.release();
}

TEST(NeedsRebuild, FollowsTheFlagAndTheStoredVersion) {
  TempIndex t;
  EXPECT_TRUE(needs_rebuild(*t.index));                  // never built
  ASSERT_TRUE(clear_rebuild_pending(*t.index->lock()));  // as a committed build does
  t.reopen();                                            // the second open finds version "20" and leaves the flag unset
  EXPECT_FALSE(t.index->needs_rebuild.load());
  EXPECT_FALSE(needs_rebuild(*t.index));

  t.index->needs_rebuild.store(true);
  EXPECT_TRUE(needs_rebuild(*t.index));
  t.index->needs_rebuild.store(false);

  t.exec("UPDATE index_metadata SET value = '19' WHERE key = 'schema_version'");
  EXPECT_TRUE(needs_rebuild(*t.index));
  t.exec("DELETE FROM index_metadata");
  EXPECT_TRUE(needs_rebuild(*t.index));
  t.exec("DROP TABLE index_metadata");
  EXPECT_TRUE(needs_rebuild(*t.index));
}

TEST(CheckpointWal, LogsItsDuration) {
  TempIndex t;
  LogCapture log;
  checkpoint_wal(*t.index->lock());
  EXPECT_EQ(log.count("SQLite WAL checkpoint complete in "), 1);
}

TEST(FormatElapsed, WritesTheShortestUnitWithoutTrailingZeros) {
  using namespace std::chrono;
  struct Case {
    nanoseconds in;
    const char* out;
  } cases[] = {
      {nanoseconds(12), "12ns"},
      {nanoseconds(1'500), "1.5µs"},
      {nanoseconds(340'250'000), "340.25ms"},
      {nanoseconds(1'200'000), "1.2ms"},
      {seconds(1), "1s"},
      {milliseconds(2'500), "2.5s"},
      {nanoseconds(1'000'000'001), "1.000000001s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_elapsed(c.in), c.out);
}

}  // namespace
}  // namespace qm::index
