#include "core-lib/daemon/idle_reaper.h"

#include <fmt/core.h>

#include <cstdio>

#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/shutdown.h"
#include "core-lib/runtime/async.h"

namespace qm::daemon {

std::chrono::seconds idle_threshold(std::uint64_t idle_shutdown) {
  return std::chrono::seconds(idle_shutdown == 0 ? 1 : idle_shutdown);
}

runtime::Task<bool> daemon_is_busy(DaemonState& state) {
  if (state.subscriber_count() > 0) co_return true;
  {
    auto scheduler = co_await runtime::read(state.gpu_scheduler);
    // The GPU scheduler's queue counts are read here under its queue lock
    // once the scheduler exists; until then its slot stays empty.
    (void)scheduler;
  }
  co_return state.transcription_active->load();
}

runtime::Task<> idle_reaper(std::shared_ptr<DaemonState> state, std::uint64_t idle_shutdown, std::uint16_t port,
                            IdleReaperSteps steps) {
  const auto threshold = std::chrono::duration_cast<std::chrono::milliseconds>(idle_threshold(idle_shutdown));
  std::chrono::milliseconds idle{0};
  runtime::Ticker tick(co_await runtime::asio::this_coro::executor, steps.step);
  for (;;) {
    co_await tick.next();
    if (state->shutting_down.load()) co_return;
    if (co_await daemon_is_busy(*state)) {
      idle = std::chrono::milliseconds(0);
      continue;
    }
    idle += steps.step;
    if (idle < threshold) continue;
    // Whole seconds of the counted idle time (steps shorter than a second
    // count as the seconds they add up to).
    fmt::print(stderr, "Idle for {}s (no jobs, no SSE subscribers) — self-reaping (--idle-shutdown {}s)\n",
               std::chrono::duration_cast<std::chrono::seconds>(idle).count(), idle_shutdown);
    std::fflush(stderr);
    state->shutting_down.store(true);
    remove_daemon_port_file(port);
    if (steps.end_process)
      steps.end_process();
    else
      end_process_now();
    co_return;
  }
}

}  // namespace qm::daemon
