// The incremental update of the registry index: between full rebuilds, the
// notes that are new or whose file time (in whole seconds) differs from the
// one stored in their row are re-indexed straight into the live table. Notes
// that did not change are not opened. The rows of notes that are gone
// (deleted, or moved to another path) are removed with their full-text rows,
// unless the registry folder looks unmounted; time entries are left alone.
#pragma once

#include <cstdint>

#include "core-lib/services/registry_index/registry_index.h"
#include "platform/error.h"

namespace qm::index {

// Does nothing (answers 0) while a full rebuild runs on the handle; otherwise
// answers the number of notes re-indexed. Blocking; the daemon runs it on a
// worker thread. Progress goes to `progress` (pass `no_progress()` for none).
Result<std::uint64_t> update_registry_index(RegistryIndex& index, const IndexProgress& progress);

// From now on the update walks the notes only when something may have
// changed since its last walk that found nothing to do: a watch of the
// registry's tree saw an event (a note written, removed, moved or touched, a
// folder made), or the index's rows were written by anyone. A walk that
// passed over a folder or followed a link is never taken as the answer; nor
// is anything once the watch missed a folder. Without a watch (none could be
// made) every update walks.
void keep_walk_between_changes(RegistryIndex& index);

// Walks of the notes made by updates in this process, for tests.
std::uint64_t note_walks();

}  // namespace qm::index
