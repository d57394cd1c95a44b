#include "core-lib/workers/vault_sync/start.h"

#include <thread>

#include "core-lib/utils/log.h"
#include "core-lib/workers/vault_sync/vault_sync.h"

namespace qm::vault_sync {

workers::WorkerHandle start_vault_sync_worker(const workers::WorkerContext& context) {
  workers::WorkerHandle handle{"vault_sync"};
  WorkerInputs inputs{context.vault_root, context.event_emitter, context.registry_index};
  std::thread([inputs, ended = handle.ended] {
    auto result = run_vault_sync_worker(inputs);
    if (!result) log::error(kLogTarget, "vault-sync: stopped: {}", result.error().display());
    ended->store(true);
  }).detach();
  return handle;
}

}  // namespace qm::vault_sync
