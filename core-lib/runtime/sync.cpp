#include "core-lib/runtime/sync.h"

#include <algorithm>

namespace qm::runtime {

bool LockCore::try_lock_shared() {
  std::lock_guard guard(mutex_);
  if (writer_ || !queue_.empty()) return false;
  ++readers_;
  return true;
}

bool LockCore::try_lock() {
  std::lock_guard guard(mutex_);
  if (writer_ || readers_ > 0 || !queue_.empty()) return false;
  writer_ = true;
  return true;
}

bool LockCore::lock_or_wait(WaitSlotPtr slot, bool exclusive) {
  std::lock_guard guard(mutex_);
  if (queue_.empty() && !writer_ && (!exclusive || readers_ == 0)) {
    if (exclusive)
      writer_ = true;
    else
      ++readers_;
    return true;
  }
  queue_.push_back({std::move(slot), exclusive});
  return false;
}

bool LockCore::withdraw(const WaitSlot* slot) {
  std::lock_guard guard(mutex_);
  auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Waiting& w) { return w.slot.get() == slot; });
  if (it == queue_.end()) return false;
  const bool was_front = it == queue_.begin();
  queue_.erase(it);
  // A writer leaving the front may let the readers behind it in.
  if (was_front) grant();
  return true;
}

void LockCore::lock_blocking(bool exclusive) {
  auto slot = std::make_shared<detail::BlockingSlot>();
  if (lock_or_wait(slot, exclusive)) return;
  slot->wait(std::stop_token(), std::nullopt);
}

void LockCore::unlock_shared() {
  std::lock_guard guard(mutex_);
  --readers_;
  grant();
}

void LockCore::unlock() {
  std::lock_guard guard(mutex_);
  writer_ = false;
  grant();
}

void LockCore::grant() {
  while (!queue_.empty() && !writer_) {
    Waiting& front = queue_.front();
    if (front.exclusive) {
      if (readers_ > 0) return;
      writer_ = true;
    } else {
      ++readers_;
    }
    WaitSlotPtr slot = std::move(front.slot);
    queue_.pop_front();
    slot->wake();
  }
}

void Notify::notify_one() {
  std::lock_guard guard(mutex_);
  if (waiters_.empty()) {
    permit_ = true;
    return;
  }
  WaitSlotPtr slot = std::move(waiters_.front());
  waiters_.pop_front();
  slot->wake();
}

bool Notify::try_take() {
  std::lock_guard guard(mutex_);
  return std::exchange(permit_, false);
}

bool Notify::take_or_wait(WaitSlotPtr slot) {
  std::lock_guard guard(mutex_);
  if (std::exchange(permit_, false)) return true;
  waiters_.push_back(std::move(slot));
  return false;
}

bool Notify::withdraw(const WaitSlot* slot) {
  std::lock_guard guard(mutex_);
  auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const WaitSlotPtr& w) { return w.get() == slot; });
  if (it == waiters_.end()) return false;
  waiters_.erase(it);
  return true;
}

bool Notify::wait(std::stop_token stop, std::chrono::steady_clock::duration timeout) {
  auto slot = std::make_shared<detail::BlockingSlot>();
  if (take_or_wait(slot)) return true;
  if (slot->wait(stop, std::chrono::steady_clock::now() + timeout)) return true;
  // Stopped or timed out; a notification that came in between still counts.
  return !withdraw(slot.get());
}

namespace detail {

void BlockingSlot::wake() {
  std::lock_guard guard(mutex_);
  woken_ = true;
  cv_.notify_all();
}

bool BlockingSlot::wait(std::stop_token stop, std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  if (deadline) return cv_.wait_until(lock, stop, *deadline, [&] { return woken_; });
  return cv_.wait(lock, stop, [&] { return woken_; });
}

}  // namespace detail
}  // namespace qm::runtime
