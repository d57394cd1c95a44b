// The run gate every background worker passes before each round of work:
// open while the daemon's workers run, closed while they are stopped through
// the API. A worker that finds it closed finishes the round it is in, then
// waits at its next round until the gate opens again; its task stays alive,
// so starting the workers again never starts a second copy of any of them.
//
//   auto gate = std::make_shared<WorkerGate>();
//   gate->set_open(false);                 // POST /process/stop
//   co_await wait_until_open(gate.get());  // in a worker's loop (worker_task.h)
#pragma once

#include <atomic>
#include <chrono>

namespace qm::workers {

// How often a stopped worker looks whether it may go on.
inline constexpr std::chrono::milliseconds kGatePoll{200};

class WorkerGate {
 public:
  bool is_open() const { return open_.load(std::memory_order_acquire); }
  // Answers whether the gate changed.
  bool set_open(bool open) { return open_.exchange(open, std::memory_order_acq_rel) != open; }

 private:
  std::atomic<bool> open_{true};
};

}  // namespace qm::workers
