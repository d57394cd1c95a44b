// Our own small SQLite types. This module is the only one that includes
// sqlite3.h; the registry index and every other reader of a SQLite file talk
// to the database through Connection and Statement.
//
//   auto db = sqlite::Connection::open_read_only(path);
//   if (!db) return fail(db.error());
//   auto stmt = db->prepare("SELECT status FROM registry_items WHERE id = ?1");
//   if (!stmt) return fail(stmt.error());
//   if (auto bound = stmt->bind(1, id); !bound) return fail(bound.error());
//   for (;;) {
//     auto row = stmt->step();
//     if (!row) return fail(row.error());
//     if (!*row) break;
//     auto status = stmt->text(0);  // refuses a value that is not text
//   }
//
// All SQL is constant text; values always travel as bound parameters.
// Failures are qm::Error values whose message is SQLite's own text
// ("database is locked", "file is not a database", ...). The kind of the
// last failure of a connection (busy, damaged, other) can be asked for, so
// that the opening code can tell a damaged file from a busy one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qm::base::sqlite {

// What a failed call ran into, as far as the callers need to tell apart.
enum class FailureKind {
  none,
  busy,     // SQLITE_BUSY or SQLITE_LOCKED: another connection holds a lock
  damaged,  // SQLITE_CORRUPT or SQLITE_NOTADB: the file is not a usable database
  denied,   // SQLITE_PERM, SQLITE_READONLY, SQLITE_AUTH, SQLITE_CANTOPEN: no access
  storage,  // SQLITE_FULL, SQLITE_IOERR, SQLITE_NOMEM: the machine, not the file
  other,    // anything else, a statement the file's tables refuse among them
};

// Storage class of one column value of the current row.
enum class ColumnType { integer, real, text, blob, null };

class Statement;

// What to do when a lock stays taken past a connection's busy wait.
enum class OverdueLock {
  fail,      // the statement fails busy ("database is locked")
  ask_hook,  // the process's overdue-lock hook is asked to free it first
};

// Asked with the database's file when a lock on it has stood in the way of
// a connection that waits with OverdueLock::ask_hook for its whole wait:
// true once the hook has made a holder let go, and the connection then
// waits again as long; false when it could not, and the statement fails.
// The lower layers cannot tell whose the lock is: the program registers
// the hook that can (none: every such wait fails as with OverdueLock::fail).
using OverdueLockHook = std::function<bool(const std::filesystem::path& database)>;
void set_overdue_lock_hook(OverdueLockHook hook);

// Statements compiled by prepare (and by prepare_cached when it kept none)
// in this process so far.
std::uint64_t statements_compiled();

class Connection {
 public:
  // Opens (creating when missing) the database at `path`: read and write,
  // URI file names allowed, no SQLite-internal mutex (the owner serialises).
  static Result<Connection> open(const std::filesystem::path& path);
  // A private in-memory database, for tests and scratch work.
  static Result<Connection> open_in_memory();
  // Opens an existing database for reading only; a missing file fails and is
  // never created.
  static Result<Connection> open_read_only(const std::filesystem::path& path);
  // The same for a connection that one thread at a time uses, with no
  // SQLite-internal mutex as open()'s: every column read of a row would
  // otherwise take and give back the connection's lock.
  static Result<Connection> open_read_only_unshared(const std::filesystem::path& path);
  // The same for a reader of a file that its writer replaces whole, by
  // renaming a new file over it (the registry index, rebuilt beside itself
  // and swapped in, the old file emptied): before a statement starts, and
  // again when one fails before its first row, the connection looks whether
  // the file at `path` is still the one it opened (device and inode). When
  // another lies there, it opens that one with the same settings and the
  // statement runs there, at most kMostFollows times in a row; the failure
  // met on the replaced file is not taken for damage. Outside any explicit
  // transaction only: a transaction's snapshot is of one file.
  static Result<Connection> open_read_only_following(const std::filesystem::path& path);
  static constexpr int kMostFollows = 3;

  Connection() = default;
  Connection(Connection&& other) noexcept = default;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool is_open() const { return state_ != nullptr && state_->db != nullptr; }
  void close();

  // Runs one or more statements without parameters (a batch).
  Result<void> execute(std::string_view sql);
  // Prepares one statement; text after the first statement is refused.
  Result<Statement> prepare(std::string_view sql);
  // As prepare, for a constant text run again and again on this connection:
  // the statement goes back to the connection when dropped (reset, its
  // bindings cleared) and the next call with the same text takes it up
  // again instead of compiling it anew. A few of the most recent are kept.
  // Such a statement must not outlive its connection.
  Result<Statement> prepare_cached(std::string_view sql);
  // Prepares, binds nothing, and reads the first column of the first row as
  // an integer (NULL reads as 0). No row is a failure.
  Result<std::int64_t> query_int(std::string_view sql);

  // How long a statement waits for another connection's lock before it
  // fails busy, and what it does then.
  Result<void> set_busy_timeout(std::chrono::milliseconds timeout, OverdueLock overdue = OverdueLock::fail);

  // The write-ahead log and its index file are kept at their names when the
  // connection closes (the log emptied when a journal_size_limit is set)
  // instead of being deleted by name: a connection of a file that another
  // has since replaced must not delete the new file's log.
  Result<void> keep_log_files_on_close();

  // For statements written by someone else: the connection may then only
  // read. PRAGMA query_only is set, and an authorizer refuses at prepare time
  // every action but reading tables, calling functions and recursive queries
  // (writes, ATTACH, PRAGMA, transactions: "not authorized").
  Result<void> allow_reading_only();
  // Interrupts whatever statement of this connection is still running at
  // `deadline` ("interrupted"); none removes the deadline.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline);
  // True once the deadline set above has passed: work done outside SQLite
  // with a statement's rows asks this between rows.
  bool past_deadline() const;
  // The most bytes one text or blob value may hold while a statement runs
  // (SQLite refuses a larger one before making it: "string or blob too
  // big"); bounds what a statement written by someone else can allocate.
  void set_value_limit(std::size_t most_bytes);

  // Rows changed by the last INSERT, UPDATE or DELETE of this connection.
  std::int64_t changes() const;
  // Rows changed by every INSERT, UPDATE or DELETE of this connection since it opened.
  std::int64_t total_changes() const;
  // True outside any explicit transaction.
  bool autocommit() const;

  // The kind of the most recent failure reported by this connection or one
  // of its statements; FailureKind::none after a success of open().
  FailureKind last_failure() const { return state_ ? state_->last_failure : FailureKind::none; }
  // True once any call of this connection or its statements met a damaged
  // file (SQLITE_CORRUPT or SQLITE_NOTADB); never cleared.
  bool damage_seen() const { return state_ != nullptr && state_->damage_seen; }
  // From now on a damaged failure reports `text` in place of SQLite's words,
  // and once damage was seen every later statement is refused with the same
  // text (FailureKind::damaged) before it reads a page: a file found damaged
  // is not read again, so no caller gets half its rows.
  void answer_damage_with(std::string text);
  // Takes the file for damaged as though a call of this connection had met
  // the damage: another connection of the same file found it, and this one
  // may still be answering from pages it read before.
  void mark_damage_seen() {
    if (state_ != nullptr) state_->damage_seen = true;
  }
  // From now on a failure that reads as damage or as an I/O error is first
  // weighed against the disk: the database file and its write-ahead log are
  // read again outside SQLite, and where the disk fails those reads (EIO)
  // the failure is the disk's, not the file's. It then reports `text`, is
  // FailureKind::storage and leaves nothing behind (damage_seen stays
  // false), so the connection reads again once the disk does; and
  // read_errors_met answers true until taken.
  void answer_read_errors_with(std::string text);
  // True when a failure was found the disk's (answer_read_errors_with)
  // since the last call; clears the mark.
  bool take_read_errors_met() { return state_ != nullptr && std::exchange(state_->read_errors_met, false); }
  // The file a connection of open_read_only_following reads now: the one it
  // opened, or the one it followed since. None for other connections, and
  // when a rename at the moment of opening left it unknown.
  std::optional<platform::FileId> file_read() const { return state_ != nullptr ? state_->file : std::nullopt; }

  // The connection's state lives on the heap so that statements keep a
  // stable pointer to it when the Connection object itself is moved.
  struct State {
    sqlite3* db = nullptr;
    FailureKind last_failure = FailureKind::none;
    bool damage_seen = false;
    std::optional<std::string> damage_text;      // answer_damage_with
    std::optional<std::string> read_error_text;  // answer_read_errors_with
    bool read_errors_met = false;                // take_read_errors_met
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The busy wait of OverdueLock::ask_hook: how long, when the current
    // one began, and how often the hook was asked during it.
    std::chrono::milliseconds busy_timeout{0};
    std::chrono::steady_clock::time_point busy_since;
    int busy_hook_asks = 0;
    // Statements of prepare_cached given back, oldest first.
    std::vector<std::pair<std::string, sqlite3_stmt*>> kept;
    // open_read_only_following: the path, the file it named when opened,
    // and how often the connection was opened anew on another since.
    bool follows = false;
    std::filesystem::path path;
    std::optional<platform::FileId> file;
    std::uint64_t generation = 0;
    // What the owner set on the connection, set again on a new one.
    std::optional<OverdueLock> busy_overdue;  // set_busy_timeout (busy_timeout above holds the wait)
    bool reading_only = false;                // allow_reading_only
    std::optional<int> value_limit;           // set_value_limit
    bool keep_log_files = false;              // keep_log_files_on_close
  };

 private:
  explicit Connection(sqlite3* db);

  std::unique_ptr<State> state_;
};

// One prepared statement. Parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameter_count() const;

  Result<void> bind_null(int index);
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  // Booleans are stored as the integers 1 and 0.
  Result<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  // An absent value binds NULL.
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  }

  // Advances to the next row: true when a row is ready, false when done.
  // On a connection of open_read_only_following, a run that has given no
  // row yet starts on the file now at the path when another lies there.
  Result<bool> step();
  // Steps to the end, for statements that return no rows.
  Result<void> run();
  // Makes the statement ready to run again; bindings stay unless cleared.
  void reset();
  void clear_bindings();

  // The current row.
  int column_count() const;
  ColumnType column_type(int column) const;
  std::string column_name(int column) const;

  // Typed reads that refuse a value of the wrong storage class with a
  // column-type failure. NULL never fails the optional forms.
  Result<std::string> text(int column) const;  // TEXT only, valid UTF-8
  Result<std::optional<std::string>> optional_text(int column) const;
  Result<std::int64_t> integer(int column) const;  // INTEGER only
  Result<std::optional<std::int64_t>> optional_integer(int column) const;
  Result<double> real(int column) const;  // REAL or INTEGER
  Result<std::optional<double>> optional_real(int column) const;
  Result<std::optional<bool>> optional_bool(int column) const;  // INTEGER, non-zero is true

  // The raw text of a column (empty for NULL); no checks.
  std::string_view raw_text(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, Connection::State* owner, bool kept = false)
      : stmt_(stmt), owner_(owner), kept_(kept), generation_(owner != nullptr ? owner->generation : 0) {}
  // Finalises the statement, or gives it back to its connection when kept.
  void let_go();
  Error failure(int code, bool replaced = false) const;
  Error column_type_failure(int column) const;
  // Keeps a bound value when the connection follows its file.
  using Bound = std::variant<std::monostate, std::int64_t, double, std::string>;
  void keep_bound(int index, Bound value);
  // Compiled again, with its values bound again, on the connection its
  // owner opened anew.
  Result<void> renew();

  sqlite3_stmt* stmt_ = nullptr;
  Connection::State* owner_ = nullptr;
  bool kept_ = false;             // from prepare_cached
  std::uint64_t generation_ = 0;  // the owner's generation it was compiled on
  bool rows_given_ = false;       // a row of this run was given: it cannot start over
  std::vector<Bound> bound_;      // on a following connection, by parameter index - 1
};

// Runs BEGIN on construction; rolls back on destruction unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection);
  Transaction(Transaction&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_;
};

}  // namespace qm::base::sqlite
