// A share of one core for background work over many items (a pass that
// stats every file kept, say): the work is cut into runs between its
// caller's ticks, each run taking no more of this thread's CPU than the
// share earned since the last, so that its cost stays flat however many
// items there are and only the time a whole pass takes grows with them.
//
//   CpuShare share(0.002);                 // 0.2% of a core
//   for (CpuShare::Run run = share.run(); run.more();) stat(next());
//   share.latency(files);                  // files x the cost of one / the share
//
// Rules a caller must know:
// - The credit grows with the wall clock (at most kMostSaved of it is kept,
//   so a long sleep earns no burst) and a run spends the CPU time the
//   thread's own clock measures from its start to its end, the caller's
//   work between steps included. A run may overrun its credit by the steps
//   between two readings of the clock; the next run pays it back.
// - A share of 0 takes no step; a share of kWhole or more takes every step
//   asked for (tests: a whole pass in one run). Neither saves credit.
// - One thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qm::platform {

class CpuShare {
 public:
  static constexpr double kWhole = 1.0;
  static constexpr std::chrono::seconds kMostSaved{60};
  // What one step is taken to cost until runs have measured it.
  static constexpr std::chrono::nanoseconds kFirstStepCost{5000};

  explicit CpuShare(double share);
  // Changed from or to 0 or kWhole, a share starts with no credit.
  void set_share(double share);
  double share() const { return share_; }

  class Run {
   public:
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run();
    // Whether another step may be taken; counts the step.
    bool more();
    std::size_t steps() const { return steps_; }

   private:
    friend class CpuShare;
    explicit Run(CpuShare& share);
    CpuShare& share_;
    std::int64_t started_ns_ = 0;  // the thread's CPU clock at the start
    std::size_t steps_ = 0;
    bool out_ = false;
  };
  Run run() { return Run(*this); }

  // The mean CPU time of a step, as runs measured it.
  std::chrono::nanoseconds step_cost() const { return std::chrono::nanoseconds(step_cost_ns_); }
  // How long `steps` steps take at this share: steps x step_cost / share;
  // none (zero) for a share of 0 or kWhole and above.
  std::chrono::nanoseconds latency(std::size_t steps) const;
  // CPU time spent by runs so far.
  std::chrono::nanoseconds spent() const { return std::chrono::nanoseconds(spent_ns_); }

 private:
  void earn();
  double share_;
  std::chrono::steady_clock::time_point earned_at_;
  double credit_ns_ = 0;
  std::int64_t step_cost_ns_ = kFirstStepCost.count();
  std::int64_t spent_ns_ = 0;
};

// This thread's CPU time, in nanoseconds.
std::int64_t thread_cpu_ns();

}  // namespace qm::platform
