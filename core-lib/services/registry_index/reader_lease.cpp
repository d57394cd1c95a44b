#include "core-lib/services/registry_index/reader_lease.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core-lib/services/registry_index/index_room.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/schema.h"
#include "platform/files.h"

namespace qm::index {

namespace fs = std::filesystem;

struct KeptReader {
  fs::path path;
  std::string purpose;
  platform::FileId id;  // the file it is kept in the pool as a connection of (kUnknownFile: of none)
  Connection connection;
  bool pooled = true;  // given back to the pool when the lease ends, else closed
};

namespace {

// No file's identity: a connection kept as this one's is of no file at the path.
constexpr platform::FileId kUnknownFile{~0ull, ~0ull};

// Idle connections of one file and purpose: as many as can run at once on
// this machine are worth keeping; the rest of a burst is closed when given
// back. Of all files together a few more, the least recently given back
// going first.
std::size_t kept_per_file() {
  static const std::size_t n = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 16);
  return n;
}
constexpr std::size_t kKeptInAll = 32;

struct ReaderPool {
  std::mutex lock;
  std::vector<std::unique_ptr<KeptReader>> idle;  // least recently given back first
};

// Never destroyed: leases may end while the process exits.
ReaderPool& reader_pool() {
  static ReaderPool* pool = new ReaderPool;
  return *pool;
}

bool same_key(const KeptReader& k, const fs::path& path, std::string_view purpose) {
  return k.path == path && k.purpose == purpose;
}

// The most recently given back idle connection of the file and purpose, if
// it is of the file now at the path; the stale ones are handed to `stale`
// to be closed outside the pool's lock.
std::unique_ptr<KeptReader> take_idle(ReaderPool& pool, const fs::path& path, std::string_view purpose,
                                      const platform::FileId& id, std::vector<std::unique_ptr<KeptReader>>& stale) {
  std::lock_guard guard(pool.lock);
  auto& idle = pool.idle;
  for (auto it = idle.begin(); it != idle.end();) {
    if (same_key(**it, path, purpose) && (*it)->id != id) {
      stale.push_back(std::move(*it));
      it = idle.erase(it);
    } else {
      ++it;
    }
  }
  auto found = std::find_if(idle.rbegin(), idle.rend(), [&](const auto& k) { return same_key(*k, path, purpose); });
  if (found == idle.rend()) return nullptr;
  std::unique_ptr<KeptReader> taken = std::move(*found);
  idle.erase(std::next(found).base());
  return taken;
}

// Puts `reader` back as the most recent; what the bounds leave out is
// handed back to be closed outside the lock.
std::vector<std::unique_ptr<KeptReader>> give_back(ReaderPool& pool, std::unique_ptr<KeptReader> reader) {
  std::vector<std::unique_ptr<KeptReader>> closed;
  std::lock_guard guard(pool.lock);
  auto& idle = pool.idle;
  const auto of_file = std::count_if(idle.begin(), idle.end(),
                                     [&](const auto& k) { return same_key(*k, reader->path, reader->purpose); });
  if (static_cast<std::size_t>(of_file) >= kept_per_file()) {
    closed.push_back(std::move(reader));
    return closed;
  }
  idle.push_back(std::move(reader));
  while (idle.size() > kKeptInAll) {
    closed.push_back(std::move(idle.front()));
    idle.erase(idle.begin());
  }
  return closed;
}

}  // namespace

ReaderLease::ReaderLease(std::unique_ptr<KeptReader> held) : held_(std::move(held)) {}

ReaderLease::ReaderLease(ReaderLease&& other) noexcept = default;

ReaderLease::~ReaderLease() {
  if (!held_) return;
  // A reader that met the damage tells whoever recovers the file (a handle
  // of this process, or the vault's daemon by the damage marker), and is
  // closed: it would refuse every later call.
  const std::optional<platform::FileId> file = held_->connection.file_read();
  // One that met read errors of the disk tells them, and reads on: the
  // file is not damaged, and reads again once the disk does.
  if (held_->connection.take_read_errors_met()) report_index_read_errors(held_->path);
  if (held_->connection.damage_seen()) {
    if (file) (void)report_index_damage(held_->path, *file);
    return;
  }
  if (!held_->pooled) return;
  // Kept as a connection of the file it reads now: it may have followed a
  // new file to the path during the lease.
  held_->id = file.value_or(kUnknownFile);
  (void)give_back(reader_pool(), std::move(held_));
}

Connection& ReaderLease::operator*() const { return held_->connection; }

namespace {

// Whether the file is an index whose tables are still being made: none yet,
// or its metadata without its items (the first index of a vault is made in
// place, a statement at a time).
bool tables_being_made(Connection& db) {
  const auto tables = db.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'");
  const auto made = db.query_int(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'index_metadata' AND NOT EXISTS "
      "(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'registry_items')");
  return (tables && *tables == 0) || (made && *made == 1);
}

// A new read-only connection of the file with the caller's set-up. A damaged
// file is told in the index's own words, whichever statement meets it. A
// rebuild that swaps a new file in while the connection is open is followed:
// the statement it broke runs again on the new file.
Result<Connection> open_reader(const fs::path& db_path, const std::function<Result<void>(Connection&)>& set_up) {
  auto db = Connection::open_read_only_following(db_path);
  if (!db) return fail(db.error());
  db->answer_damage_with(std::string(kDamagedIndexText));
  db->answer_read_errors_with(index_read_errors_text(db_path.parent_path()));
  if (set_up) {
    if (auto r = set_up(*db); !r) return fail(r.error());
  }
  // A file just made, whose rebuild has not put the vault's rows in it yet,
  // would list nothing and count none: it is told as being rebuilt; so is
  // one whose tables are not made yet (read in the moment between the
  // file's making and its schema's). A mark that cannot be read for
  // another reason is the statements' to report.
  auto empty = rows_await_rebuild(*db);
  if ((empty && *empty) || (!empty && tables_being_made(*db))) return fail(std::string(kIndexBeingRebuiltText));
  return db;
}

}  // namespace

Result<ReaderLease> lease_read_only(const fs::path& db_path, std::string_view purpose,
                                    const std::function<Result<void>(Connection&)>& set_up) {
  const std::optional<platform::FileId> id = platform::file_id(db_path);
  if (id) {
    std::vector<std::unique_ptr<KeptReader>> stale;
    if (auto kept = take_idle(reader_pool(), db_path, purpose, *id, stale)) return ReaderLease(std::move(kept));
  }
  // None idle (or no file, and opening says why): a new connection, kept
  // when the lease gives it back. A connection serves one lease at a time,
  // so it needs no lock of SQLite's own around every call.
  auto db = open_reader(db_path, set_up);
  if (!db) return fail(db.error());
  const platform::FileId file = db->file_read().value_or(kUnknownFile);
  return ReaderLease(
      std::make_unique<KeptReader>(KeptReader{db_path, std::string(purpose), file, std::move(*db), true}));
}

Result<ReaderLease> open_read_only_once(const fs::path& db_path,
                                        const std::function<Result<void>(Connection&)>& set_up) {
  auto db = open_reader(db_path, set_up);
  if (!db) return fail(db.error());
  return ReaderLease(std::make_unique<KeptReader>(KeptReader{db_path, {}, kUnknownFile, std::move(*db), false}));
}

std::size_t idle_readers() {
  ReaderPool& pool = reader_pool();
  std::lock_guard guard(pool.lock);
  return pool.idle.size();
}

}  // namespace qm::index
