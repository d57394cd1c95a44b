// The full rebuild of the registry index.
//
// The rebuild makes the item table anew from the asset notes on disk, all in
// one transaction: it retires the old item and full-text tables (their pages
// zeroed as they are freed, then filled with the new rows), parses the notes
// in parallel and inserts them into the shadow table `registry_items_new`
// with one prepared statement, then puts it in place together with the photo
// facts, the indexes, the full-text mirror, the period-close tables and the
// record that the build is done. Readers on other connections see the old
// index until the commit, never a part of the new one; a failed or killed
// rebuild leaves the old index whole and is asked for again. It ends with
// the entity pass. Folders that cannot be listed are passed over
// and counted in the log and the final progress text. Blocking; the daemon
// runs it on a worker thread.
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
