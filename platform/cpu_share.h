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
// - Given a least step cost, a step is charged at least that much: the
//   pass then goes at a pace of steps a second (the share / that cost),
//   however cheap its steps are, spending less than the share when they
//   cost less, and never more than the share when they cost more. So a
//   pass made cheaper keeps its pace and saves the difference.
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

  explicit CpuShare(double share, std::chrono::nanoseconds least_step_cost = std::chrono::nanoseconds(0));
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
  // How long `steps` steps take at this share: steps x step_cost (or the
  // least step cost, when more) / share; none (zero) for a share of 0 or
  // kWhole and above.
  std::chrono::nanoseconds latency(std::size_t steps) const;
  // CPU time spent by runs so far.
  std::chrono::nanoseconds spent() const { return std::chrono::nanoseconds(spent_ns_); }

 private:
  void earn();
  double share_;
  std::int64_t least_step_ns_;
  std::chrono::steady_clock::time_point earned_at_;
  double credit_ns_ = 0;
  std::int64_t step_cost_ns_ = kFirstStepCost.count();
  std::int64_t spent_ns_ = 0;
};

// One pass's part of the share that a process's passes over every file
// they keep take between them (a folder's files stamped in rounds, a
// repository's tracked files): each pass its part by the files it covers,
// so that however many such passes a process runs (the readers of its card
// folders, its repository's look for second names) they keep to the share
// together, and each round lasts as long as the others: the files of every
// pass x the cost of a stat / the share.
//
//   PassPart part;
//   share.set_share(part.of(0.002, files));   // this pass's part now
//
// Parts are pooled by the share they are given, so that a test's own share
// meets no program's. A share of 0 or of kWhole and above is no pool: the
// part is the share itself. Thread-safe.
class PassPart {
 public:
  PassPart() = default;
  ~PassPart() { of(0, 0); }
  PassPart(const PassPart&) = delete;
  PassPart& operator=(const PassPart&) = delete;
  // This pass covers `files` now, in the pool of `share`: its part.
  double of(double share, std::size_t files);

 private:
  double share_ = 0;
  std::size_t files_ = 0;
};

// A pass over every file kept begins a round no sooner than this after its
// last began, whatever share is left: over a few files a round takes a
// moment, and at its share it would be taken again and again for nothing.
// A round over many files lasts longer than this at its share anyway.
inline constexpr std::chrono::seconds kRoundsApart{10};
// How long a round over `files` lasts at `share`: never less than
// kRoundsApart; zero where no share paces it (0, kWhole).
std::chrono::nanoseconds round_latency(const CpuShare& share, std::size_t files);

// This thread's CPU time, in nanoseconds.
std::int64_t thread_cpu_ns();

}  // namespace qm::platform
