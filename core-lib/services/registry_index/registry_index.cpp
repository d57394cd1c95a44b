#include "core-lib/services/registry_index/registry_index.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "core-lib/services/registry_index/index_room.h"
#include "core-lib/services/registry_index/plan_statistics.h"
#include "core-lib/services/registry_index/schema.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/log_rate.h"
#include "core-lib/services/vault/vault_paths.h"
#include "platform/files.h"

namespace qm::index {
namespace fs = std::filesystem;
namespace {

constexpr std::chrono::seconds kBusyTimeout{5};
// How long opening waits for a database that another connection holds
// locked before it gives up; a busy database is never moved aside.
constexpr std::chrono::seconds kBusyOpenWindow{5};
constexpr std::chrono::milliseconds kBusyRetryPause{100};
// The write-ahead log is cut back to this size when it starts over.
constexpr std::string_view kLogSizeLimit = "PRAGMA journal_size_limit=67108864";

fs::path companion(const fs::path& db_path, std::string_view extension) {
  fs::path p = db_path;
  p.replace_extension(extension);
  return p;
}

std::string display_path(const fs::path& path) { return path.string(); }

// The connection settings, in order. Busy failures are retried for a while:
// "PRAGMA journal_mode=WAL" runs before the busy timeout is in force. Freed
// pages are zeroed whatever the library's build chose, so the text of a
// deleted note never stays behind in the file's free pages.
Result<void> configure(Connection& db) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyOpenWindow;
  for (;;) {
    auto r = db.execute("PRAGMA journal_mode=WAL");
    if (r) break;
    if (db.last_failure() != FailureKind::busy || std::chrono::steady_clock::now() >= deadline) return r;
    std::this_thread::sleep_for(kBusyRetryPause);
  }
  // A lock that outlasts the wait may be a round's, taken to keep the index
  // from being written: the daemon's hook ends such a round and the write
  // goes on.
  if (auto r = db.set_busy_timeout(kBusyTimeout, base::sqlite::OverdueLock::ask_hook); !r) return r;
  if (auto r = db.execute("PRAGMA secure_delete=ON"); !r) return r;
  // A rebuild puts a new file in this one's place while other connections
  // of the old file may still be open: closing one must not delete, by its
  // name, the log of the new file. The log is kept, and emptied when the
  // connection closes (a size limit set makes SQLite empty it then), so no
  // page of a deleted note stays in it either.
  if (auto r = db.keep_log_files_on_close(); !r) return r;
  if (auto r = db.execute(kLogSizeLimit); !r) return r;
  return db.execute("PRAGMA synchronous=NORMAL");
}

// The index holds the person's archive: the database and its journal files
// are this user's alone. SQLite gives the journal files the database's mode,
// so narrowing the database before the journal mode is set covers new ones;
// journal files left by an older build are narrowed here too.
void make_index_files_private(const fs::path& db_path) {
  for (std::string_view suffix : {"", "-wal", "-shm"}) {
    const fs::path file = db_path.string() + std::string(suffix);
    if (auto narrowed = platform::make_file_private(file); !narrowed)
      log::warn(kLogTarget, "Could not make {} private: {}", display_path(file), narrowed.error().display());
  }
}

}  // namespace

// Opens and configures a connection; `kind` tells what a failure ran into.
Result<Connection> connect_index_file(const fs::path& db_path, FailureKind& kind) {
  kind = FailureKind::other;
  auto db = Connection::open(db_path);
  if (!db) return db;
  db->answer_read_errors_with(index_read_errors_text(db_path.parent_path()));
  make_index_files_private(db_path);
  if (auto r = configure(*db); !r) {
    kind = db->last_failure();
    return fail(r.error());
  }
  kind = FailureKind::none;
  return db;
}

namespace {

std::uint64_t next_handle_serial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Drawn once a run, so that a tag another daemon run gave is never this one's.
std::uint64_t process_mark() {
  static const std::uint64_t mark = [] {
    std::random_device random;
    return (std::uint64_t{random()} << 32) ^ random();
  }();
  return mark;
}

// The schema initialisation, tried again while the database is busy (the
// busy timeout has already waited inside each attempt).
Result<void> initialize_with_retry(RegistryIndex& index, FailureKind& kind) {
  Result<void> r;
  for (int attempt = 0; attempt < 3; ++attempt) {
    r = initialize_schema(*index.lock(), index.needs_rebuild);
    kind = r ? FailureKind::none : index.lock()->last_failure();
    if (r || kind != FailureKind::busy) break;
  }
  return r;
}

// An index made before the planner's statistics were kept, or one that
// grew since, gets them on open; a failure only costs slower plans.
void refresh_statistics_on_open(RegistryIndex& index) {
  if (auto r = refresh_statistics_if_due(*index.lock()); !r)
    log::warn(kLogTarget, "Could not gather the query planner's statistics: {}", r.error().display());
}

}  // namespace

RegistryIndex::RegistryIndex(fs::path registry_dir, fs::path db_path, Connection connection)
    : registry_dir_(std::move(registry_dir)),
      db_path_(std::move(db_path)),
      connection_(std::move(connection)),
      file_id_(platform::file_id(db_path_)),
      serial_(next_handle_serial()) {
  const fs::path parent = registry_dir_.parent_path();
  notes_dir_ = parent.empty() ? registry_dir_ : parent / "Notes";
}

LockedConnection::~LockedConnection() {
  if (index_ != nullptr) index_->after_use(*this);
}

namespace {

// The handles given on_damage, which readers of their files tell of damage.
struct DamageListeners {
  std::mutex lock;
  std::vector<RegistryIndex*> handles;
};

// Never destroyed: handles may be let go while the process exits.
DamageListeners& damage_listeners() {
  static DamageListeners* listeners = new DamageListeners;
  return *listeners;
}

}  // namespace

RegistryIndex::~RegistryIndex() {
  if (!damage_start_) return;
  DamageListeners& listeners = damage_listeners();
  std::lock_guard guard(listeners.lock);
  std::erase(listeners.handles, this);
}

void RegistryIndex::on_damage(std::function<void()> start) {
  {
    auto held = lock();
    damage_start_ = std::move(start);
    adopt(connection_);
  }
  DamageListeners& listeners = damage_listeners();
  std::lock_guard guard(listeners.lock);
  listeners.handles.push_back(this);
}

bool RegistryIndex::damage_met_elsewhere(const platform::FileId& file) {
  if (!damage_start_) return false;
  // A file already put in the damaged one's place needs nothing.
  if (platform::file_id(db_path_) != file) return true;
  {
    std::lock_guard guard(reported_mutex_);
    reported_file_ = file;
    damage_reported_.store(true);
  }
  start_recovery("is damaged (a reader met it): it is moved aside and rebuilt from the notes");
  return true;
}

void RegistryIndex::start_recovery(std::string_view why) {
  {
    std::lock_guard guard(room_wait_.lock);
    if (std::chrono::steady_clock::now() < room_wait_.not_before) return;
  }
  bool expected = false;
  if (!damage_recovery_running_.compare_exchange_strong(expected, true)) return;
  log::error(kLogTarget, "The index {} {}", display_path(db_path_), why);
  damage_start_();
}

void report_index_read_errors(const fs::path& db_path) {
  note_index_read_errors(db_path.parent_path());
  DamageListeners& listeners = damage_listeners();
  std::lock_guard guard(listeners.lock);
  for (RegistryIndex* handle : listeners.handles)
    if (handle->db_path() == db_path) handle->read_errors_met();
}

bool report_index_damage(const fs::path& db_path, const platform::FileId& file) {
  bool taken = false;
  {
    DamageListeners& listeners = damage_listeners();
    std::lock_guard guard(listeners.lock);
    for (RegistryIndex* handle : listeners.handles)
      if (platform::file_id(handle->db_path()) == file) taken = handle->damage_met_elsewhere(file) || taken;
  }
  if (taken) return true;
  // No handle here recovers it: the vault's daemon, in a process of its
  // own, is told by the marker. A reader that cannot write the cache folder
  // (a fenced one) leaves it to the next reader that can.
  if (auto left = leave_damage_marker(db_path, file);
      !left && base::should_log_again("index.marker", left.error().display()))
    log::warn(kLogTarget, "Could not leave word of the damaged index {} for its daemon: {}", display_path(db_path),
              left.error().display());
  return false;
}

fs::path damage_marker_path(const fs::path& db_path) { return db_path.string() + ".damage-met"; }

Result<void> leave_damage_marker(const fs::path& db_path, const platform::FileId& file) {
  base::AtomicWriteOptions options;
  options.mode = 0600;
  return base::write_file_atomically(damage_marker_path(db_path), fmt::format("{} {}\n", file.device, file.inode),
                                     options);
}

std::optional<platform::FileId> read_damage_marker(const fs::path& db_path) {
  auto text = platform::read_regular_file_head(damage_marker_path(db_path), 64);
  if (!text) return std::nullopt;
  platform::FileId id;
  const char* at = text->data();
  const char* end = at + text->size();
  auto device = std::from_chars(at, end, id.device);
  if (device.ec != std::errc() || device.ptr == end || *device.ptr != ' ') return std::nullopt;
  auto inode = std::from_chars(device.ptr + 1, end, id.inode);
  if (inode.ec != std::errc() || inode.ptr == end || *inode.ptr != '\n') return std::nullopt;
  return id;
}

void RegistryIndex::look_outside(const std::optional<platform::FileId>& at_path,
                                 const std::optional<std::string>& not_an_index) {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_outside_look_) return;
  next_outside_look_ = now + kDamageMarkerLookEvery;
  if (!at_path || not_an_index) {
    // Deleted from under the daemon (a cache cleaned by hand or by a
    // cleaner), or something that is no index put in its place: the
    // connection reads on from the unlinked file, but no other program
    // finds it, and nothing written to it would last. A recovery that
    // cannot make a new one (a full disk, a folder in the way) is tried
    // again ever less often, up to every ten minutes, not every second.
    if (!at_path)
      start_recovery("is gone from its folder: a new one is built from the notes");
    else
      start_recovery(
          fmt::format("was replaced by {}, not an index: it is set aside and a new one is built from "
                      "the notes",
                      *not_an_index));
    const unsigned doubling = std::min(gone_looks_++, 10u);
    next_outside_look_ =
        now + std::min<std::chrono::seconds>(kDamageMarkerLookEvery * (1u << doubling), std::chrono::minutes(10));
    return;
  }
  gone_looks_ = 0;
  const fs::path marker = damage_marker_path(db_path_);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(marker, ec))) return;
  const std::optional<platform::FileId> named = read_damage_marker(db_path_);
  fs::remove(marker, ec);
  // A marker of a file already replaced is only removed.
  if (named && named == file_id_) (void)damage_met_elsewhere(*named);
}

void RegistryIndex::adopt(Connection& connection) {
  if (!damage_start_) return;
  std::lock_guard guard(room_wait_.lock);
  connection.answer_damage_with(room_wait_.text ? *room_wait_.text : std::string(kDamagedIndexText));
}

std::chrono::milliseconds RegistryIndex::recovery_short_of_room(std::string text) {
  std::chrono::milliseconds wait;
  {
    std::lock_guard guard(room_wait_.lock);
    wait = room_back_off(room_wait_.failures++);
    room_wait_.not_before = std::chrono::steady_clock::now() + wait;
    room_wait_.text = std::move(text);
  }
  auto held = lock();
  adopt(*held);
  return wait;
}

void RegistryIndex::recovery_made_room_again() {
  std::lock_guard guard(room_wait_.lock);
  room_wait_.text.reset();
  room_wait_.failures = 0;
  room_wait_.not_before = {};
}

void RegistryIndex::read_errors_met() {
  note_index_read_errors(db_path_.parent_path());
  if (!damage_start_) return;
  {
    std::lock_guard guard(read_errors_.lock);
    const auto now = std::chrono::steady_clock::now();
    if (now < read_errors_.next_move_aside) return;
    read_errors_.next_move_aside = now + kReadErrorMoveAsideEvery;
    read_errors_.move_aside = true;
  }
  start_recovery(
      "could not be read: its disk reported read errors. It is moved aside (no more than once a minute) and "
      "rebuilt from the notes");
}

bool RegistryIndex::take_move_for_read_errors() {
  std::lock_guard guard(read_errors_.lock);
  return std::exchange(read_errors_.move_aside, false);
}

void RegistryIndex::after_use(const LockedConnection& held) {
  // A connection put in place since the lock was taken is not the one that
  // met the failure.
  if (held.generation_ != connection_generation_) return;
  if (connection_.take_read_errors_met()) read_errors_met();
  if (!damage_start_ || !connection_.damage_seen()) return;
  start_recovery("is damaged: it is moved aside and rebuilt from the notes");
}

namespace {

constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

// Why the entry at `path` cannot be an index, judged without opening it (a
// connection of it would share the log files, by their names, with the
// connection of the file it replaced); none when it may be one.
std::optional<std::string> plainly_not_an_index(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return std::nullopt;  // gone meanwhile: the next lock sees it
  if (!fs::is_regular_file(status)) return std::string("something other than a file (a folder?)");
  auto head = platform::read_regular_file_head(path, kSqliteHeader.size());
  if (!head) return std::nullopt;  // unreadable: the open below reports it
  if (head->empty()) return std::string("an empty file");
  if (*head != kSqliteHeader) return std::string("a file that is not a database");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RegistryIndex::judged_not_an_index(const platform::FileId& id, std::string why) {
  // A new file is looked at now, not at the next paced look.
  not_an_index_.emplace(id, std::move(why));
  next_outside_look_ = {};
  gone_looks_ = 0;
  return not_an_index_->second;
}

std::optional<std::string> RegistryIndex::follow_file_at_path(const platform::FileId& id) {
  // Only a handle that recovers its index judges the new file: one that
  // does not follows whatever lies there, as the rebuild it may run next
  // makes the index anew anyway.
  if (damage_start_) {
    if (not_an_index_ && not_an_index_->first == id) return not_an_index_->second;
    if (auto why = plainly_not_an_index(db_path_)) return judged_not_an_index(id, std::move(*why));
  }
  FailureKind kind;
  auto fresh = connect_index_file(db_path_, kind);
  if (fresh && damage_start_) {
    // A rebuild puts a file whose schema is whole; a database without the
    // index's tables is someone else's.
    auto tables = fresh->query_int(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('index_metadata', 'registry_items')");
    if (!tables) {
      kind = fresh->last_failure();
      fresh = fail(tables.error());
    } else if (*tables < 2) {
      return judged_not_an_index(id, "a database without the index's tables");
    }
  }
  if (fresh) {
    connection_ = std::move(*fresh);
    adopt(connection_);
    file_id_ = id;
    ++connection_generation_;
    return std::nullopt;
  }
  if (damage_start_ && kind == FailureKind::damaged) {
    return judged_not_an_index(id, "a damaged database");
  }
  if (base::should_log_again("index.reopen", fresh.error().display()))
    log::warn(kLogTarget, "Could not open the rebuilt index {}: {}", display_path(db_path_), fresh.error().display());
  return std::nullopt;
}

LockedConnection RegistryIndex::lock() {
  LockedConnection held(connection_mutex_, connection_, *this);
  // A rebuild through another handle put a new file in the old one's place:
  // this handle's connection follows it. Should the new file not open, the
  // old connection serves on and the next lock tries again; should it be no
  // index at all, the recovering handle makes the index anew.
  const std::optional<platform::FileId> id = platform::file_id(db_path_);
  std::optional<std::string> not_an_index;
  if (id && file_id_ && *id != *file_id_) not_an_index = follow_file_at_path(*id);
  if (damage_start_ && file_id_) look_outside(id, not_an_index);
  // A reader found this very file damaged: the pages this connection still
  // holds are not to be trusted either.
  if (damage_reported_.load()) {
    std::lock_guard guard(reported_mutex_);
    if (reported_file_ && reported_file_ == file_id_) connection_.mark_damage_seen();
  }
  held.generation_ = connection_generation_;
  return held;
}

ContentStamp RegistryIndex::content_stamp(Connection& db) const {
  ContentStamp stamp;
  stamp.connection = connection_generation_;
  if (auto stmt = db.prepare("PRAGMA data_version")) {
    if (auto row = stmt->step(); row && *row) stamp.data_version = stmt->integer(0).value_or(-1);
  }
  stamp.total_changes = db.total_changes();
  return stamp;
}

std::string RegistryIndex::content_tag(Connection& db) const {
  const ContentStamp stamp = content_stamp(db);
  return fmt::format("\"{:x}-{}-{}-{}-{}\"", process_mark(), serial_, stamp.connection, stamp.data_version,
                     stamp.total_changes);
}

void RegistryIndex::replace_connection(LockedConnection& held, Connection fresh) {
  *held = std::move(fresh);
  adopt(*held);
  file_id_ = platform::file_id(db_path_);
  ++connection_generation_;
}

bool RegistryIndex::claim_checkpoint(std::chrono::steady_clock::time_point now, std::chrono::seconds interval) {
  std::lock_guard guard(checkpoint_mutex_);
  if (last_checkpoint_ && std::chrono::duration_cast<std::chrono::seconds>(now - *last_checkpoint_) < interval)
    return false;
  last_checkpoint_ = now;
  return true;
}

void backup_corrupt_index(const fs::path& db_path) {
  std::error_code ec;
  if (fs::exists(db_path, ec)) {
    const fs::path backup = companion(db_path, "sqlite.corrupt");
    fs::rename(db_path, backup, ec);
    if (!ec) {
      log::info(kLogTarget, "Backed up corrupt index to {}", display_path(backup));
      // The rebuild that follows needs the room more than a second copy.
      trim_kept_index_copies(db_path);
    } else {
      log::warn(kLogTarget, "Failed to back up corrupt index: {}", ec.message());
      fs::remove(db_path, ec);
    }
  }
  fs::remove(companion(db_path, "sqlite-wal"), ec);
  fs::remove(companion(db_path, "sqlite-shm"), ec);
}

namespace {

void set_aside_marked_file(const fs::path& db_path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(damage_marker_path(db_path), ec))) return;
  const std::optional<platform::FileId> named = read_damage_marker(db_path);
  if (named && named == platform::file_id(db_path)) {
    log::error(kLogTarget, "The index {} was found damaged by a reader: backing it up and recreating",
               display_path(db_path));
    backup_corrupt_index(db_path);
  }
  fs::remove(damage_marker_path(db_path), ec);
}

}  // namespace

fs::path registry_index_db_path() { return base::vault_cache_dir() / kDbFileName; }

Result<RegistryIndexHandle> open_registry_index(fs::path registry_dir, DamagedAtOpen damaged) {
  return open_registry_index_at(std::move(registry_dir), registry_index_db_path(), damaged);
}

Result<RegistryIndexHandle> open_registry_index_at(fs::path registry_dir, fs::path db_path, DamagedAtOpen damaged) {
  // 1. The cache folder may not exist yet.
  if (db_path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(db_path.parent_path(), ec);
    if (ec) return fail(Error::from_errno(ec.value()));
  }

  // 2. Leftovers of the older DuckDB index are removed when met, never read.
  {
    std::error_code ec;
    const fs::path duck = db_path.parent_path() / "registry_index.duckdb";
    if (fs::exists(duck, ec)) {
      log::info(kLogTarget, "Removing old DuckDB index (migrated to SQLite): {}", display_path(duck));
      fs::remove(duck, ec);
      fs::remove(db_path.parent_path() / "registry_index.duckdb.wal", ec);
    }
  }

  // 3. A file another program found damaged (the damage marker) is set
  // aside here as one SQLite reports damaged at open would be.
  if (damaged == DamagedAtOpen::set_aside) set_aside_marked_file(db_path);

  // 4 to 5. Open and configure. Only a file SQLite calls corrupt or not a
  // database is moved aside; a busy one is waited for above and otherwise
  // reported, since moving an open file would throw away a healthy index and
  // its live write-ahead log.
  FailureKind kind;
  auto db = connect_index_file(db_path, kind);
  if (!db) {
    if (kind != FailureKind::damaged) return fail(db.error());
    if (damaged == DamagedAtOpen::left_as_it_is) return fail(Error(std::string(kDamagedIndexLeftText), db.error()));
    log::error(kLogTarget, "Failed to open SQLite registry index: {}. Backing up corrupt file and recreating.",
               db.error().display());
    backup_corrupt_index(db_path);
    db = connect_index_file(db_path, kind);
    if (!db) return fail(Error("Failed to open SQLite registry index even after recreating", db.error()));
  }

  // 6 and 7. The handle, then the schema.
  auto index = std::make_shared<RegistryIndex>(registry_dir, db_path, std::move(*db));
  auto schema = initialize_with_retry(*index, kind);
  if (schema) {
    refresh_statistics_on_open(*index);
    return index;
  }

  // 8. A schema that cannot be brought up to date on this file (damaged, an
  // older table the steps cannot change, rows an index cannot take): the
  // index is derived data, so the file is moved aside and a fresh one built,
  // once. Waiting another process out, a refused access and a full or failing
  // disk are the machine's state, not the file's: those are reported.
  if (kind == FailureKind::busy || kind == FailureKind::denied || kind == FailureKind::storage)
    return fail(schema.error());
  if (damaged == DamagedAtOpen::left_as_it_is)
    return fail(Error(std::string(kDamagedIndexLeftText), std::move(schema.error())));
  log::error(kLogTarget, "Schema initialization failed: {}. Backing up corrupt file and recreating.",
             schema.error().display());
  index.reset();
  backup_corrupt_index(db_path);
  db = connect_index_file(db_path, kind);
  if (!db) return fail(Error("Failed to open SQLite registry index after schema recovery", db.error()));
  index = std::make_shared<RegistryIndex>(std::move(registry_dir), std::move(db_path), std::move(*db));
  if (auto again = initialize_with_retry(*index, kind); !again) return fail(again.error());
  refresh_statistics_on_open(*index);
  return index;
}

bool needs_rebuild(RegistryIndex& index) {
  if (index.needs_rebuild.load()) return true;
  auto db = index.lock();
  if (rebuild_pending(*db)) return true;
  auto stmt = db->prepare("SELECT value FROM index_metadata WHERE key = 'schema_version'");
  if (!stmt) return true;
  auto row = stmt->step();
  if (!row || !*row) return true;
  auto value = stmt->text(0);
  return !value || *value != kSchemaVersion;
}

std::optional<Error> registry_absence(Connection& db, const fs::path& registry) {
  std::error_code ec;
  if (!fs::is_directory(registry, ec)) {
    return Error(
        fmt::format("The registry folder {} does not exist (is the vault's drive connected?); the index is "
                    "kept as it is",
                    log::quoted(registry.native())));
  }
  fs::directory_iterator it(registry, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!it->path().filename().native().starts_with('.')) return std::nullopt;
  }
  if (ec) return std::nullopt;  // a folder that cannot be listed is the walks' to report
  const std::int64_t notes =
      db.query_int("SELECT COUNT(*) FROM registry_items WHERE item_type != 'time_entry'").value_or(0);
  if (notes < kManyIndexedNotes) return std::nullopt;
  return Error(
      fmt::format("The registry folder {} is empty while the index holds {} notes (is the vault's drive "
                  "connected?); the index is kept as it is",
                  log::quoted(registry.native()), notes));
}

void checkpoint_wal(Connection& connection) {
  const auto start = std::chrono::steady_clock::now();
  if (auto r = connection.execute("PRAGMA wal_checkpoint(TRUNCATE)"); r) {
    log::info(kLogTarget, "SQLite WAL checkpoint complete in {}",
              format_elapsed(std::chrono::steady_clock::now() - start));
  } else {
    log::warn(kLogTarget, "SQLite WAL checkpoint failed (non-fatal): {}", r.error().display());
  }
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  const std::int64_t ns = elapsed.count() < 0 ? 0 : elapsed.count();
  std::int64_t whole;
  std::int64_t fraction;
  int digits;
  const char* unit;
  if (ns >= 1'000'000'000) {
    whole = ns / 1'000'000'000, fraction = ns % 1'000'000'000, digits = 9, unit = "s";
  } else if (ns >= 1'000'000) {
    whole = ns / 1'000'000, fraction = ns % 1'000'000, digits = 6, unit = "ms";
  } else if (ns >= 1'000) {
    whole = ns / 1'000, fraction = ns % 1'000, digits = 3, unit = "µs";
  } else {
    return fmt::format("{}ns", ns);
  }
  if (fraction == 0) return fmt::format("{}{}", whole, unit);
  std::string decimals = fmt::format("{:0{}}", fraction, digits);
  while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
  return fmt::format("{}.{}{}", whole, decimals, unit);
}

}  // namespace qm::index
