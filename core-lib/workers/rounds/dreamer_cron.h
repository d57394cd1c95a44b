// The round scheduler: once a minute, on its own thread, it runs the passes
// that start agent rounds when work is due (wake-ups, map keep-alive, set-up
// and work streams, favour and open asks), the bills check during the
// schedule hour, and once a local day at that hour the nightly check.
//
//   RoundScheduler cron({.pass = {.vault = root, .agent_program = claude}});
//   cron.start();          // first tick at once, then every 60 s
//   ...
//   cron.stop();           // a tick under way runs to its end first
//
// Passes block on tmux and on the launcher for seconds, so the scheduler has
// an operating-system thread of its own and never holds an async worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core-lib/workers/rounds/round_passes.h"
#include "core-lib/workers/worker_gate.h"
#include "core/models/config_record.h"

namespace qm::workers::rounds {

struct CronOptions {
  // The vault, the agent program, the events and the effects every pass uses.
  PassContext pass;
  int schedule_hour = 23;
  bool enabled = true;
  std::chrono::steady_clock::duration period = std::chrono::seconds(60);
  // Closed while the workers are stopped through the API: ticks are skipped.
  std::shared_ptr<WorkerGate> gate = nullptr;
  // The configuration read once at start (for the last run date).
  std::function<Result<models::AppConfig>()> load_config = nullptr;
  // The passes of a tick, in order; the scheduler's own when empty.
  std::function<void(const PassContext&, bool schedule_hour)> passes = nullptr;
};

class RoundScheduler {
 public:
  explicit RoundScheduler(CronOptions options);
  ~RoundScheduler();
  RoundScheduler(const RoundScheduler&) = delete;
  RoundScheduler& operator=(const RoundScheduler&) = delete;

  // Logs the start lines, reads the last run date, starts the thread.
  void start();
  void stop();

  // One tick (the thread calls it; tests call it directly after prepare()).
  void tick();
  // The start lines and the last run date, without a thread.
  void prepare();
  std::optional<std::int64_t> last_run_day() const;
  std::uint64_t ticks() const;

 private:
  void run();

  CronOptions options_;
  SchedulerMemory memory_;
  PassContext context_;
  std::optional<std::int64_t> last_run_day_;
  std::uint64_t ticks_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// The scheduler's own passes of one tick.
void run_scheduled_passes(const PassContext& context, bool schedule_hour);

}  // namespace qm::workers::rounds
