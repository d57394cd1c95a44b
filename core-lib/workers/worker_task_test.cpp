#include "core-lib/workers/worker_task.h"

#include <future>
#include <thread>
#include <vector>

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "base/testing/log_capture.h"

namespace qm::workers {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The times of the first `passes` passes of a beat.
std::vector<Clock::duration> pass_times(runtime::Runtime& rt, WorkerBeatOptions options, int passes) {
  const Clock::time_point start = Clock::now();
  auto run = [&]() -> runtime::Task<std::vector<Clock::duration>> {
    WorkerBeat beat(co_await runtime::asio::this_coro::executor, options);
    std::vector<Clock::duration> times;
    for (int i = 0; i < passes; ++i) {
      co_await beat.next();
      times.push_back(Clock::now() - start);
    }
    co_return times;
  };
  return boost::asio::co_spawn(rt.executor(), run(), boost::asio::use_future).get();
}

TEST(WorkerBeat, LogsItsStartTicksOnThePeriodAndWaitsForTheGate) {
  runtime::Runtime rt(1);
  {
    qm::testing::LogCapture logs;
    const auto times = pass_times(
        rt, {.log_target = "quillmoor::workers::beat_test", .started = "Starting beat...", .period = 300ms}, 2);
    EXPECT_LT(times[0], 250ms);  // the first tick at once
    EXPECT_GE(times[1], 300ms);
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log::Level::info);
    EXPECT_EQ(lines[0].target, "quillmoor::workers::beat_test");
    EXPECT_EQ(lines[0].message, "Starting beat...");
  }
  {
    // A pass before the first tick: two at once, then the period.
    qm::testing::LogCapture logs;
    const auto times =
        pass_times(rt, {.log_target = {}, .started = {}, .period = 300ms, .pass_before_first_tick = true}, 3);
    EXPECT_LT(times[1], 250ms);
    EXPECT_GE(times[2], 300ms);
    EXPECT_TRUE(logs.lines().empty());
  }
  {
    WorkerGate gate;
    gate.set_open(false);
    std::thread opener([&] {
      std::this_thread::sleep_for(300ms);
      gate.set_open(true);
    });
    const auto times = pass_times(rt, {.log_target = {}, .started = {}, .period = 1h, .gate = &gate}, 1);
    opener.join();
    EXPECT_GE(times[0], 300ms);
  }
  rt.stop();
}

}  // namespace
}  // namespace qm::workers
