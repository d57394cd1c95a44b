#include "base/sqlite_db.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/testing/source_includes.h"
#include "platform/testing/temp_dir.h"

namespace qm::base::sqlite {
namespace {

Connection memory() {
  auto db = Connection::open_in_memory();
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

TEST(Db, TypedReadsRefuseTheWrongStorageClass) {
  Connection db = memory();
  auto stmt = db.prepare("SELECT 7, 2.5, 'text', NULL, x'ff'");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value());

  EXPECT_EQ(stmt->integer(0).value(), 7);
  EXPECT_EQ(stmt->real(0).value(), 7.0);  // an integer reads as a real
  EXPECT_EQ(stmt->real(1).value(), 2.5);
  EXPECT_EQ(stmt->text(2).value(), "text");
  EXPECT_EQ(stmt->optional_text(3).value(), std::nullopt);
  EXPECT_EQ(stmt->optional_integer(3).value(), std::nullopt);
  EXPECT_EQ(stmt->optional_bool(0).value(), true);

  auto wrong = stmt->integer(2);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(), "Invalid column type Text at index: 2, name: 'text'");
  EXPECT_FALSE(stmt->text(3));  // NULL is not text
  EXPECT_FALSE(stmt->optional_integer(1));
  EXPECT_FALSE(stmt->text(4));  // a blob is not text
}

// A connection that waits with the overdue-lock hook asks it once the wait
// has passed: a hook that frees the lock lets the statement go on, one that
// cannot (or none at all) leaves the statement failing busy as before.
TEST(Db, AnOverdueLockIsHandedToTheHookAndTheStatementGoesOnWhenFreed) {
  qm::testing::TempDir tmp;
  const std::filesystem::path file = tmp.path() / "index.sqlite";
  auto holder = Connection::open(file);
  auto writer = Connection::open(file);
  ASSERT_TRUE(holder && writer);
  ASSERT_TRUE(holder->execute("PRAGMA journal_mode=WAL; CREATE TABLE t(x)"));
  ASSERT_TRUE(writer->set_busy_timeout(std::chrono::milliseconds(50), OverdueLock::ask_hook));

  struct Case {
    const char* what;
    bool hook_set, frees;
    int asks;
    bool written;
  };
  for (const Case c : {Case{"frees", true, true, 1, true}, Case{"cannot free", true, false, 1, false},
                       Case{"no hook", false, false, 0, false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(holder->execute("BEGIN IMMEDIATE"));
    int asks = 0;
    std::filesystem::path asked;
    if (c.hook_set)
      set_overdue_lock_hook([&](const std::filesystem::path& database) {
        ++asks;
        asked = database;
        if (c.frees) (void)holder->execute("COMMIT");
        return c.frees;
      });
    auto written = writer->execute("INSERT INTO t VALUES (1)");
    set_overdue_lock_hook({});
    if (!holder->autocommit()) {
      ASSERT_TRUE(holder->execute("COMMIT"));
    }
    EXPECT_EQ(asks, c.asks);
    if (c.asks) {
      EXPECT_EQ(asked.filename(), "index.sqlite");
    }
    EXPECT_EQ(static_cast<bool>(written), c.written);
    if (!c.written) {
      EXPECT_EQ(writer->last_failure(), FailureKind::busy);
      EXPECT_EQ(written.error().display(), "database is locked");
    }
  }
}

// Both read-only opens read an existing file, refuse to write it, and
// neither creates a missing one.
TEST(Db, ReadOnlyOpensReadAndNeverWriteOrCreate) {
  qm::testing::TempDir dir;
  const auto path = dir / "a.sqlite";
  {
    auto db = Connection::open(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (4)"));
  }
  for (auto open : {&Connection::open_read_only, &Connection::open_read_only_unshared}) {
    auto db = open(path);
    ASSERT_TRUE(db) << db.error().display();
    EXPECT_EQ(db->query_int("SELECT v FROM t").value_or(-1), 4);
    EXPECT_FALSE(db->execute("INSERT INTO t VALUES (5)"));
    EXPECT_FALSE(open(dir / "missing.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite"));
  }
}

TEST(Db, InvalidUtf8TextIsRefused) {
  Connection db = memory();
  ASSERT_TRUE(db.execute("CREATE TABLE t (v TEXT)"));
  auto insert = db.prepare("INSERT INTO t VALUES (?1)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind(1, std::string_view("a\xff")));
  ASSERT_TRUE(insert->run());
  auto stmt = db.prepare("SELECT v FROM t");
  ASSERT_TRUE(stmt->step().value());
  EXPECT_FALSE(stmt->text(0));
}

TEST(Db, BindsOptionalsAndBooleans) {
  Connection db = memory();
  auto stmt = db.prepare("SELECT ?1, ?2, ?3, typeof(?1)");
  ASSERT_TRUE(stmt);
  EXPECT_EQ(stmt->parameter_count(), 3);
  ASSERT_TRUE(stmt->bind(1, std::optional<std::string>()));
  ASSERT_TRUE(stmt->bind(2, true));
  ASSERT_TRUE(stmt->bind(3, std::optional<double>(1.5)));
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_type(0), ColumnType::null);
  EXPECT_EQ(stmt->integer(1).value(), 1);
  EXPECT_EQ(stmt->real(2).value(), 1.5);
}

TEST(Db, PrepareRefusesASecondStatement) {
  Connection db = memory();
  EXPECT_FALSE(db.prepare("SELECT 1; SELECT 2"));
  EXPECT_TRUE(db.prepare("SELECT 1;"));
  auto bad = db.prepare("SELECT FROM nowhere");
  ASSERT_FALSE(bad);
  EXPECT_EQ(db.last_failure(), FailureKind::other);
}

// A kept statement comes back as new: reset half-way through its rows, its
// bindings cleared, and holding no lock on the file between uses.
TEST(Db, ACachedStatementComesBackResetUnboundAndUnlocked) {
  qm::testing::TempDir dir;
  auto db = Connection::open(dir / "t.sqlite");
  auto other = Connection::open(dir / "t.sqlite");
  ASSERT_TRUE(db && other);
  ASSERT_TRUE(db->execute("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3)"));
  constexpr std::string_view kSql = "SELECT v, ?1 FROM t ORDER BY v";
  for (int round = 0; round < 3; ++round) {
    auto stmt = db->prepare_cached(kSql);
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->step().value());
    EXPECT_EQ(stmt->integer(0).value(), 1);  // from the first row again
    EXPECT_EQ(stmt->column_type(1), ColumnType::null) << round;
    stmt->reset();
    ASSERT_TRUE(stmt->bind(1, 7));
    ASSERT_TRUE(stmt->step().value());
    ASSERT_TRUE(stmt->step().value());  // left bound, on its second row
  }
  // Dropped mid-read, it holds nothing a writer waits for.
  ASSERT_TRUE(other->execute("BEGIN EXCLUSIVE; DELETE FROM t WHERE v = 1; COMMIT"));
  auto again = db->prepare_cached(kSql);
  ASSERT_TRUE(again);
  auto stepped = again->step();
  ASSERT_TRUE(stepped) << stepped.error().display();
  ASSERT_TRUE(*stepped);
  EXPECT_EQ(again->integer(0).value(), 2);
}

TEST(Db, TransactionRollsBackUnlessCommitted) {
  Connection db = memory();
  ASSERT_TRUE(db.execute("CREATE TABLE t (v INTEGER)"));
  {
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (1)"));
  }
  EXPECT_TRUE(db.autocommit());
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM t").value(), 0);
  {
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM t").value(), 1);
}

// A file of the table t (v INTEGER, pad TEXT) with the values `from` to
// `to`, a row to a page, in write-ahead-log mode as the registry index is.
void make_file(const std::filesystem::path& path, int from, int to) {
  auto db = Connection::open(path);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute("PRAGMA journal_mode=WAL; CREATE TABLE t (v INTEGER, pad TEXT)"));
  ASSERT_TRUE(
      db->execute(fmt::format("WITH RECURSIVE n(x) AS (SELECT {} UNION ALL SELECT x + 1 FROM n WHERE x < {}) "
                              "INSERT INTO t SELECT x, printf('%.*c', 3000, 'x') FROM n",
                              from, to)));
}

// A file at `live` with its writer, replaced as the index's rebuild replaces
// it: the writer's log emptied into the file and removed, a new file renamed
// over the old one, which is emptied, and the writer opened on the new file.
struct SwappedFile {
  qm::testing::TempDir dir;
  std::filesystem::path live = dir / "index.sqlite";
  Connection writer;

  SwappedFile() {
    make_file(live, 1, 40);
    writer = *Connection::open(live);
  }
  void swap(int from, int to) {
    const std::filesystem::path fresh = dir / "index.sqlite.rebuild";
    make_file(fresh, from, to);
    ASSERT_TRUE(writer.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    writer.close();
    ASSERT_TRUE(platform::empty_and_remove(dir / "index.sqlite-wal"));
    std::filesystem::remove(dir / "index.sqlite-shm");
    ASSERT_TRUE(platform::rename_emptying_replaced(fresh, live));
    auto reopened = Connection::open(live);
    ASSERT_TRUE(reopened);
    writer = std::move(*reopened);
  }
};

// A reader still holding a file that a new one replaced, and that was
// emptied, reads it only once the new file's writer has written its log:
// the reader deletes nothing (SQLite would delete the log at the file's
// name as it first reads a file it finds empty), and the new file reads
// whole.
TEST(Db, AReaderOfAReplacedFileLeavesTheNewFilesLog) {
  SwappedFile file;
  auto late = Connection::open_read_only_unshared(file.live);
  ASSERT_TRUE(late);
  file.swap(101, 150);
  ASSERT_TRUE(file.writer.execute("INSERT INTO t (v) VALUES (151)"));
  EXPECT_FALSE(late->query_int("SELECT COUNT(*) FROM t")) << "the emptied file has no table";
  EXPECT_TRUE(std::filesystem::exists(file.dir / "index.sqlite-wal"));
  auto reader = Connection::open_read_only(file.live);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->query_int("SELECT COUNT(*) FROM t").value_or(-1), 51);
}

constexpr std::string_view kDamage = "damaged, in the owner's words";

Connection following(const std::filesystem::path& path) {
  auto db = Connection::open_read_only_following(path);
  EXPECT_TRUE(db) << db.error().display();
  db->answer_damage_with(std::string(kDamage));
  return std::move(*db);
}

// Readers of a file that a rebuild replaces under them: one opened and not
// read yet, one that read, and statements compiled and bound before the
// swap all read the new file, none taking the emptied old one for damaged.
TEST(Db, AFollowingReaderRunsWhatTheSwapBrokeOnTheNewFile) {
  SwappedFile file;
  Connection unread = following(file.live);
  Connection read = following(file.live);
  ASSERT_EQ(read.query_int("SELECT COUNT(*) FROM t").value_or(-1), 40);
  auto bound = read.prepare("SELECT COUNT(*) FROM t WHERE v > ?1");
  ASSERT_TRUE(bound);
  ASSERT_TRUE(bound->bind(1, 100));
  auto cached = read.prepare_cached("SELECT MAX(v) FROM t");
  ASSERT_TRUE(cached);

  file.swap(101, 150);
  ASSERT_TRUE(file.writer.execute("INSERT INTO t (v) VALUES (151)"));

  auto count = unread.query_int("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count) << count.error().display();
  EXPECT_EQ(*count, 51);
  auto row = bound->step();
  ASSERT_TRUE(row) << row.error().display();
  ASSERT_TRUE(*row);
  EXPECT_EQ(bound->integer(0).value_or(-1), 51);  // the value bound before the swap, bound again
  row = cached->step();
  ASSERT_TRUE(row && *row) << (row ? "" : row.error().display());
  EXPECT_EQ(cached->integer(0).value_or(-1), 151);
  for (Connection* db : {&unread, &read}) {
    EXPECT_FALSE(db->damage_seen());
    EXPECT_EQ(db->file_read(), platform::file_id(file.live));
  }

  // An explicit transaction is a snapshot of one file: its statements are
  // not moved to another, the next ones after it are.
  ASSERT_TRUE(read.execute("BEGIN"));
  ASSERT_EQ(read.query_int("SELECT COUNT(*) FROM t").value_or(-1), 51);
  file.swap(201, 210);
  EXPECT_NE(read.query_int("SELECT COUNT(*) FROM t").value_or(-1), 10);
  (void)read.execute("ROLLBACK");
  EXPECT_EQ(read.query_int("SELECT COUNT(*) FROM t").value_or(-1), 10);
}

// The swap lands after a run has looked at the file and before it reads
// (here while it waits for a writer's lock, which the swap ends): the run
// fails on the emptied file, and runs again on the new one.
TEST(Db, ARunTheSwapFailsBeforeItsFirstRowRunsAgain) {
  qm::testing::TempDir dir;
  for (const auto& [name, value] : {std::pair{"live", 1}, {"new", 2}}) {
    auto db = Connection::open(dir / name);
    ASSERT_TRUE(db && db->execute(fmt::format("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES ({})", value)));
  }
  Connection db = following(dir / "live");
  ASSERT_TRUE(db.set_busy_timeout(std::chrono::milliseconds(10), OverdueLock::ask_hook));
  auto stmt = db.prepare("SELECT v FROM t");
  ASSERT_TRUE(stmt);
  auto writer = Connection::open(dir / "live");
  ASSERT_TRUE(writer && writer->execute("BEGIN EXCLUSIVE"));
  int swaps = 0;
  set_overdue_lock_hook([&](const std::filesystem::path&) {
    ++swaps;
    (void)writer->execute("ROLLBACK");
    return platform::rename_emptying_replaced(dir / "new", dir / "live").has_value();
  });
  auto row = stmt->step();
  set_overdue_lock_hook({});
  EXPECT_EQ(swaps, 1);
  ASSERT_TRUE(row) << row.error().display();
  ASSERT_TRUE(*row);
  EXPECT_EQ(stmt->integer(0).value_or(-1), 2);
  EXPECT_FALSE(db.damage_seen());
}

// A run whose rows have begun cannot start over on another file: the swap
// fails it, but as no damage, and the next statement reads the new file.
TEST(Db, ASwapUnderAStartedRunFailsItWithoutDamage) {
  SwappedFile file;
  Connection db = following(file.live);
  auto rows = db.prepare("SELECT v FROM t ORDER BY rowid");
  ASSERT_TRUE(rows);
  ASSERT_TRUE(rows->step().value_or(false));
  file.swap(101, 110);
  Result<bool> more = true;
  while (more && *more) more = rows->step();
  ASSERT_FALSE(more) << "the run read all of the emptied file";
  EXPECT_NE(more.error().display(), kDamage);
  EXPECT_FALSE(db.damage_seen());
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM t").value_or(-1), 10);
}

// A damaged file is damage still, whether it lay at the path all along or
// a new one that is damaged was swapped in.
TEST(Db, AFollowingReaderStillMeetsRealDamage) {
  const std::string junk(8192, 'Z');
  {
    qm::testing::TempDir dir;
    Connection db = following(dir.write("index.sqlite", junk));
    auto count = db.query_int("SELECT COUNT(*) FROM t");
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().display(), kDamage);
    EXPECT_TRUE(db.damage_seen());
  }
  {
    SwappedFile file;
    Connection db = following(file.live);
    ASSERT_EQ(db.query_int("SELECT COUNT(*) FROM t").value_or(-1), 40);
    file.writer.close();
    ASSERT_TRUE(platform::rename_emptying_replaced(file.dir.write("junk", junk), file.live));
    auto count = db.query_int("SELECT COUNT(*) FROM t");
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().display(), kDamage);
    EXPECT_TRUE(db.damage_seen());
    EXPECT_EQ(db.file_read(), platform::file_id(file.live));
  }
}

// SQLite's header stays behind this module: its types reach no other file,
// and a second private wrapper cannot grow unseen.
TEST(Db, NoOtherFileIncludesSqlitesHeader) {
  EXPECT_EQ(qm::testing::files_including("<sqlite3.h>"), std::vector<std::string>{"base/sqlite_db.cpp"});
}

}  // namespace
}  // namespace qm::base::sqlite
