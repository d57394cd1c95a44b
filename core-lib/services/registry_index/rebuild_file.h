// The file a full rebuild builds into, beside the live index, and its swap
// into the live one's place.
//
// Building into a new file leaves nothing of the old tables to retire: the
// old file's pages, with the text of every note deleted since, are not
// zeroed one by one but go with the old file, which the swap empties
// (truncates) as it replaces it, so that no process that still holds it
// open can read them either; its write-ahead log is emptied and removed
// before the new file takes its name, so that no connection ever reads the
// old log over the new file. Readers see the old index whole until the
// rename, then the new one; a failure or a crash before the rename leaves
// the old index as it was (the new file is removed then, or at the next
// rebuild).
//
//   auto fresh = RebuildFile::create(index.db_path());
//   ... build in fresh->connection(), carry_over(...), commit ...
//   auto live = fresh->swap_in(*locked);   // the new file's connection
#pragma once

#include <filesystem>
#include <optional>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

class RebuildFile {
 public:
  // Removes what an earlier rebuild may have left, then makes the new file
  // (this user's alone) with the index's schema, the live file attached as
  // "live" for carry_over. The connection commits without syncing: the file
  // is synced once, whole, by swap_in.
  static Result<RebuildFile> create(const std::filesystem::path& live_path);
  RebuildFile(RebuildFile&& other) noexcept;
  RebuildFile& operator=(RebuildFile&&) = delete;
  // Removes the new file unless it was swapped in.
  ~RebuildFile();

  Connection& connection() { return *connection_; }
  const std::filesystem::path& path() const { return path_; }

  // Copies what the rebuild does not make again from the notes into the new
  // file, inside its transaction: the photo facts, the entities, the social
  // graph's cache and the index's own notes (all but its schema version and
  // its pending rebuild).
  Result<void> carry_over();

  // Once the build is committed: the new file made a write-ahead-log
  // database on stable storage, the live connection's log emptied and the
  // connection closed, the log files removed, the new file renamed over the
  // live one (which is emptied), and a connection of the new file handed
  // back. On a failure before the rename the live file is as it was, and
  // `live` is opened on it again when it had been closed.
  Result<Connection> swap_in(Connection& live);

 private:
  RebuildFile(std::filesystem::path live_path, std::filesystem::path path, Connection connection);

  std::filesystem::path live_path_;
  std::filesystem::path path_;
  std::optional<Connection> connection_;
  bool swapped_ = false;
};

}  // namespace qm::index
