#include "platform/cpu_share.h"

#include <gtest/gtest.h>

#include <thread>

namespace qm::platform {
namespace {

using namespace std::chrono_literals;

// A step charged at least its least cost keeps the pace that cost gives,
// however cheap the step: cheap steps then spend less than the share. A
// step dearer than that is held to the share by the CPU it spends.
TEST(CpuShare, StepsKeepTheLeastCostsPaceAndTheShare) {
  constexpr double kShare = 0.5;
  struct Case {
    const char* what;
    std::chrono::nanoseconds least;
    std::chrono::nanoseconds burn;  // the CPU time each step spends
    std::size_t slack;              // steps past the credit before the clock is read
  };
  for (const Case& c : {Case{"cheap steps, paced by the least cost", 1ms, 0ns, 1},
                        Case{"dear steps, held to the share", 1us, 200us, 33}}) {
    SCOPED_TRACE(c.what);
    const auto made = std::chrono::steady_clock::now();
    CpuShare share(kShare, c.least);
    std::this_thread::sleep_for(40ms);
    std::size_t steps = 0;
    {
      CpuShare::Run run = share.run();
      // All the credit the run can have: the share of the time since the share was made.
      const double credit =
          kShare * static_cast<double>(std::chrono::nanoseconds(std::chrono::steady_clock::now() - made).count());
      const auto cost = static_cast<double>(std::max(c.least, c.burn).count());
      while (steps < 1'000'000 && run.more()) {
        ++steps;
        for (const std::int64_t from = thread_cpu_ns(); thread_cpu_ns() - from < c.burn.count();) {}
      }
      EXPECT_GE(steps, 1u);
      EXPECT_LE(static_cast<double>(steps), credit / cost + static_cast<double>(c.slack));
    }
    // What cheap steps took is charged at their least cost: a run right
    // after them has credit for a step or two at most.
    if (c.burn == 0ns) {
      std::size_t next = 0;
      for (CpuShare::Run again = share.run(); next < 1'000'000 && again.more();) ++next;
      EXPECT_LE(next, 2u);
    }
  }
  // A round's time counts each step at its least cost at most.
  CpuShare paced(kShare, 1ms);
  EXPECT_EQ(paced.latency(1000), 2s);
}

}  // namespace
}  // namespace qm::platform
