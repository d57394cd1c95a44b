// The worker manager's starter of the vault sync worker.
#pragma once

#include "core-lib/workers/manager.h"

namespace qm::vault_sync {

// Runs the worker on a thread of its own (every git step blocks); the handle's
// flag is set when it ends with a start-up failure.
workers::WorkerHandle start_vault_sync_worker(const workers::WorkerContext& context);

}  // namespace qm::vault_sync
