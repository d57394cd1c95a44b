#include "core-lib/daemon/setup_gate.h"

#include <fmt/core.h>

#include "core-lib/daemon/state/print_routines.h"
#include "core-lib/daemon/startup_index.h"
#include "core-lib/daemon/worker_start.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/incremental.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/log.h"
#include "core/models/vault_layout.h"

namespace qm::daemon {
namespace asio = runtime::asio;
using runtime::Task;

namespace {
constexpr std::string_view kSetupGateLog = "quillmoor::cli";
}

bool setup_gate_conditions_met(const models::AppConfig& config, const std::optional<std::string>& identity,
                               const MigrationSteps& steps) {
  const bool v3 = models::needs_v3_folder_migration(config);
  bool v4 = false;
  if (steps.v4_needs_migration) {
    auto needs = steps.v4_needs_migration();
    v4 = needs && *needs;
  }
  return !config.quillmoor_path.empty() && identity && !v3 && !v4;
}

Task<> setup_gate_task(std::shared_ptr<DaemonState> state, SetupGateOptions options) {
  models::AppConfig config;
  std::optional<std::string> identity;
  for (;;) {
    co_await runtime::sleep_for(options.poll);
    if (state->shutting_down.load()) co_return;
    auto check = [&options, &config, &identity] {
      config::invalidate_config_cache();
      auto loaded = config::load_config();
      config = loaded ? std::move(*loaded) : models::AppConfig{};
      identity = base::load_active_identity_id();
      return setup_gate_conditions_met(config, identity, options.steps);
    };
    Result<bool> open = co_await runtime::run_blocking(std::move(check));
    if (open && *open) break;
  }
  state->setup_held.store(false);

  const std::filesystem::path registry = models::registry_dir(config);
  eprint("Setup gate cleared \xe2\x80\x94 building registry + starting workers.\n");
  auto open_work = [registry] { return index::open_registry_index(registry); };
  Result<index::RegistryIndexHandle> opened = co_await runtime::run_blocking(std::move(open_work));
  if (opened) {
    index::RegistryIndexHandle handle = std::move(*opened);
    std::shared_ptr<runtime::EventEmitter> emitter = state->event_emitter;
    Result<std::uint64_t> built = co_await rebuild_index_async(handle, emitter);
    if (!built) log::warn(kSetupGateLog, "Post-onboarding index build failed: {}", built.error().display());
    // The watch loop's updates then walk the notes only after a change.
    auto keep = [handle] { index::keep_walk_between_changes(*handle); };
    co_await runtime::run_blocking(std::move(keep));
    rebuild_when_damaged(handle, emitter);
    auto slot = co_await runtime::write(*state->registry_index);
    *slot = handle;
    // Still holding the slot, so no writer sees the index before the notes
    // written during the build have their rows; here rather than on the
    // blocking pool, whose threads may all be waiting for the slot.
    (void)index::settle_owed_registry_items(*handle);
  }
  const std::string identity_id = identity.value_or(std::string());
  co_await generate_entities_with_progress(state, registry, identity_id);
  const std::vector<workers::WorkerHandle> started =
      start_sidecars_and_workers(config, registry, identity_id, state, options.runtime, options.workers);
  eprint(fmt::format("Started {} background workers\n", started.size()));
  // The workers run on their own; their handles are not waited for.
}

}  // namespace qm::daemon
