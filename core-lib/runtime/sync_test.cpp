#include "core-lib/runtime/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qm::runtime {
namespace {

using namespace std::chrono_literals;

TEST(AsyncRwLock, ReadersShareAndAWaitingWriterHoldsBackLaterReaders) {
  AsyncRwLock<int> lock(1);
  auto r1 = lock.try_read();
  auto r2 = lock.try_read();
  ASSERT_TRUE(r1 && r2);
  EXPECT_FALSE(lock.try_write());

  std::atomic<bool> wrote{false};
  std::jthread writer([&] {
    auto w = lock.blocking_write();
    *w = 2;
    wrote = true;
  });
  // Once the writer queues, a new reader may not slip in ahead of it.
  while (lock.try_read()) std::this_thread::yield();
  EXPECT_FALSE(wrote);
  r1.reset();
  r2.reset();
  writer.join();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(**lock.try_read(), 2);
}

TEST(AsyncMutex, TryLockFailsWhileHeldAndSucceedsAfter) {
  AsyncMutex<std::string> mutex("a");
  {
    auto g = mutex.try_lock();
    ASSERT_TRUE(g);
    **g += "b";
    EXPECT_FALSE(mutex.try_lock());
  }
  auto g = mutex.try_lock();
  ASSERT_TRUE(g);
  EXPECT_EQ(**g, "ab");
}

TEST(Notify, KeepsOnePermitAndWakesAWaitingThread) {
  Notify signal;
  signal.notify_one();
  signal.notify_one();
  EXPECT_TRUE(signal.try_take());
  EXPECT_FALSE(signal.try_take());  // two notifications, one permit

  std::atomic<bool> woken{false};
  std::jthread waiter([&](std::stop_token stop) { woken = signal.wait(stop, std::chrono::hours(1)); });
  // Notify until the waiter took it (a notification before it waits is a permit).
  while (!woken) {
    signal.notify_one();
    std::this_thread::sleep_for(1ms);
  }
  waiter.join();
  EXPECT_TRUE(woken);
}

TEST(Notify, AStoppedWaitEndsWithoutANotification) {
  Notify signal;
  bool result = true;
  {
    std::jthread waiter([&](std::stop_token stop) { result = signal.wait(stop, std::chrono::hours(1)); });
  }  // request_stop and join
  EXPECT_FALSE(result);
  EXPECT_FALSE(signal.try_take());
}

TEST(Locked, CopiesAndReplaces) {
  Locked<std::vector<std::string>> names;
  EXPECT_TRUE(names.get().empty());
  names.set({"media_watcher"});
  EXPECT_EQ(names.get(), std::vector<std::string>{"media_watcher"});
}

}  // namespace
}  // namespace qm::runtime
