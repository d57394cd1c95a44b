#include "platform/idle_memory.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

constexpr std::size_t kMiB = 1u << 20;
// Far above whatever level an earlier test left: the first release below is
// worth it whatever came before.
constexpr std::size_t kBase = std::size_t{1} << 40;

std::atomic<std::size_t> g_held{0};
std::atomic<int> g_releases{0};

// A stand-in allocator: a release hands back all but `g_kept`.
std::atomic<std::size_t> g_kept{0};

class OwedRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    g_releases = 0;
    set_thread_memory_release(
        [] {
          ++g_releases;
          g_held = g_kept.load();
        },
        [] { return g_held.load(); });
    // A release that sets the level at kBase (an earlier test may have left
    // it at up to three times that).
    g_held = 4 * kBase;
    g_kept = kBase;
    OwedMemoryRelease first;
    first.owe();
    ASSERT_TRUE(first.settle(true));
    g_releases = 0;
  }
  void TearDown() override { set_thread_memory_release(nullptr); }
};

TEST_F(OwedRelease, ReleasesOnlyWhenMuchMoreIsHeldThanAfterTheLastRelease) {
  struct Case {
    std::size_t held;
    bool released;
  } cases[] = {
      {kBase, false},                    // the job's pages came back: nothing more held
      {kBase + 40 * kMiB, false},        // more, but less than a quarter more
      {kBase + kBase / 4 + kMiB, true},  // a quarter more
  };
  for (const Case& c : cases) {
    g_held = c.held;
    g_kept = kBase;
    OwedMemoryRelease owed;
    owed.owe();
    EXPECT_EQ(owed.settle(true), c.released) << c.held - kBase;
    EXPECT_FALSE(owed.owed());
  }
}

TEST_F(OwedRelease, AReleaseIsNotTheCauseOfTheNext) {
  // Each job after a release takes up again what the release handed back:
  // held climbs back to the working size, never past the level by much.
  for (int job = 0; job < 5; ++job) {
    g_held = kBase + 8 * kMiB;
    OwedMemoryRelease owed;
    owed.owe();
    owed.settle(false);
    owed.settle(true);
  }
  EXPECT_EQ(g_releases.load(), 0);
  // A debt not owed makes no release.
  OwedMemoryRelease none;
  EXPECT_FALSE(none.settle(true));
}

TEST_F(OwedRelease, MemoryAThreadsNextJobTakesBackSoonIsKept) {
  // A process that uses little: a release leaves it at kUsed.
  constexpr std::size_t kUsed = 256 * kMiB;
  g_kept = kUsed;
  {
    OwedMemoryRelease first;
    g_held = 2 * kBase;
    first.owe();
    ASSERT_TRUE(first.settle(true));
  }
  // A screen asked every few seconds takes up the same memory each time: a
  // release after each would only be paid for again by the next job.
  const std::size_t polled = kUsed + 100 * kMiB;
  OwedMemoryRelease thread;
  g_held = polled;
  thread.owe();
  ASSERT_TRUE(thread.settle(true));
  for (int job = 0; job < 4; ++job) {
    g_held = polled;  // taken back at once
    thread.owe();
    EXPECT_FALSE(thread.settle(true)) << "job " << job;
  }
  // Memory beyond what it works with is still handed back.
  g_held = polled + polled / 4 + kMiB;
  thread.owe();
  EXPECT_TRUE(thread.settle(true));
  EXPECT_EQ(g_releases.load(), 3);
}

TEST_F(OwedRelease, MemoryKeptForJobsCloseTogetherComesBackOnceTheyStop) {
  // A worker's walks come back to back at its start, then stop: the second
  // walk's release was put off (it took back what the first handed back),
  // but nothing takes it back once the walks have stopped.
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t kUsed = 256 * kMiB;
  const std::size_t walked = kUsed + 100 * kMiB;
  g_kept = kUsed;
  {
    OwedMemoryRelease first;
    g_held = 2 * kBase;
    first.owe();
    ASSERT_TRUE(first.settle(true));
  }
  struct Case {
    const char* what;
    std::size_t held_later;  // what the process holds at the quiet moment
    bool released;
  } cases[] = {
      {"still held", walked, true},
      {"handed back meanwhile", kUsed + 8 * kMiB, false},
  };
  for (const Case& c : cases) {
    OwedMemoryRelease worker;
    g_held = walked;
    worker.owe();
    ASSERT_TRUE(worker.settle(true)) << c.what;
    g_held = walked;  // the next walk soon after takes it back
    worker.owe();
    ASSERT_FALSE(worker.settle(true)) << c.what;
    const int releases = g_releases.load();
    // While walks may still come, the memory stays.
    EXPECT_FALSE(worker.settle_put_off(Clock::now() + std::chrono::seconds(5))) << c.what;
    g_held = c.held_later;
    EXPECT_EQ(worker.settle_put_off(Clock::now() + std::chrono::seconds(31)), c.released) << c.what;
    EXPECT_EQ(g_releases.load(), releases + (c.released ? 1 : 0)) << c.what;
    // Made or found not worth it, it is not made again.
    g_held = walked;
    EXPECT_FALSE(worker.settle_put_off(Clock::now() + std::chrono::seconds(62))) << c.what;
    // The level is what the process uses again: another thread's pass of
    // the same size is handed back.
    g_held = kUsed + 100 * kMiB;
    OwedMemoryRelease other;
    other.owe();
    EXPECT_TRUE(other.settle(true)) << c.what;
  }
  // A thread that owes nothing put off has nothing to make.
  OwedMemoryRelease none;
  EXPECT_FALSE(none.settle_put_off(Clock::now() + std::chrono::seconds(31)));
}

TEST_F(OwedRelease, AReleasePutOffByAnotherThreadsRaiseIsMadeOnceQuiet) {
  // A polled thread's next job comes while a worker's pass holds much: it
  // takes the pass's memory for its own taken back and raises the level, and
  // the worker's release after its pass is found not worth it. Once the
  // worker has been quiet long enough it is judged by what its own last
  // release left.
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t kUsed = 256 * kMiB;
  const std::size_t busy = kUsed + 100 * kMiB;
  g_kept = kUsed;
  OwedMemoryRelease worker, polled;
  g_held = 2 * kBase;
  worker.owe();
  ASSERT_TRUE(worker.settle(true));
  g_held = busy;
  polled.owe();
  ASSERT_TRUE(polled.settle(true));
  g_held = busy;  // the worker's pass
  worker.owe();
  polled.owe();
  EXPECT_FALSE(polled.settle(true));
  EXPECT_FALSE(worker.settle(true));
  EXPECT_TRUE(worker.settle_put_off(Clock::now() + std::chrono::seconds(31)));
  EXPECT_EQ(g_held.load(), kUsed);
}

TEST_F(OwedRelease, EveryThreadThatOwesIsJudgedAgainstTheLevelBeforeAnyOfThem) {
  // Two threads each left a large heap; the first to release hands back its
  // own, which leaves the process still holding the other's.
  g_held = kBase + kBase;
  g_kept = kBase + kBase / 2;
  OwedMemoryRelease a, b;
  a.owe();
  b.owe();
  EXPECT_TRUE(a.settle(true));
  g_kept = kBase;
  EXPECT_TRUE(b.settle(true)) << "judged against the level after the first release, the second would keep its heap";
  // Once neither owes, the level is what is held now.
  g_held = kBase + 40 * kMiB;
  OwedMemoryRelease c;
  c.owe();
  EXPECT_FALSE(c.settle(true));
}

TEST_F(OwedRelease, ReleasesMadeWhileSeveralOwedLeaveTheLevelAtWhatTheyLeft) {
  // The process now uses more than at the last level: the release made
  // while another thread owed one hands back what was free, and once none
  // owes, what is held is the level. Left at the old one, every later job
  // would be judged worth a release that hands back nothing.
  g_held = 3 * kBase;
  g_kept = 2 * kBase;
  OwedMemoryRelease a, b;
  a.owe();
  b.owe();
  EXPECT_TRUE(a.settle(true));
  b.forgive();
  g_held = 2 * kBase + 8 * kMiB;
  OwedMemoryRelease c;
  c.owe();
  EXPECT_FALSE(c.settle(true));
  EXPECT_EQ(g_releases.load(), 1);
}

// Two steps of the waiting main thread with the process quiet between them
// (the first only takes its CPU time to judge by).
void quiet_steps(QuietProcessRelease& quiet) {
  quiet.step();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  quiet.step();
}

TEST_F(OwedRelease, InAProcessThatStepsNoLevelIsTakenInTheMiddleOfAPass) {
  // A release made while another thread owed one; then the other's debt
  // ends while a third thread's pass, which owes nothing yet, holds kBase
  // more. The pass's own release after it is judged against what the quiet
  // process held, not against what was held in the middle of the pass.
  QuietProcessRelease quiet;
  for (bool step_between : {false, true}) {
    g_held = 3 * kBase;
    g_kept = kBase;
    quiet_steps(quiet);
    OwedMemoryRelease a, b;
    a.owe();
    b.owe();
    g_held = 3 * kBase;
    EXPECT_TRUE(a.settle(true));
    if (step_between) quiet_steps(quiet);
    g_held = 2 * kBase;
    b.forgive();
    OwedMemoryRelease pass;
    pass.owe();
    EXPECT_TRUE(pass.settle(true)) << "a quiet step between: " << step_between;
  }
}

TEST_F(OwedRelease, AStepsReleaseThatHandsNothingBackRaisesNoLevel) {
  // The step's release reaches only the heaps threads handed over: what a
  // live thread keeps on its own heap stays, and is no measure of use.
  g_held = 2 * kBase;
  g_kept = 2 * kBase;
  QuietProcessRelease quiet;
  quiet_steps(quiet);
  EXPECT_EQ(g_releases.load(), 1);
  g_kept = kBase;
  OwedMemoryRelease pass;
  pass.owe();
  EXPECT_TRUE(pass.settle(true));
}

TEST(OwedReleaseUnmeasured, EveryOwedReleaseIsMadeWithoutAMeasure) {
  static std::atomic<int> releases{0};
  set_thread_memory_release([] { ++releases; });
  OwedMemoryRelease owed;
  owed.owe();
  EXPECT_TRUE(owed.settle(false));
  EXPECT_TRUE(owed.owed());
  EXPECT_TRUE(owed.settle(true));
  EXPECT_EQ(releases.load(), 2);
  set_thread_memory_release(nullptr);
}

TEST(PromptMemoryReturn, OverlappingScopesTurnItOnOnceAndOffOnceTheLastEnds) {
  // A build on one thread and another on a second share the setting: the
  // first to end must not put the allocator's delay back under the other.
  static std::vector<bool> calls;
  calls.clear();
  set_prompt_memory_return([](bool prompt) { calls.push_back(prompt); });
  {
    auto outer = std::make_unique<PromptMemoryReturn>();
    {
      PromptMemoryReturn inner;
      EXPECT_EQ(calls, std::vector<bool>{true});
      outer.reset();  // the first one to start ends first
      EXPECT_EQ(calls, std::vector<bool>{true});
    }
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  }
  { PromptMemoryReturn again; }
  EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
  set_prompt_memory_return(nullptr);
  { PromptMemoryReturn unset; }
  EXPECT_EQ(calls.size(), 4u);
}

}  // namespace
}  // namespace qm::platform
