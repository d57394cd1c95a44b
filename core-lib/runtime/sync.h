// Locks and a wake-up signal that async code awaits without blocking a thread,
// and that thread-based workers can also wait on. This header holds the data
// structures only and needs no Boost; the awaiting operations for coroutines
// (co_await read(lock), co_await lock(mutex), co_await notified(signal)) are
// in core-lib/runtime/async.h.
//
//   AsyncRwLock<std::optional<std::string>> stage{"Starting…"};
//   {
//     auto r = co_await runtime::read(stage);        // many readers at once
//     copy = *r;
//   }                                                // released here
//   { auto w = co_await runtime::write(stage); *w = std::nullopt; }
//   if (auto g = stage.try_write()) **g = "Indexing";  // no wait
//
// Rules: waiters are served first come, first served; a writer that waits
// holds back the readers that come after it, so writers are never starved.
// A guard must be dropped on any thread before the lock can be taken again;
// never hold two guards of one lock in one task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace qm::runtime {

// One suspended waiter. The structure it waits on calls wake() exactly once,
// when the waiter's turn has come (the lock is then already held for it).
class WaitSlot {
 public:
  virtual ~WaitSlot() = default;
  virtual void wake() = 0;
};
using WaitSlotPtr = std::shared_ptr<WaitSlot>;

// The state of a fair read-write lock, shared by AsyncRwLock and AsyncMutex.
class LockCore {
 public:
  bool try_lock_shared();
  bool try_lock();
  // Takes the lock at once when it is free and nobody waits (true); otherwise
  // queues `slot`, which is woken once it holds the lock (false).
  bool lock_or_wait(WaitSlotPtr slot, bool exclusive);
  // Takes a queued waiter out again. False when it was already given the lock:
  // the waiter then holds it and must release it.
  bool withdraw(const WaitSlot* slot);
  // Waits on the calling thread.
  void lock_blocking(bool exclusive);
  void unlock_shared();
  void unlock();

 private:
  void grant();  // hands the lock to the queue's front, under mutex_

  struct Waiting {
    WaitSlotPtr slot;
    bool exclusive;
  };
  std::mutex mutex_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Waiting> queue_;
};

// A held lock of a LockCore; releases it when dropped.
class LockHold {
 public:
  LockHold() = default;
  LockHold(LockCore* core, bool exclusive) : core_(core), exclusive_(exclusive) {}
  LockHold(LockHold&& other) noexcept : core_(std::exchange(other.core_, nullptr)), exclusive_(other.exclusive_) {}
  LockHold& operator=(LockHold&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::exchange(other.core_, nullptr);
      exclusive_ = other.exclusive_;
    }
    return *this;
  }
  ~LockHold() { release(); }
  void release() {
    if (!core_) return;
    if (exclusive_)
      core_->unlock();
    else
      core_->unlock_shared();
    core_ = nullptr;
  }

 private:
  LockCore* core_ = nullptr;
  bool exclusive_ = false;
};

// A value behind an async read-write lock.
template <class T>
class AsyncRwLock {
 public:
  class ReadGuard {
   public:
    ReadGuard(LockHold hold, const T* value) : hold_(std::move(hold)), value_(value) {}
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    LockHold hold_;
    const T* value_;
  };
  class WriteGuard {
   public:
    WriteGuard(LockHold hold, T* value) : hold_(std::move(hold)), value_(value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    LockHold hold_;
    T* value_;
  };

  AsyncRwLock() = default;
  explicit AsyncRwLock(T value) : value_(std::move(value)) {}
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  std::optional<ReadGuard> try_read() {
    if (!core_.try_lock_shared()) return std::nullopt;
    return ReadGuard(LockHold(&core_, false), &value_);
  }
  std::optional<WriteGuard> try_write() {
    if (!core_.try_lock()) return std::nullopt;
    return WriteGuard(LockHold(&core_, true), &value_);
  }
  // Waits on the calling thread (thread-based workers, tests).
  ReadGuard blocking_read() {
    // Free (the usual case): taken at once, with no waiting slot made.
    if (!core_.try_lock_shared()) core_.lock_blocking(false);
    return ReadGuard(LockHold(&core_, false), &value_);
  }
  WriteGuard blocking_write() {
    if (!core_.try_lock()) core_.lock_blocking(true);
    return WriteGuard(LockHold(&core_, true), &value_);
  }

  // For the awaiting operations: the core, and guards over a lock they took.
  LockCore& core() { return core_; }
  ReadGuard adopt_read(LockHold hold) { return ReadGuard(std::move(hold), &value_); }
  WriteGuard adopt_write(LockHold hold) { return WriteGuard(std::move(hold), &value_); }

 private:
  LockCore core_;
  T value_{};
};

// A value behind a first-come, first-served async mutex.
template <class T>
class AsyncMutex {
 public:
  using Guard = typename AsyncRwLock<T>::WriteGuard;

  AsyncMutex() = default;
  explicit AsyncMutex(T value) : lock_(std::move(value)) {}

  // Succeeds only when the mutex is free and nobody waits for it.
  std::optional<Guard> try_lock() { return lock_.try_write(); }
  Guard blocking_lock() { return lock_.blocking_write(); }

  AsyncRwLock<T>& inner() { return lock_; }

 private:
  AsyncRwLock<T> lock_;
};

// A wake-up signal. notify_one wakes the longest-waiting waiter; with nobody
// waiting it stores one permit (at most one), which the next wait takes at
// once. Awaited with co_await runtime::notified(signal).
class Notify {
 public:
  void notify_one();
  // Takes the stored permit, if there is one.
  bool try_take();
  // Takes the permit (true) or queues `slot`, woken by a later notify_one.
  bool take_or_wait(WaitSlotPtr slot);
  // Takes a queued waiter out; false when it was already woken.
  bool withdraw(const WaitSlot* slot);
  // Waits on the calling thread until notified (true), or until the stop
  // token is triggered or the time is up (false).
  bool wait(std::stop_token stop, std::chrono::steady_clock::duration timeout);

 private:
  std::mutex mutex_;
  bool permit_ = false;
  std::deque<WaitSlotPtr> waiters_;
};

// A value behind a plain mutex, held only to copy or replace it.
template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  T get() const {
    std::lock_guard guard(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard guard(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

namespace detail {

// A waiter on a thread: wake() ends wait().
class BlockingSlot : public WaitSlot {
 public:
  void wake() override;
  // True when woken; false when stopped or timed out first.
  bool wait(std::stop_token stop, std::optional<std::chrono::steady_clock::time_point> deadline);

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool woken_ = false;
};

}  // namespace detail
}  // namespace qm::runtime
