// Read-only connections of an index file kept open between calls, in one
// pool for the process: a call takes an idle connection of its file and
// set-up (the one given back last, whose pages are the warmest), or opens
// one when none is idle, and gives it back when the lease ends. Opening a
// connection reads the schema and the log's index each time and starts
// with an empty page cache; a kept one does neither again, and keeps the
// statements compiled on it (prepare_cached). A connection is used by one
// lease at a time, whichever thread holds it; a call inside a call simply
// holds a second one. Each checkout compares the file's identity (device
// and inode) at the path with the one the connection was opened on: a
// rebuild that swapped a new file in is seen at the next call, which closes
// the old file's connections and opens the new file. A swap during a lease
// is followed by the connection itself: a statement that the emptied old
// file failed before its first row runs again on the new one, and that
// failure is not taken for damage. A connection that meets a damaged file
// answers kDamagedIndexText (registry_index.h) from then on; when its lease ends it tells whoever recovers the file, in this
// process or the vault's daemon (report_index_damage), and is closed, never
// kept.
//
//   auto db = lease_read_only(path, "tools", set_up);
//   if (!db) return fail(db.error());
//   auto stmt = (*db)->prepare_cached("SELECT ...");
//
// A caller that must keep nothing between calls takes a lease of a
// connection of its own instead (open_read_only_once): the same set-up,
// closed when the lease ends, never pooled.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

struct KeptReader;

class ReaderLease {
 public:
  ReaderLease(ReaderLease&& other) noexcept;
  ReaderLease& operator=(ReaderLease&&) = delete;
  ReaderLease(const ReaderLease&) = delete;
  ~ReaderLease();

  Connection& operator*() const;
  Connection* operator->() const { return &**this; }
  operator Connection&() const { return **this; }

 private:
  friend Result<ReaderLease> lease_read_only(const std::filesystem::path&, std::string_view,
                                             const std::function<Result<void>(Connection&)>&);
  friend Result<ReaderLease> open_read_only_once(const std::filesystem::path&,
                                                 const std::function<Result<void>(Connection&)>&);
  explicit ReaderLease(std::unique_ptr<KeptReader> held);

  std::unique_ptr<KeptReader> held_;
};

// A read-only connection of the index file at `db_path` for one call.
// `purpose` names the set-up `set_up` gives a new connection (busy timeout,
// limits, a reading-only guard): connections are kept apart by it. A
// failure to open or set up is the call's, and nothing is kept.
Result<ReaderLease> lease_read_only(const std::filesystem::path& db_path, std::string_view purpose,
                                    const std::function<Result<void>(Connection&)>& set_up);

// A read-only connection of the index file at `db_path` opened for this
// call alone and given the set-up `set_up`; closed when the lease ends, so
// neither it nor a statement compiled on it outlives the call.
Result<ReaderLease> open_read_only_once(const std::filesystem::path& db_path,
                                        const std::function<Result<void>(Connection&)>& set_up);

// Connections idle in the pool now, of every file and purpose.
std::size_t idle_readers();

}  // namespace qm::index
