#include "core-lib/runtime/async.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core-lib/runtime/in_place.h"
#include "core-lib/runtime/parallel_map.h"
#include "core-lib/runtime/testing/run_task.h"
#include "platform/idle_memory.h"

namespace qm::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qm::testing::run;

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

// A pool thread that ran a large job (one that took up 4 MB of new memory
// or more) and then had nothing to do hands its free memory back, on itself,
// after a second, and not again for a while; a small job owes none, however
// long it works on memory it already had.
std::atomic<int> g_releases{0};
thread_local bool t_ran_job = false;

// Works `spell` of the calling thread's own CPU time.
void burn_cpu(std::chrono::nanoseconds spell) {
  const auto cpu = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  for (const auto end = cpu() + spell; cpu() < end;) {}
}

// Takes up `bytes` of memory new to the process, every page of it written,
// and lets it go.
void take_new_memory(std::size_t bytes) {
  void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(at, MAP_FAILED);
  auto* bytes_at = static_cast<volatile char*>(at);
  for (std::size_t i = 0; i < bytes; i += 4096) bytes_at[i] = 1;
  ::munmap(at, bytes);
}

TEST(RunBlocking, AnIdlePoolThreadReleasesItsFreeMemoryOnceAfterWork) {
  platform::set_thread_memory_release([] {
    if (t_ran_job) ++g_releases;
  });
  Runtime rt(1);
  ASSERT_TRUE(run(rt, run_blocking([] { t_ran_job = true; })));
  ASSERT_TRUE(run(rt, run_blocking([] {
                    t_ran_job = true;
                    burn_cpu(20ms);
                  })));
  std::this_thread::sleep_for(2500ms);  // longer than one idle stretch
  EXPECT_EQ(g_releases.load(), 0) << "a small job owes no release, however long it works";
  ASSERT_TRUE(run(rt, run_blocking([] {
                    t_ran_job = true;
                    take_new_memory(16 << 20);
                  })));
  const auto deadline = Clock::now() + 10s;
  while (g_releases.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(g_releases.load(), 1);
  std::this_thread::sleep_for(2500ms);  // longer than one idle stretch: no second release
  EXPECT_EQ(g_releases.load(), 1);
  platform::set_thread_memory_release(nullptr);
}

// The fixed pool's threads (the HTTP server's blocking routes run there)
// hand back their free memory the same way once idle.
TEST(IdleReleasingPool, AThreadThatRanAJobReleasesItsFreeMemoryWhenIdle) {
  static std::atomic<int> releases{0};
  platform::set_thread_memory_release([] {
    if (t_ran_job) ++releases;
  });
  {
    IdleReleasingPool pool(2);
    asio::post(pool.get_executor(), [] {
      t_ran_job = true;
      take_new_memory(16 << 20);
    });
    const auto deadline = Clock::now() + 20s;
    while (releases.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_GE(releases.load(), 1);
  }
  platform::set_thread_memory_release(nullptr);
}

// The pool starts a thread only when no started one is free: jobs one after
// another need one thread (and a second at most, for a job posted while the
// last one's thread still ends its turn), and as many jobs at once as the
// pool may run all run side by side.
TEST(RunBlocking, ThePoolStartsAThreadOnlyWhenNoneIsFree) {
  Runtime rt(1);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(run(rt, run_blocking([] {})));
  EXPECT_GE(detail::blocking_threads_started(), 1u);
  EXPECT_LE(detail::blocking_threads_started(), 2u);

  std::latch all_in(kBlockingThreads);
  std::vector<std::future<void>> done;
  for (unsigned i = 0; i < kBlockingThreads; ++i) {
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    detail::post_blocking([&all_in, finished] {
      all_in.arrive_and_wait();
      finished->set_value();
    });
  }
  for (auto& d : done) EXPECT_EQ(d.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(detail::blocking_threads_started(), kBlockingThreads);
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

// A wait still parked when its runtime is destroyed: whatever wakes it later
// (a blocking job that ends, a signal) must not touch the dead io_context.
TEST(RunBlocking, AWakeAfterTheRuntimeIsGoneDoesNothing) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> started;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> job_alive = token;
  Notify signal;
  {
    Runtime rt(2);
    asio::co_spawn(
        rt.executor(),
        [](std::shared_future<void> released, std::promise<void>* started, std::shared_ptr<int> token) -> Task<> {
          auto job = [released, started, token] {
            started->set_value();
            released.wait();
            return *token;
          };
          co_await run_blocking(std::move(job));
        }(released, &started, std::move(token)),
        asio::detached);
    asio::co_spawn(
        rt.executor(), [](Notify* signal) -> Task<> { co_await notified(*signal); }(&signal), asio::detached);
    started.get_future().wait();
  }
  release.set_value();
  signal.notify_one();
  // The job's captures die once its wake has returned.
  const auto deadline = Clock::now() + 60s;
  while (!job_alive.expired() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(job_alive.expired());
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

TEST(RunFutureInPlace, DrivesTheFutureWithItsTimersToItsEndWhileTheRuntimeServesOthers) {
  // One runtime thread: the future's timer and the other task can run only
  // on the stand-in.
  Runtime rt(1);
  std::promise<void> other_ran;
  auto other = other_ran.get_future();
  int got = run(rt, [&]() -> Task<int> {
    co_return co_await run_future_in_place([&]() -> Task<int> {
      asio::post(rt.executor(), [&] { other_ran.set_value(); });
      co_await sleep_for(20ms);
      EXPECT_EQ(other.wait_for(20s), std::future_status::ready);
      co_return 6;
    }());
  }());
  EXPECT_EQ(got, 6);
}

TEST(Ticker, FirstTickAtOnceTheNextOnSchedule) {
  Runtime rt(1);
  EXPECT_EQ(run(rt,
                []() -> Task<int> {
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
  auto out = parallel_map(
      in, [](const int& v) { return std::to_string(v * 2); }, 8);
  ASSERT_EQ(out.size(), in.size());
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(out[i], std::to_string(i * 2));
  EXPECT_TRUE(parallel_map(std::vector<int>{}, [](const int& v) { return v; }).empty());
}

// Each started thread runs the start first; one whose start declines takes
// no input, and every result is still made, in order, by the others.
TEST(ParallelMap, AHelperWhoseStartDeclinesTakesNoInput) {
  std::vector<int> in(2000);
  for (int i = 0; i < 2000; ++i) in[i] = i;
  std::mutex lock;
  std::set<std::thread::id> declined, made_on;
  std::atomic<int> starts{0};
  const auto caller = std::this_thread::get_id();
  auto out = parallel_map(
      in,
      [&](const int& v) {
        std::lock_guard hold(lock);
        made_on.insert(std::this_thread::get_id());
        return v * 3;
      },
      4,
      [&] {
        // Every other helper declines.
        std::lock_guard hold(lock);
        if (starts.fetch_add(1) % 2 == 0) return true;
        declined.insert(std::this_thread::get_id());
        return false;
      });
  ASSERT_EQ(out.size(), in.size());
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(out[i], i * 3);
  EXPECT_EQ(starts.load(), 3) << "the start runs on each started thread, not the calling one";
  EXPECT_EQ(declined.size(), 1u);
  for (const auto& id : declined) EXPECT_FALSE(made_on.contains(id)) << "a thread that declined made nothing";
  EXPECT_FALSE(declined.contains(caller));
}

// Every result reaches the calling thread once, whichever thread made it;
// with one thread each is used right after it is made.
TEST(ParallelProduce, HandsEachResultOnceToTheCallingThread) {
  for (unsigned threads : {1u, 2u, 8u}) {
    const auto caller = std::this_thread::get_id();
    std::vector<int> seen(500, 0);
    std::vector<std::string> order;
    bool on_caller = true;
    parallel_produce(
        seen.size(), [](std::size_t i) { return std::to_string(i * 3); },
        [&](std::size_t i, std::string made) {
          on_caller = on_caller && std::this_thread::get_id() == caller;
          EXPECT_EQ(made, std::to_string(i * 3));
          ++seen[i];
          order.push_back(std::move(made));
        },
        threads);
    EXPECT_TRUE(on_caller) << threads;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 500) << threads;
    if (threads == 1) {
      EXPECT_EQ(order.front(), "0");
    }
  }
  int calls = 0;
  parallel_produce(
      0, [](std::size_t) { return 0; }, [&](std::size_t, int) { ++calls; }, 4);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace qm::runtime
