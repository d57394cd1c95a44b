// A round cannot keep the index from being written. The tool server inside
// a round reads the index through a read-only connection of its own, so a
// round's processes can take SQLite's file locks on it; a lock that stands
// in a writer's way for the whole of the daemon's busy wait is a round
// keeping the index from the daemon. The daemon's index connections ask
// the hook installed here (through sqlite_db's overdue-lock hook): it finds
// the processes holding such a lock (/proc/locks, and each descriptor's
// own locks for those bound to an open file), ends each holder's round
// with its whole sandbox, logs it, and lets the write go on once the
// holders are gone. A lock of any process that is not inside a round's
// sandbox is never acted on: that write fails busy as before.
//
//   install_round_index_lock_breaker();   // once, as the daemon starts
#pragma once

#include <filesystem>

namespace qm::agents {

// The rounds (session names) whose processes hold a lock on the database
// `database` (or its -wal or -shm) that stands in a writer's way, each
// ended with its sandbox; true when every such holder has ended.
bool end_rounds_holding_index_locks(const std::filesystem::path& database);

// Makes end_rounds_holding_index_locks the process's overdue-lock hook.
void install_round_index_lock_breaker();

}  // namespace qm::agents
