#include "core-lib/runtime/async.h"

#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "core-lib/runtime/parallel_map.h"

namespace qm::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs a coroutine on the runtime and waits for its value. (A coroutine
// lambda's captures die with the lambda: those spawned without waiting take
// their inputs as parameters.)
template <class T>
T run(Runtime& rt, Task<T> task) {
  return asio::co_spawn(rt.executor(), std::move(task), asio::use_future).get();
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

TEST(RunBlocking, ReturnsTheValueAndTurnsAnEscapedExceptionIntoAFailure) {
  Runtime rt(1);
  Result<int> n = run(rt, run_blocking([] { return 41 + 1; }));
  EXPECT_EQ(n, 42);
  Result<std::string> passed = run(rt, run_blocking([]() -> Result<std::string> { return fail("no index"); }));
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error().display(), "no index");  // a Result is not wrapped twice
  Result<void> thrown = run(rt, run_blocking([] { throw std::runtime_error("boom"); }));
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().display(), "blocking task failed: boom");
  EXPECT_TRUE(run(rt, run_blocking([] { return in_multi_thread_runtime(); })).value());
}

TEST(RunBlocking, AnAbandonedWaitLetsTheWorkFinishOnItsOwn) {
  Runtime rt(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> finished{false};
  auto got = run(rt, until(run_blocking([released, &finished] {
                             released.wait();
                             finished = true;
                             return 1;
                           }),
                           Clock::now() + 20ms));
  EXPECT_FALSE(got.has_value());
  release.set_value();
  while (!finished) std::this_thread::sleep_for(1ms);
}

TEST(RunBlockingInPlace, CallsDirectlyOffTheRuntimeAndLendsAThreadOnIt) {
  EXPECT_FALSE(in_multi_thread_runtime());
  const auto caller = std::this_thread::get_id();
  EXPECT_EQ(run_blocking_in_place([] { return std::this_thread::get_id(); }), caller);

  // One runtime thread: the blocking work waits for another task of the same
  // runtime, which can run only on the stand-in thread.
  Runtime rt(1);
  std::promise<void> other_ran;
  auto other = other_ran.get_future();
  int got = run(rt, [&]() -> Task<int> {
    EXPECT_TRUE(in_multi_thread_runtime());
    co_return run_blocking_in_place([&] {
      asio::post(rt.executor(), [&] { other_ran.set_value(); });
      other.wait();
      return run_blocking_in_place([] { return 5; });  // nested: called directly
    });
  }());
  EXPECT_EQ(got, 5);
}

TEST(Ticker, FirstTickAtOnceTheNextOnSchedule) {
  Runtime rt(1);
  EXPECT_EQ(run(rt, []() -> Task<int> {
              Ticker tick(co_await asio::this_coro::executor, std::chrono::hours(1));
              co_await tick.next();
              const bool second = co_await until(tick.next(), Clock::now() + 20ms);
              co_return second ? 2 : 1;
            }()),
            1);
}

TEST(ParallelMap, KeepsTheOrderOfTheInputs) {
  std::vector<int> in(1000);
  for (int i = 0; i < 1000; ++i) in[i] = i;
  auto out = parallel_map(in, [](const int& v) { return std::to_string(v * 2); }, 8);
  ASSERT_EQ(out.size(), in.size());
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(out[i], std::to_string(i * 2));
  EXPECT_TRUE(parallel_map(std::vector<int>{}, [](const int& v) { return v; }).empty());
}

}  // namespace
}  // namespace qm::runtime
