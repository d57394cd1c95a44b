#include "core-lib/workers/resource_monitor_task.h"

#include "core-lib/runtime/async.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "core-lib/workers/resource_monitor.h"
#include "core-lib/workers/worker_starters.h"
#include "core-lib/workers/worker_task.h"

namespace qm::workers {

namespace {
constexpr std::string_view kResourceMonitorTaskLog = "quillmoor::workers::resource_monitor";
}

boost::asio::awaitable<void> run_resource_monitor(std::chrono::steady_clock::duration pause,
                                                  std::shared_ptr<const WorkerGate> gate) {
  const auto log_path = resources_log_path();
  log::info(kResourceMonitorTaskLog, "resource_monitor: starting (interval={}s, log={})",
            std::chrono::duration_cast<std::chrono::seconds>(pause).count(), base::display_path(log_path));
  for (;;) {
    co_await wait_until_open(gate.get());
    auto sampled = co_await runtime::run_blocking([] { return sample_processes(); });
    std::vector<ProcessSample> samples = sampled ? std::move(*sampled) : std::vector<ProcessSample>{};
    auto swap = co_await runtime::run_blocking([] { return read_swap_used_mb(); });
    const std::string ts = utc_timestamp_now();
    for (const ProcessSample& s : samples) {
      const std::uint64_t limit = s.proc == "daemon" ? kDaemonWarnMb : kOtherWarnMb;
      if (s.footprint_mb > limit)
        log::warn(kResourceMonitorTaskLog,
                  "resource_monitor: {} (pid {}) footprint {} MB (RSS {} MB) exceeds threshold \u2014 possible "
                  "leak/runaway",
                  s.proc, s.pid, s.footprint_mb, s.rss_mb);
    }
    const std::optional<std::uint64_t> swap_mb = swap ? *swap : std::nullopt;
    auto written =
        co_await runtime::run_blocking([&] { return append_resource_samples(log_path, ts, samples, swap_mb); });
    if (!written)
      log::error(kResourceMonitorTaskLog, "resource_monitor: failed to write {}: {}", base::display_path(log_path),
                 written.error().display());
    co_await runtime::sleep_for(pause);
  }
}

WorkerHandle start_resource_monitor(const WorkerContext& context) {
  return spawn_worker_task(*context.runtime, "resource_monitor",
                           run_resource_monitor(context.resource_pass, context.gate));
}

}  // namespace qm::workers
