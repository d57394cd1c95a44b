// The vault's registry index, opened read-only for one screen request: the
// daemon alone writes `registry_index.sqlite` (in WAL mode, in the vault's
// cache folder); the screens count and list from it directly.
//
//   auto opened = app_open_registry_index();
//   if (std::holds_alternative<NoIndex>(opened)) ...          // nothing indexed yet
//   if (auto* failed = std::get_if<std::string>(&opened)) ... // "<path>: <SQLite's text>"
//   auto& reader = std::get<IndexReader>(opened);
//   auto stmt = reader.cached("SELECT COUNT(*) FROM registry_items");
//
// Rules: opening is cheap (no schema check, no migration, no pragma but the
// busy timeout of 5 s, so a reader meeting the daemon's lock waits up to 5 s
// before its statement fails); each call opens a connection of its own, never
// shared; the file is never created or changed here, and a statement that
// would write fails.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/sqlite_db.h"
#include "core-lib/services/registry_index/reader_lease.h"
#include "platform/error.h"

namespace qm::desktop {

inline constexpr std::chrono::milliseconds kIndexBusyTimeout{5000};
inline constexpr std::size_t kIndexStatementCache = 16;

// <vault cache folder>/registry_index.sqlite of the vault folder.
std::filesystem::path registry_index_path(const std::filesystem::path& root);

class IndexReader {
 public:
  explicit IndexReader(index::ReaderLease db) : db_(std::make_unique<index::ReaderLease>(std::move(db))) {}
  base::sqlite::Connection& db() { return **db_; }
  // The statement for `sql`, prepared once per connection (the 16 most
  // recent kept) and reset for a new run.
  Result<base::sqlite::Statement*> cached(std::string_view sql);

 private:
  // The index's own reader: a damaged file is told in the index's words,
  // and the daemon is told to recover it.
  std::unique_ptr<index::ReaderLease> db_;
  std::map<std::string, base::sqlite::Statement, std::less<>> statements_;
  std::map<std::string, std::uint64_t, std::less<>> used_;
  std::uint64_t tick_ = 0;
};

struct NoIndex {};
using OpenedIndex = std::variant<IndexReader, NoIndex, std::string>;

OpenedIndex open_registry_index_of(const std::filesystem::path& root);
// The open vault's index.
OpenedIndex app_open_registry_index();

}  // namespace qm::desktop
