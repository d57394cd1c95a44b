// Index upkeep: putting items a previous run left `processing` back into the
// queues, and pacing WAL checkpoints after single-item writes.
#pragma once

#include <chrono>
#include <cstdint>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

class RegistryIndex;

// Sets every `processing` audio, visual and asset status back to `pending`
// (three statements, no transaction) and answers how many were changed in
// all; checkpoints when anything changed. The first failing statement is
// returned at once, earlier ones stay applied.
Result<std::uint64_t> reset_stale_processing(RegistryIndex& index);

// Called by the writers after each write while they hold the connection lock:
// checkpoints the WAL when none was run through this handle in the last 30
// whole seconds. `now` is injectable for tests.
void checkpoint_if_due(RegistryIndex& index, Connection& connection,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace qm::index
