#include <chrono>

#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/log.h"
#include "core-lib/workers/media_watcher.h"
#include "core-lib/workers/worker_task.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

namespace qm::workers {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kScanPeriod = std::chrono::seconds(60);
// How often a long scan tells its progress.
constexpr auto kProgressEvery = std::chrono::seconds(1);

runtime::Task<> media_watcher_loop(WorkerContext context) {
  log::info(kMediaWatcherTarget, "Starting media watcher...");
  auto config = config::load_config();
  if (!config) {
    log::error(kMediaWatcherTarget, "Media watcher failed: {}", config.error().display());
    co_return;
  }
  const fs::path media_dir = fs::path(config->quillmoor_path) / "Media";
  std::error_code ec;
  if (!fs::is_directory(media_dir, ec)) {
    log::info(kMediaWatcherTarget, "Media folder does not exist: {}, creating it", media_dir.string());
    fs::create_directories(media_dir, ec);
    if (ec) log::warn(kMediaWatcherTarget, "Failed to create Media folder: {}: {}", media_dir.string(), ec.message());
  }
  log::info(kMediaWatcherTarget, "Watching Media folder: {}", media_dir.string());
  std::optional<std::string> identity_id;
  if (auto again = config::load_config()) identity_id = again->active_identity_id;
  const std::optional<std::string> identity_folder = base::get_current_identity_folder();
  if (!identity_folder) {
    log::warn(kMediaWatcherTarget, "Media watcher: No active identity configured, cannot create media assets");
    co_return;
  }
  // Shared with the blocking scans, which may outlive a cancelled wait.
  auto scanner = std::make_shared<MediaScanner>(MediaScanInputs{.registry_dir = context.registry_dir,
                                                                .media_dir = media_dir,
                                                                .identity_folder = *identity_folder,
                                                                .identity_id = identity_id,
                                                                .folders = std::nullopt});
  log::info(kMediaWatcherTarget, "Media watcher: Entering main loop, will scan every 60 seconds");
  runtime::Notify& rescan = media_rescan_signal();
  Clock::time_point next_tick = Clock::now();  // the first tick is due at once
  for (bool first = true;; first = false) {
    if (!first) {
      // Woken by a request or the next tick, whichever comes first: a
      // waiting watcher costs no wake-up of its own.
      const bool asked = co_await runtime::notified_until(rescan, next_tick);
      if (asked) {
        log::info(kMediaWatcherTarget, "Media watcher: scanning now (asked for)");
      } else {
        next_tick += kScanPeriod;  // missed ticks fall due one after another
      }
    }
    co_await wait_until_open(context.gate.get());
    index::RegistryIndexHandle index = co_await current_index(context);
    auto events = context.event_emitter;
    auto wake = context.gpu_wake;
    // Named before the await: g++ 12 may destroy an awaited temporary twice.
    auto scan = [scanner, index, events, wake] {
      Clock::time_point last = Clock::now();
      auto progress = [&](std::size_t done, std::size_t total) {
        if (!events || (done != total && Clock::now() - last < kProgressEvery)) return;
        last = Clock::now();
        json::Value payload = json::Value::object();
        payload["done"] = json::Value(static_cast<std::uint64_t>(done));
        payload["total"] = json::Value(static_cast<std::uint64_t>(total));
        events->emit("media-scan-progress", std::move(payload));
      };
      return scanner->scan(index.get(), events.get(), wake.get(), progress);
    };
    co_await runtime::run_blocking(std::move(scan));
  }
}

}  // namespace

WorkerHandle start_media_watcher(const WorkerContext& context) {
  return spawn_worker_task(*context.runtime, "media_watcher", media_watcher_loop(context));
}

}  // namespace qm::workers
