// The full rebuild of the registry index.
//
// The rebuild makes the index anew, in a new file beside the live one
// (rebuild_file.h), all in one transaction: it parses the notes in parallel
// and inserts them into the shadow table `registry_items_new` with one
// prepared statement, then puts it in place together with the photo facts
// (carried over from the live file with the entities and the social graph's
// cache), the indexes, the full-text mirror, the period-close tables and the
// record that the build is done. The new file is then synced and renamed
// over the live one, which is emptied: nothing of a note deleted since the
// last build stays readable in it, and no page of the old tables has to be
// zeroed. Readers see the old index until the rename, never a part of the
// new one; a failed or killed rebuild leaves the old index whole and is
// asked for again. It ends with the entity pass and the planner's
// statistics. Folders that cannot be listed are passed over and counted in
// the log and the final progress text. Blocking; the daemon runs it on a
// worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core-lib/services/registry_index/registry_index.h"
#include "platform/error.h"

namespace qm::index {

// Runs a full rebuild on the handle unless one already runs there (then it
// logs "Registry index build already in progress, skipping" and answers the
// current row count). Clears `needs_rebuild` after a success. Answers the
// number of items indexed (asset rows plus time entries). Fails, keeping the
// index as it is, when the registry folder does not exist (an unmounted
// drive), and with the first database failure (a full disk) otherwise.
Result<std::uint64_t> rebuild_registry_index(RegistryIndex& index, const IndexProgress& progress);

// The RFC 3339 UTC form of `last_full_rebuild`: fractional digits in groups
// of three as the clock gives them (none when zero), offset "+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace qm::index
