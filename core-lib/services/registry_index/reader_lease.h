// Read-only connections of an index file kept open between calls: one per
// thread, file and set-up, taken for a call and given back when the lease
// ends. Opening a connection reads the schema and the log's index each
// time; a kept one does neither again. Each checkout compares the file's
// identity (device and inode) at the path with the one the connection was
// opened on: a rebuild that swapped a new file in is seen at the next call,
// which opens the new file. A lease asked for while this thread's kept
// connection is already out (a call inside a call) gets a connection of its
// own, closed when it ends.
//
//   auto db = lease_read_only(path, "tools", set_up);
//   if (!db) return fail(db.error());
//   auto stmt = (*db)->prepare("SELECT ...");
#pragma once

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

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_; }
  operator Connection&() const { return *connection_; }

 private:
  friend Result<ReaderLease> lease_read_only(const std::filesystem::path&, std::string_view,
                                             const std::function<Result<void>(Connection&)>&);
  ReaderLease(KeptReader* kept, std::unique_ptr<Connection> own);

  KeptReader* kept_ = nullptr;        // this thread's kept connection, or
  std::unique_ptr<Connection> own_;  // one of the lease's own
  Connection* connection_ = nullptr;
};

// A read-only connection of the index file at `db_path` for one call.
// `purpose` names the set-up `set_up` gives a new connection (busy timeout,
// limits, a reading-only guard): connections are kept apart by it. A
// failure to open or set up is the call's, and nothing is kept.
Result<ReaderLease> lease_read_only(const std::filesystem::path& db_path, std::string_view purpose,
                                    const std::function<Result<void>(Connection&)>& set_up);

}  // namespace qm::index
