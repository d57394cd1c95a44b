// A damaged index, found while the program runs: set aside and made anew.
//
// The index is derived from the notes, so a file SQLite reports damaged is
// not mended but moved aside, with its write-ahead log and shared-memory
// file, under a dated name (one copy is kept, for a look at what went
// wrong, and none where the rebuild needs its room), and a new one is built
// from the vault by the
// full rebuild, in a file of its own beside it. Until that file takes the
// index's place, the handle's statements answer kDamagedIndexText
// (registry_index.h) rather than read the damaged file.
//
//   index->on_damage([index] { pool.post([index] { recover_damaged_index(*index, progress); }); });
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core-lib/services/registry_index/index_room.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "platform/error.h"

namespace qm::index {

// Moves `db_path` and its -wal and -shm files (those present) aside as
// "<name>.damaged-<UTC date and time>[-N]" with the same suffixes, then
// trims the kept copies (trim_kept_index_copies). Answers the new name of
// the database file.
Result<std::filesystem::path> set_aside_damaged_index(const std::filesystem::path& db_path);

// Removes what a recovery ended part way (a killed daemon) left beside
// `db_path`: the new file it was building, "<name>.recovering", and that
// file's own rebuild, each with its journal and logs. Only while no recovery
// runs on the index: at the start, before damage is handed to one.
void remove_recovery_leftovers(const std::filesystem::path& db_path);

// The recovery `on_damage` hands on, blocking: waits for a rebuild that runs
// on the handle to end, sets the damaged file aside, builds the new index
// from the vault and puts it in place as the handle's connection. Answers
// the number of items indexed. A file gone from its path is made anew the
// same way. On a failure the handle keeps refusing, and
// the next statement that meets the damage starts the recovery again.
Result<std::uint64_t> recover_damaged_index(RegistryIndex& index, const IndexProgress& progress);

}  // namespace qm::index
