#include "core-lib/daemon/late_worker_enabler.h"

#include <fmt/core.h>

#include <optional>
#include <set>

#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/vault/feature_folders.h"
#include "core/models/vault_layout.h"

namespace qm::daemon {

namespace {

bool switched_on(const models::AppFeatures& before, const models::AppFeatures& now) {
  return (now.capture_time_logs && !before.capture_time_logs) || (now.generate_rollups && !before.generate_rollups) ||
         (now.time_reporting && !before.time_reporting) || (now.claude_code && !before.claude_code);
}

void say(std::FILE* out, const std::string& line) {
  std::FILE* to = out != nullptr ? out : stdout;
  std::fputs(line.c_str(), to);
  std::fflush(to);
}

}  // namespace

runtime::Task<void> late_worker_enabler(std::shared_ptr<DaemonState> state, workers::WorkerContext context,
                                        std::vector<std::string> started, LateWorkerOptions options) {
  std::set<std::string, std::less<>> handled(started.begin(), started.end());
  std::set<std::string, std::less<>> running = handled;
  std::set<std::string, std::less<>> reported_disabled;
  std::vector<workers::WorkerHandle> handles;
  std::optional<models::AppFeatures> scaffolded;
  for (;;) {
    co_await runtime::sleep_for(options.poll);
    if (state->shutting_down.load()) co_return;
    auto config = config::load_config();
    if (!config) continue;
    // A folder feature switched on gets its folders (and the agent feature
    // its wiring) now rather than at the next start.
    const models::AppFeatures features = models::effective_features(*config);
    if (!scaffolded) {
      scaffolded = features;
    } else if (switched_on(*scaffolded, features)) {
      scaffolded = features;
      auto scaffold = [vault = config->quillmoor_path, features] {
        services::scaffold_feature_folders(vault, features);
      };
      Result<void> done = co_await runtime::run_blocking(std::move(scaffold));
      (void)done;
    }
    for (const auto& [name, enabled] : worker_names(models::effective_features(*config))) {
      if (!worker_known_here(name)) continue;
      if (enabled && !handled.contains(name)) {
        handled.emplace(name);
        if (auto handle = start_workers(context, name, state, options.timers)) {
          handles.push_back(std::move(*handle));
          running.emplace(name);
          auto names = state->worker_names.get();
          names.emplace_back(name);
          state->worker_names.set(std::move(names));
          say(options.out, fmt::format("  [worker] {} \xe2\x80\x94 started (enabled after daemon start)\n", name));
        } else {
          say(options.out, fmt::format("  [worker] {} \xe2\x80\x94 not available on this platform\n", name));
        }
      } else if (!enabled && running.contains(name) && !reported_disabled.contains(name)) {
        reported_disabled.emplace(name);
        say(options.out, fmt::format("  [worker] {} \xe2\x80\x94 now disabled in config, but already running; it keeps "
                                     "going until the next daemon start\n",
                                     name));
      }
    }
  }
}

}  // namespace qm::daemon
