#include "core-lib/runtime/async.h"

#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>
#include <future>
#include <string>
#include <thread>

#include "core-lib/runtime/background.h"
#include "core-lib/runtime/testing/run_task.h"
#include "base/testing/log_capture.h"

namespace qm::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qm::testing::run;

// A thread's or a detached task's failure is logged with what it was doing,
// and the process goes on (an escaped exception would end it).
TEST(Guarded, AFailingThreadOrTaskIsLoggedAndTheProcessGoesOn) {
  qm::testing::LogCapture logs;
  std::thread(guarded("the test's thread", [] { throw std::runtime_error("broken"); })).join();
  std::thread(guarded("the test's other thread", [] { throw 7; })).join();
  Runtime rt(1);
  auto failing = []() -> Task<int> {
    throw std::runtime_error("broken too");
    co_return 1;
  };
  asio::co_spawn(rt.executor(), failing(), LogFailure{"the test's task"});
  const auto end = Clock::now() + 30s;
  while (logs.count("the test's task failed") == 0 && Clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(logs.count("the test's thread failed: broken; the daemon goes on without it"), 1);
  EXPECT_EQ(logs.count("the test's other thread failed; the daemon goes on without it"), 1);
  EXPECT_EQ(logs.count("the test's task failed: broken too"), 1);
}

TEST(AsyncLocks, AWriterWaitsForReadersAndACancelledWaitLeavesNothingQueued) {
  Runtime rt(2);
  AsyncRwLock<int> lock(0);
  auto reader = lock.try_read();
  // The write cannot be had while the reader holds the lock: the deadline wins.
  EXPECT_FALSE(run(rt, [&]() -> Task<bool> {
    auto got = co_await until(write(lock), Clock::now() + 20ms);
    co_return got.has_value();
  }()));
  EXPECT_TRUE(lock.try_read());  // the abandoned writer is no longer queued
  reader.reset();

  auto held = lock.try_write();
  std::future<int> later = asio::co_spawn(
      rt.executor(),
      [](AsyncRwLock<int>& l) -> Task<int> {
        auto r = co_await read(l);
        co_return *r;
      }(lock),
      asio::use_future);
  EXPECT_EQ(later.wait_for(20ms), std::future_status::timeout);
  **held = 7;
  held.reset();
  EXPECT_EQ(later.get(), 7);
}

TEST(AsyncLocks, MutexServesWaitersInArrivalOrder) {
  Runtime rt(3);
  AsyncMutex<std::string> mutex;
  auto first = mutex.try_lock();
  std::vector<std::future<void>> waiters;
  for (char c : std::string("abc")) {
    waiters.push_back(asio::co_spawn(
        rt.executor(),
        [](AsyncMutex<std::string>& m, char c) -> Task<> {
          auto g = co_await lock(m);
          *g += c;
        }(mutex, c),
        asio::use_future));
    // Wait until this one is queued: the mutex then refuses a try_lock
    // even after `first` is dropped, which the last step checks.
    std::this_thread::sleep_for(10ms);
  }
  first.reset();
  for (auto& w : waiters) w.get();
  EXPECT_EQ(**mutex.try_lock(), "abc");
}

TEST(AsyncNotify, AStoredPermitIsTakenAtOnceAndAWaiterIsWokenFromAnotherThread) {
  Runtime rt(2);
  Notify signal;
  signal.notify_one();
  run(rt, notified(signal));  // took the permit
  auto waiting = asio::co_spawn(rt.executor(), notified(signal), asio::use_future);
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
  signal.notify_one();
  waiting.get();
  EXPECT_FALSE(signal.try_take());
}

TEST(AsyncNotify, ATimedWaitTakesThePermitOrEndsAtTheDeadlineLeavingNoWaiterQueued) {
  Runtime rt(2);
  Notify signal;
  signal.notify_one();
  EXPECT_TRUE(run(rt, notified_until(signal, Clock::now() + 10s)));  // the stored permit, at once

  // Nothing notifies: the deadline ends the wait, and the abandoned waiter
  // does not swallow the next notification.
  EXPECT_FALSE(run(rt, notified_until(signal, Clock::now() + 20ms)));
  signal.notify_one();
  EXPECT_TRUE(signal.try_take());

  auto waiting = asio::co_spawn(rt.executor(), notified_until(signal, Clock::now() + 10s), asio::use_future);
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
  signal.notify_one();
  EXPECT_TRUE(waiting.get());
  EXPECT_FALSE(signal.try_take());
}

TEST(AsyncRecv, WaitsForTheNextEventOrTheDeadlineAndReportsLag) {
  Runtime rt(2);
  Sender<int> tx(4);
  auto rx = tx.subscribe();
  // Nothing sent: the deadline ends the wait and the receiver stays usable.
  EXPECT_FALSE(run(rt, until(recv(rx), Clock::now() + 20ms)).has_value());
  EXPECT_EQ(tx.receiver_count(), 1u);

  auto next = asio::co_spawn(rt.executor(), recv(rx), asio::use_future);
  std::this_thread::sleep_for(10ms);
  tx.send(42);
  Received<int> r = next.get();
  ASSERT_EQ(r.kind, Received<int>::item);
  EXPECT_EQ(*r.value, 42);

  for (int i = 0; i < 6; ++i) tx.send(i);
  r = run(rt, recv(rx));
  EXPECT_EQ(r.kind, Received<int>::lagged);
  EXPECT_EQ(r.missed, 2u);
  EXPECT_EQ(*run(rt, recv(rx)).value, 2);
}

}  // namespace
}  // namespace qm::runtime
