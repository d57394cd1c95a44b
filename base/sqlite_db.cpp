#include "base/sqlite_db.h"

#include <sqlite3.h>

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "base/text.h"

namespace qm::base::sqlite {
namespace {

FailureKind kind_of(int code) {
  switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return FailureKind::none;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return FailureKind::busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return FailureKind::damaged;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
      return FailureKind::denied;
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
      return FailureKind::storage;
    default:
      return FailureKind::other;
  }
}

// A failure that a read the disk refused (EIO) may have made: SQLite
// reports one as an I/O error of a read, or, met inside a page, as damage.
bool may_be_read_error(int code) {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return true;
    case SQLITE_IOERR:
      return code == SQLITE_IOERR || code == SQLITE_IOERR_READ || code == SQLITE_IOERR_SHORT_READ ||
             code == SQLITE_IOERR_CORRUPTFS;
    default:
      return false;
  }
}

// Whether the disk fails reads of the connection's database file or its
// write-ahead log, read again outside SQLite.
bool disk_fails_reads(sqlite3* db) {
  const char* name = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
  if (name == nullptr || *name == '\0') return false;
  const std::filesystem::path file(name);
  return platform::reads_fail_at_disk(file) || platform::reads_fail_at_disk(file.string() + "-wal");
}

// Records a failure's kind on its connection and answers the text to report.
// A failure met on a file that another has since replaced at the path says
// nothing of the file there now: it is not taken for damage.
std::string note_failure(Connection::State& state, int code, std::string text, bool replaced = false) {
  if (state.read_error_text && may_be_read_error(code) && disk_fails_reads(state.db)) {
    state.last_failure = FailureKind::storage;
    state.read_errors_met = true;
    return *state.read_error_text;
  }
  state.last_failure = kind_of(code);
  if (state.last_failure != FailureKind::damaged || replaced) return text;
  state.damage_seen = true;
  return state.damage_text ? *state.damage_text : text;
}

// The refusal of answer_damage_with, when it is due.
std::optional<Error> refusal(Connection::State& state) {
  if (!state.damage_seen || !state.damage_text) return std::nullopt;
  state.last_failure = FailureKind::damaged;
  return Error(*state.damage_text);
}

// SQLite's message for a failure of `db`, or the generic text of `code` when
// the connection has nothing better to say.
std::string message_of(sqlite3* db, int code) {
  if (db != nullptr && sqlite3_errcode(db) != SQLITE_OK) return sqlite3_errmsg(db);
  return sqlite3_errstr(code);
}

const char* type_name(ColumnType type) {
  switch (type) {
    case ColumnType::integer:
      return "Integer";
    case ColumnType::real:
      return "Real";
    case ColumnType::text:
      return "Text";
    case ColumnType::blob:
      return "Blob";
    case ColumnType::null:
      return "Null";
  }
  return "Null";
}

}  // namespace

// ---------------------------------------------------------------- Connection

Connection::Connection(sqlite3* db) : state_(std::make_unique<State>()) { state_->db = db; }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  if (state_ && state_->db != nullptr) {
    for (auto& [text, stmt] : state_->kept) sqlite3_finalize(stmt);
    state_->kept.clear();
    // close_v2 defers the close until the last statement is finalised.
    sqlite3_close_v2(state_->db);
    state_->db = nullptr;
  }
}

namespace {

// Before the library's first use: no counting of its memory. The counts
// (which nothing here reads) take one lock shared by every connection on
// each allocation, so connections on several threads would queue there.
// Refused when the library was set up already, by another part of the
// process; it then counts, as before.
void configure_library_once() {
  static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)configured;
}

// The system's file layer as it is, but for deleting: a connection that
// only reads has nothing to delete. SQLite would still delete the log at
// the database's name when it first reads a database file it finds empty,
// and a reader still holding a file that a new one replaced, and that was
// emptied then, finds just that: the log it deleted would be the new file's.
int delete_nothing(sqlite3_vfs*, const char*, int) { return SQLITE_OK; }

const char* reader_vfs() {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs copy = *sqlite3_vfs_find(nullptr);
    copy.zName = "qm-reader";
    copy.pNext = nullptr;
    copy.xDelete = delete_nothing;
    return copy;
  }();
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  return registered ? vfs.zName : nullptr;
}

Result<sqlite3*> open_with(const std::filesystem::path& path, int flags) {
  configure_library_once();
  sqlite3* db = nullptr;
  const char* vfs = (flags & SQLITE_OPEN_READONLY) != 0 ? reader_vfs() : nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  if (rc != SQLITE_OK) {
    Error error(message_of(db, rc));
    sqlite3_close_v2(db);
    return fail(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return db;
}

}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& path) {
  auto db = open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db) return fail(std::move(db.error()));
  return Connection(*db);
}

Result<Connection> Connection::open_read_only(const std::filesystem::path& path) {
  auto db = open_with(path, SQLITE_OPEN_READONLY);
  if (!db) return fail(std::move(db.error()));
  return Connection(*db);
}

Result<Connection> Connection::open_read_only_unshared(const std::filesystem::path& path) {
  auto db = open_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!db) return fail(std::move(db.error()));
  return Connection(*db);
}

Result<Connection> Connection::open_read_only_following(const std::filesystem::path& path) {
  // The file the path names on both sides of the open is the one opened; a
  // rename in between leaves it unknown, and the first statement opens the
  // file at the path again.
  const std::optional<platform::FileId> before = platform::file_id(path);
  auto db = open_read_only_unshared(path);
  if (!db) return db;
  State& state = *db->state_;
  state.follows = true;
  state.path = path;
  if (before && platform::file_id(path) == before) state.file = before;
  return db;
}

Result<Connection> Connection::open_in_memory() { return open(":memory:"); }

namespace {

constexpr int kFollowingFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

int allow_reading(void*, int action, const char* first, const char* second, const char*, const char*);
int deadline_passed(void* state);
int wait_or_ask_hook(void* state_pointer, int count);

// The owner's settings of `state` made again on `db`, a new connection.
bool set_up_again(Connection::State& state, sqlite3* db) {
  sqlite3_extended_result_codes(db, 1);
  if (state.busy_overdue) {
    const int rc = *state.busy_overdue == OverdueLock::ask_hook
                       ? sqlite3_busy_handler(db, wait_or_ask_hook, &state)
                       : sqlite3_busy_timeout(db, static_cast<int>(state.busy_timeout.count()));
    if (rc != SQLITE_OK) return false;
  }
  if (state.reading_only) {
    if (sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    if (sqlite3_set_authorizer(db, allow_reading, nullptr) != SQLITE_OK) return false;
  }
  if (state.value_limit) sqlite3_limit(db, SQLITE_LIMIT_LENGTH, *state.value_limit);
  if (state.deadline) sqlite3_progress_handler(db, 1000, deadline_passed, &state);
  if (state.keep_log_files) {
    int keep = 1;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep) != SQLITE_OK) return false;
  }
  return true;
}

// Whether the file at a following connection's path is another than the
// one it reads (a new one was renamed over it). Nothing at the path is no
// other file: there is nothing to follow.
bool file_replaced(const Connection::State& state) {
  if (!state.follows) return false;
  const std::optional<platform::FileId> at_path = platform::file_id(state.path);
  return at_path && at_path != state.file;
}

// A following connection outside any explicit transaction, whose file was
// replaced, opened anew on the file now at its path with the same settings.
// Statements compiled on the old connection are compiled again as each is
// next stepped (the old one is closed once the last of them lets it go);
// the kept ones are finalised now. Damage met on the old file is the old
// file's. False when it stays as it was.
bool follow_file(Connection::State& state) {
  if (!state.follows || state.db == nullptr || sqlite3_get_autocommit(state.db) == 0) return false;
  if (!file_replaced(state)) return false;
  const std::optional<platform::FileId> before = platform::file_id(state.path);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(state.path.c_str(), &db, kFollowingFlags, reader_vfs()) != SQLITE_OK ||
      !set_up_again(state, db)) {
    sqlite3_close_v2(db);
    return false;
  }
  for (auto& [text, stmt] : state.kept) sqlite3_finalize(stmt);
  state.kept.clear();
  sqlite3_close_v2(state.db);
  state.db = db;
  state.file = before && platform::file_id(state.path) == before ? before : std::nullopt;
  ++state.generation;
  state.damage_seen = false;
  state.last_failure = FailureKind::none;
  return true;
}

}  // namespace

Result<void> Connection::execute(std::string_view sql) {
  if (!is_open()) return fail("database connection is closed");
  // sqlite3_exec needs a terminated string.
  const std::string text(sql);
  for (int follows = 0;; ++follows) {
    (void)follow_file(*state_);
    if (auto refused = refusal(*state_)) return fail(std::move(*refused));
    char* message = nullptr;
    const int rc = sqlite3_exec(state_->db, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string what = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    const bool replaced = file_replaced(*state_);
    if (replaced && follows < kMostFollows && follow_file(*state_)) continue;
    return fail(note_failure(*state_, rc, std::move(what), replaced));
  }
}

namespace {
std::atomic<std::uint64_t> g_statements_compiled{0};
}  // namespace

std::uint64_t statements_compiled() { return g_statements_compiled.load(std::memory_order_relaxed); }

Result<Statement> Connection::prepare(std::string_view sql) {
  if (!is_open()) return fail("database connection is closed");
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  for (int follows = 0;; ++follows) {
    (void)follow_file(*state_);
    if (auto refused = refusal(*state_)) return fail(std::move(*refused));
    g_statements_compiled.fetch_add(1, std::memory_order_relaxed);
    const int rc = sqlite3_prepare_v2(state_->db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc == SQLITE_OK) break;
    // Compiling reads the schema: a file replaced meanwhile reads as none.
    const bool replaced = file_replaced(*state_);
    if (replaced && follows < kMostFollows && follow_file(*state_)) continue;
    return fail(note_failure(*state_, rc, message_of(state_->db, rc), replaced));
  }
  if (stmt == nullptr) return fail("empty SQL statement");
  Statement statement(stmt, state_.get());
  if (tail != nullptr) {
    std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) return fail("Multiple statements provided");
  }
  return statement;
}

namespace {
constexpr std::size_t kKeptStatements = 16;
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
  if (!is_open()) return fail("database connection is closed");
  if (auto refused = refusal(*state_)) return fail(std::move(*refused));
  auto& kept = state_->kept;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it->first != sql) continue;
    sqlite3_stmt* stmt = it->second;
    kept.erase(std::next(it).base());
    return Statement(stmt, state_.get(), true);
  }
  auto made = prepare(sql);
  if (!made) return made;
  made->kept_ = true;
  return made;
}

Result<std::int64_t> Connection::query_int(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  if (stmt->column_type(0) == ColumnType::null) return 0;
  return stmt->integer(0);
}

namespace {

struct HookSetting {
  std::mutex lock;
  std::shared_ptr<const OverdueLockHook> hook;
};
HookSetting& hook_setting() {
  static HookSetting setting;
  return setting;
}

std::shared_ptr<const OverdueLockHook> overdue_lock_hook() {
  HookSetting& setting = hook_setting();
  std::lock_guard hold(setting.lock);
  return setting.hook;
}

// The hook is asked at most this often in one wait: after it ended one
// holder, another may stand in the way, but never without end.
constexpr int kMostHookAsks = 3;

// The pauses of SQLite's own busy wait, in milliseconds: short at first,
// so that an ordinary lock of a moment costs little.
constexpr int kBusyPauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

int wait_or_ask_hook(void* state_pointer, int count) {
  auto* state = static_cast<Connection::State*>(state_pointer);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) {
    state->busy_since = now;
    state->busy_hook_asks = 0;
  }
  const auto waited = now - state->busy_since;
  if (waited < state->busy_timeout) {
    const int pause = kBusyPauses[std::min<std::size_t>(static_cast<std::size_t>(count), std::size(kBusyPauses) - 1)];
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(state->busy_timeout - waited);
    std::this_thread::sleep_for(std::min(std::chrono::milliseconds(pause), left + std::chrono::milliseconds(1)));
    return 1;
  }
  const auto hook = overdue_lock_hook();
  if (!hook || state->busy_hook_asks >= kMostHookAsks) return 0;
  ++state->busy_hook_asks;
  const char* file = sqlite3_db_filename(state->db, "main");
  if (file == nullptr || *file == '\0' || !(*hook)(std::filesystem::path(file))) return 0;
  state->busy_since = std::chrono::steady_clock::now();
  return 1;
}

}  // namespace

void set_overdue_lock_hook(OverdueLockHook hook) {
  HookSetting& setting = hook_setting();
  std::lock_guard hold(setting.lock);
  setting.hook = hook ? std::make_shared<const OverdueLockHook>(std::move(hook)) : nullptr;
}

Result<void> Connection::set_busy_timeout(std::chrono::milliseconds timeout, OverdueLock overdue) {
  if (!is_open()) return fail("database connection is closed");
  int rc = SQLITE_OK;
  if (overdue == OverdueLock::ask_hook) {
    rc = sqlite3_busy_handler(state_->db, wait_or_ask_hook, state_.get());
  } else {
    rc = sqlite3_busy_timeout(state_->db, static_cast<int>(timeout.count()));
  }
  if (rc != SQLITE_OK) {
    state_->last_failure = kind_of(rc);
    return fail(message_of(state_->db, rc));
  }
  state_->busy_timeout = timeout;
  state_->busy_overdue = overdue;
  return {};
}

Result<void> Connection::keep_log_files_on_close() {
  if (!is_open()) return fail("database connection is closed");
  int keep = 1;
  const int rc = sqlite3_file_control(state_->db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
  state_->keep_log_files = true;
  return {};
}

namespace {

int allow_reading(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_PRAGMA:
      // The full-text engine asks this read-only pragma of its own accord.
      return first != nullptr && second == nullptr && std::string_view(first) == "data_version" ? SQLITE_OK
                                                                                                : SQLITE_DENY;
    case SQLITE_UPDATE:
      // Connecting a full-text table asks this of the schema table; the file
      // is open read-only and the connection query-only, so nothing changes.
      return first != nullptr && std::string_view(first) == "sqlite_master" ? SQLITE_OK : SQLITE_DENY;
    default:
      return SQLITE_DENY;
  }
}

int deadline_passed(void* state) {
  const auto& deadline = static_cast<Connection::State*>(state)->deadline;
  return deadline && std::chrono::steady_clock::now() >= *deadline ? 1 : 0;
}

}  // namespace

Result<void> Connection::allow_reading_only() {
  if (!is_open()) return fail("database connection is closed");
  if (auto set = execute("PRAGMA query_only = 1"); !set) return set;
  const int rc = sqlite3_set_authorizer(state_->db, allow_reading, nullptr);
  if (rc != SQLITE_OK) return fail(message_of(state_->db, rc));
  state_->reading_only = true;
  return {};
}

void Connection::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!is_open()) return;
  state_->deadline = deadline;
  if (deadline)
    sqlite3_progress_handler(state_->db, 1000, deadline_passed, state_.get());
  else
    sqlite3_progress_handler(state_->db, 0, nullptr, nullptr);
}

void Connection::answer_damage_with(std::string text) {
  if (state_ != nullptr) state_->damage_text = std::move(text);
}

void Connection::answer_read_errors_with(std::string text) {
  if (state_ != nullptr) state_->read_error_text = std::move(text);
}

bool Connection::past_deadline() const { return state_ != nullptr && deadline_passed(state_.get()) != 0; }

void Connection::set_value_limit(std::size_t most_bytes) {
  if (!is_open()) return;
  const std::size_t capped = std::min<std::size_t>(most_bytes, 0x7fffffff);
  sqlite3_limit(state_->db, SQLITE_LIMIT_LENGTH, static_cast<int>(capped));
  state_->value_limit = static_cast<int>(capped);
}

std::int64_t Connection::changes() const { return is_open() ? sqlite3_changes64(state_->db) : 0; }

std::int64_t Connection::total_changes() const { return is_open() ? sqlite3_total_changes64(state_->db) : 0; }

bool Connection::autocommit() const { return is_open() && sqlite3_get_autocommit(state_->db) != 0; }

// ----------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      owner_(std::exchange(other.owner_, nullptr)),
      kept_(std::exchange(other.kept_, false)),
      generation_(other.generation_),
      rows_given_(std::exchange(other.rows_given_, false)),
      bound_(std::move(other.bound_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    let_go();
    stmt_ = std::exchange(other.stmt_, nullptr);
    owner_ = std::exchange(other.owner_, nullptr);
    kept_ = std::exchange(other.kept_, false);
    generation_ = other.generation_;
    rows_given_ = std::exchange(other.rows_given_, false);
    bound_ = std::move(other.bound_);
  }
  return *this;
}

Statement::~Statement() { let_go(); }

void Statement::let_go() {
  if (stmt_ == nullptr) return;
  // One compiled on a connection its owner has since opened anew is of no use to keep.
  if (!kept_ || owner_ == nullptr || owner_->db == nullptr || owner_->generation != generation_) {
    sqlite3_finalize(stmt_);
  } else {
    // Reset ends its read, so a kept statement holds no lock on the file.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    auto& kept = owner_->kept;
    kept.emplace_back(sqlite3_sql(stmt_), stmt_);
    if (kept.size() > kKeptStatements) {
      sqlite3_finalize(kept.front().second);
      kept.erase(kept.begin());
    }
  }
  stmt_ = nullptr;
}

Error Statement::failure(int code, bool replaced) const {
  sqlite3* db = stmt_ != nullptr ? sqlite3_db_handle(stmt_) : nullptr;
  if (owner_ != nullptr) return Error(note_failure(*owner_, code, message_of(db, code), replaced));
  return Error(message_of(db, code));
}

void Statement::keep_bound(int index, Bound value) {
  if (owner_ == nullptr || !owner_->follows || index < 1) return;
  if (bound_.size() < static_cast<std::size_t>(index)) bound_.resize(static_cast<std::size_t>(index));
  bound_[static_cast<std::size_t>(index) - 1] = std::move(value);
}

Result<void> Statement::renew() {
  g_statements_compiled.fetch_add(1, std::memory_order_relaxed);
  sqlite3_stmt* fresh = nullptr;
  const int rc = sqlite3_prepare_v2(owner_->db, sqlite3_sql(stmt_), -1, &fresh, nullptr);
  if (rc != SQLITE_OK) return fail(note_failure(*owner_, rc, message_of(owner_->db, rc)));
  int bound = SQLITE_OK;
  for (std::size_t i = 0; i < bound_.size() && bound == SQLITE_OK; ++i) {
    const int at = static_cast<int>(i) + 1;
    if (const auto* n = std::get_if<std::int64_t>(&bound_[i]))
      bound = sqlite3_bind_int64(fresh, at, *n);
    else if (const auto* r = std::get_if<double>(&bound_[i]))
      bound = sqlite3_bind_double(fresh, at, *r);
    else if (const auto* t = std::get_if<std::string>(&bound_[i]))
      bound = sqlite3_bind_text64(fresh, at, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (bound != SQLITE_OK) {
    sqlite3_finalize(fresh);
    return fail(note_failure(*owner_, bound, message_of(owner_->db, bound)));
  }
  sqlite3_finalize(stmt_);
  stmt_ = fresh;
  generation_ = owner_->generation;
  return {};
}

Error Statement::column_type_failure(int column) const {
  return Error(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(column_type(column)), column,
                           column_name(column)));
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

Result<void> Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return fail(failure(rc));
  keep_bound(index, Bound{});
  return {};
}

Result<void> Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(failure(rc));
  keep_bound(index, value);
  return {};
}

Result<void> Statement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(failure(rc));
  keep_bound(index, value);
  return {};
}

Result<void> Statement::bind(int index, std::string_view value) {
  const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(failure(rc));
  keep_bound(index, std::string(value));
  return {};
}

Result<bool> Statement::step() {
  const bool following = owner_ != nullptr && owner_->follows && owner_->db != nullptr;
  for (int follows = 0;; ++follows) {
    // A run that has given no row may as well be the new file's.
    if (following && !rows_given_) {
      (void)follow_file(*owner_);
      if (generation_ != owner_->generation) {
        if (auto renewed = renew(); !renewed) return fail(renewed.error());
      }
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      rows_given_ = true;
      return true;
    }
    if (rc == SQLITE_DONE) {
      rows_given_ = false;
      return false;
    }
    // The file was replaced under the run, and emptied: a run that has
    // given no row starts again on the new one. (A statement compiled on a
    // connection its owner has since left reads a replaced file.)
    const bool replaced = following && (generation_ != owner_->generation || file_replaced(*owner_));
    if (replaced && !rows_given_ && follows < Connection::kMostFollows && follow_file(*owner_)) continue;
    rows_given_ = false;
    return fail(failure(rc, replaced));
  }
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) {
      reset();
      return fail(row.error());
    }
    if (!*row) break;
  }
  reset();
  return {};
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  rows_given_ = false;
}
void Statement::clear_bindings() {
  sqlite3_clear_bindings(stmt_);
  bound_.clear();
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

ColumnType Statement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return ColumnType::integer;
    case SQLITE_FLOAT:
      return ColumnType::real;
    case SQLITE_TEXT:
      return ColumnType::text;
    case SQLITE_BLOB:
      return ColumnType::blob;
    default:
      return ColumnType::null;
  }
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "";
}

std::string_view Statement::raw_text(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

Result<std::string> Statement::text(int column) const {
  if (column_type(column) != ColumnType::text) return fail(column_type_failure(column));
  std::string_view value = raw_text(column);
  if (!base::is_valid_utf8(value))
    return fail(fmt::format("Invalid UTF-8 text at index: {}, name: {}", column, column_name(column)));
  return std::string(value);
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (column_type(column) == ColumnType::null) return std::optional<std::string>();
  auto value = text(column);
  if (!value) return fail(value.error());
  return std::optional<std::string>(std::move(*value));
}

Result<std::int64_t> Statement::integer(int column) const {
  if (column_type(column) != ColumnType::integer) return fail(column_type_failure(column));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  if (column_type(column) == ColumnType::null) return std::optional<std::int64_t>();
  auto value = integer(column);
  if (!value) return fail(value.error());
  return std::optional<std::int64_t>(*value);
}

Result<double> Statement::real(int column) const {
  const ColumnType type = column_type(column);
  if (type != ColumnType::real && type != ColumnType::integer) return fail(column_type_failure(column));
  return sqlite3_column_double(stmt_, column);
}

Result<std::optional<double>> Statement::optional_real(int column) const {
  if (column_type(column) == ColumnType::null) return std::optional<double>();
  auto value = real(column);
  if (!value) return fail(value.error());
  return std::optional<double>(*value);
}

Result<std::optional<bool>> Statement::optional_bool(int column) const {
  if (column_type(column) == ColumnType::null) return std::optional<bool>();
  auto value = integer(column);
  if (!value) return fail(value.error());
  return std::optional<bool>(*value != 0);
}

// --------------------------------------------------------------- Transaction

Result<Transaction> Transaction::begin(Connection& connection) {
  if (auto r = connection.execute("BEGIN TRANSACTION"); !r) return fail(r.error());
  return Transaction(&connection);
}

Result<void> Transaction::commit() {
  Connection* c = std::exchange(connection_, nullptr);
  if (c == nullptr) return fail("transaction already ended");
  if (auto r = c->execute("COMMIT"); !r) {
    // A failed COMMIT can leave the transaction open (SQLITE_BUSY); end it
    // so that the connection is usable by the next caller.
    if (!c->autocommit()) (void)c->execute("ROLLBACK");
    return fail(r.error());
  }
  return {};
}

Transaction::~Transaction() {
  if (connection_ != nullptr && !connection_->autocommit()) (void)connection_->execute("ROLLBACK");
}

}  // namespace qm::base::sqlite
