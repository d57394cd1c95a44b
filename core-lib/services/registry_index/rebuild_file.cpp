#include "core-lib/services/registry_index/rebuild_file.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/log.h"
#include "platform/files.h"

namespace qm::index {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSuffix = ".rebuild";

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.string() + std::string(suffix));
}

// A file of an earlier rebuild that did not finish, with its journals.
Result<void> remove_leftovers(const fs::path& path) {
  for (std::string_view suffix : {"", "-journal", "-wal", "-shm"})
    if (auto r = platform::empty_and_remove(with_suffix(path, suffix)); !r) return r;
  return {};
}

// The tables of the live file the rebuild does not make from the notes.
constexpr std::string_view kCarriedTables[] = {
    "photo_facts",
    "entities",
    "social_graph_yearly_counts",
    "social_graph_cooccurrence",
    "social_graph_places",
    "social_graph_place_countries",
};

std::vector<std::string> columns_of(Connection& db, std::string_view schema, std::string_view table) {
  std::vector<std::string> names;
  auto stmt = db.prepare("SELECT name FROM pragma_table_info(?1, ?2)");
  if (!stmt || !stmt->bind(1, table) || !stmt->bind(2, schema)) return names;
  while (stmt->step().value_or(false)) names.emplace_back(stmt->raw_text(0));
  return names;
}

// The rows of `table` from the live file, by the columns both files have
// (an older file may lack some, or hold them in another order).
Result<void> carry_table(Connection& db, std::string_view table) {
  const std::vector<std::string> live = columns_of(db, "live", table);
  if (live.empty()) return {};  // no such table there
  std::string shared;
  for (const std::string& column : columns_of(db, "main", table)) {
    if (std::find(live.begin(), live.end(), column) == live.end()) continue;
    if (!shared.empty()) shared += ", ";
    shared += '"' + column + '"';
  }
  if (shared.empty()) return {};
  return db.execute(fmt::format("INSERT OR REPLACE INTO main.{0} ({1}) SELECT {1} FROM live.{0}", table, shared));
}

}  // namespace

RebuildFile::RebuildFile(fs::path live_path, fs::path path, Connection connection)
    : live_path_(std::move(live_path)), path_(std::move(path)), connection_(std::move(connection)) {}

RebuildFile::RebuildFile(RebuildFile&& other) noexcept
    : live_path_(std::move(other.live_path_)),
      path_(std::move(other.path_)),
      connection_(std::move(other.connection_)),
      swapped_(std::exchange(other.swapped_, true)) {
  other.connection_.reset();
}

RebuildFile::~RebuildFile() {
  if (swapped_) return;
  connection_.reset();
  if (auto r = remove_leftovers(path_); !r)
    log::warn(kLogTarget, "Could not remove the unfinished index {}: {}", path_.string(), r.error().display());
}

Result<RebuildFile> RebuildFile::create(const fs::path& live_path) {
  const fs::path path = with_suffix(live_path, kSuffix);
  if (auto r = remove_leftovers(path); !r) return fail(r.error());
  auto db = Connection::open(path);
  if (!db) return fail(db.error());
  // Private before the first page is written.
  if (auto r = platform::make_file_private(path); !r) return fail(r.error());
  RebuildFile file(live_path, path, std::move(*db));
  Connection& c = file.connection();
  // The new file's journal is kept in memory (the file is new: a failure
  // throws it away whole), and its pages are written unsynced until the
  // swap syncs the file once. A page freed while it is built (the row of a
  // note deleted meanwhile) is zeroed all the same.
  for (std::string_view setting : {"PRAGMA journal_mode=MEMORY", "PRAGMA synchronous=OFF", "PRAGMA secure_delete=ON"})
    if (auto r = c.execute(setting); !r) return fail(r.error());
  if (auto r = create_fresh_schema(c); !r) return fail(r.error());
  return file;
}

Result<void> RebuildFile::carry_over() {
  Connection& db = connection();
  if (auto r = run_with(db, "ATTACH DATABASE ?1 AS live", live_path_.string()); !r) return r;
  for (std::string_view table : kCarriedTables)
    if (auto r = carry_table(db, table); !r) return r;
  // A live file deleted from its path, or one left without tables, has no
  // settings to carry: the new file starts with its own.
  if (columns_of(db, "live", "index_metadata").empty()) return {};
  return db.execute(
      "INSERT OR REPLACE INTO main.index_metadata (key, value) SELECT key, value FROM live.index_metadata "
      "WHERE key NOT IN ('schema_version', 'rebuild_pending')");
}

Result<Connection> RebuildFile::swap_in(Connection& live) {
  // 1. The new file on its own and on stable storage, in write-ahead-log
  // mode as every index file is (the mode is kept in the file).
  {
    Connection& db = connection();
    (void)db.execute("DETACH DATABASE live");
    if (auto r = db.execute("PRAGMA journal_mode=WAL"); !r) return fail(r.error());
    connection_.reset();
    if (auto r = platform::sync_file(path_); !r) return fail(r.error());
  }
  // 2. The live file's log copied into it and emptied, the live connection
  // closed, and the log files removed: a connection that opens the new file
  // at its name must find no log of the old one there.
  FailureKind kind;
  const auto reopen_live = [&]() -> Result<Connection> { return connect_index_file(live_path_, kind); };
  if (auto r = live.execute("PRAGMA wal_checkpoint(TRUNCATE)"); !r)
    log::warn(kLogTarget, "The index's log could not be emptied before the swap: {}", r.error().display());
  live.close();
  // The log holds pages of the old file: emptied, then removed. Its index
  // (no text, only where pages lie in the log) is removed and never
  // emptied: connections still open on the old file have it mapped.
  Result<void> removed = platform::empty_and_remove(with_suffix(live_path_, "-wal"));
  if (removed) {
    std::error_code ec;
    fs::remove(with_suffix(live_path_, "-shm"), ec);
    if (ec) removed = fail(Error::from_errno(ec.value()));
  }
  // 3. The new file in the old one's place; the old one emptied.
  if (removed) removed = platform::rename_emptying_replaced(path_, live_path_);
  if (!removed) {
    if (auto again = reopen_live()) live = std::move(*again);
    return fail(removed.error());
  }
  swapped_ = true;
  return reopen_live();
}

}  // namespace qm::index
