// A broadcast channel: every receiver gets every value sent after it
// subscribed, in the order sent. The channel keeps the last `capacity` values;
// a receiver that falls further behind loses the oldest ones it had not read,
// and its next receive reports how many it missed before it goes on.
//
//   auto tx = Sender<int>(1024);        // no receiver yet
//   auto rx = tx.subscribe();
//   tx.send(7);                         // never waits; no receiver: dropped
//   Received<int> r = rx.try_recv();    // r.kind == Received<int>::item, *r.value == 7
//   // in a coroutine (core-lib/runtime/async.h): r = co_await runtime::recv(rx);
//
// Senders are copies of one another; the channel closes when the last one is
// dropped and the receivers have read what is left. Every operation is safe
// from any thread; one receiver is used by one task at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core-lib/runtime/sync.h"

namespace qm::runtime {

template <class T>
struct Received {
  enum Kind { item, lagged, empty, closed };
  Kind kind = empty;
  std::optional<T> value;    // with item
  std::uint64_t missed = 0;  // with lagged: values lost to this receiver
};

namespace detail {

template <class T>
struct Channel {
  explicit Channel(std::size_t cap) : capacity(cap < 1 ? 1 : cap), ring(capacity) {}
  const std::size_t capacity;
  std::mutex mutex;
  std::vector<T> ring;     // value of sequence number n at n % capacity
  std::uint64_t tail = 0;  // sequence number of the next value sent
  std::size_t senders = 0;
  std::atomic<std::size_t> receivers{0};
  std::vector<WaitSlotPtr> parked;  // receivers waiting for the next send
};

}  // namespace detail

template <class T>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept : channel_(std::move(other.channel_)), next_(other.next_) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      channel_ = std::move(other.channel_);
      next_ = other.next_;
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { drop(); }

  // The next value, a lag report, or empty / closed; never waits.
  Received<T> try_recv() {
    auto& ch = *channel_;
    std::lock_guard guard(ch.mutex);
    return take(ch);
  }

  // For the awaiting operation: parks `slot` until the next send or close,
  // unless something can be received now (false).
  bool park(WaitSlotPtr slot) {
    auto& ch = *channel_;
    std::lock_guard guard(ch.mutex);
    if (next_ != ch.tail || ch.senders == 0) return false;
    ch.parked.push_back(std::move(slot));
    return true;
  }
  void unpark(const WaitSlot* slot) {
    auto& ch = *channel_;
    std::lock_guard guard(ch.mutex);
    std::erase_if(ch.parked, [&](const WaitSlotPtr& p) { return p.get() == slot; });
  }

 private:
  template <class>
  friend class Sender;
  Receiver(std::shared_ptr<detail::Channel<T>> channel, std::uint64_t next)
      : channel_(std::move(channel)), next_(next) {
    channel_->receivers.fetch_add(1, std::memory_order_relaxed);
  }
  void drop() {
    if (channel_) channel_->receivers.fetch_sub(1, std::memory_order_relaxed);
    channel_.reset();
  }
  Received<T> take(detail::Channel<T>& ch) {
    Received<T> r;
    if (next_ == ch.tail) {
      r.kind = ch.senders == 0 ? Received<T>::closed : Received<T>::empty;
      return r;
    }
    const std::uint64_t oldest = ch.tail > ch.capacity ? ch.tail - ch.capacity : 0;
    if (next_ < oldest) {
      r.kind = Received<T>::lagged;
      r.missed = oldest - next_;
      next_ = oldest;
      return r;
    }
    r.kind = Received<T>::item;
    r.value = ch.ring[next_ % ch.capacity];
    ++next_;
    return r;
  }

  std::shared_ptr<detail::Channel<T>> channel_;
  std::uint64_t next_ = 0;
};

template <class T>
class Sender {
 public:
  explicit Sender(std::size_t capacity) : channel_(std::make_shared<detail::Channel<T>>(capacity)) {
    channel_->senders = 1;
  }
  Sender(const Sender& other) : channel_(other.channel_) {
    std::lock_guard guard(channel_->mutex);
    ++channel_->senders;
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(channel_, other.channel_);
    return *this;
  }
  ~Sender() {
    if (!channel_) return;
    std::vector<WaitSlotPtr> parked;
    {
      std::lock_guard guard(channel_->mutex);
      if (--channel_->senders == 0) parked.swap(channel_->parked);
    }
    for (auto& p : parked) p->wake();
  }

  // Sends to every current receiver and returns how many there were; with
  // none the value is dropped. Never waits for a receiver.
  std::size_t send(T value) const {
    auto& ch = *channel_;
    std::vector<WaitSlotPtr> parked;
    std::size_t receivers;
    {
      std::lock_guard guard(ch.mutex);
      receivers = ch.receivers.load(std::memory_order_relaxed);
      if (receivers == 0) return 0;
      ch.ring[ch.tail % ch.capacity] = std::move(value);
      ++ch.tail;
      parked.swap(ch.parked);
    }
    for (auto& p : parked) p->wake();
    return receivers;
  }

  // A receiver of every value sent after this call.
  Receiver<T> subscribe() const {
    std::lock_guard guard(channel_->mutex);
    return Receiver<T>(channel_, channel_->tail);
  }

  // The number of live receivers.
  std::size_t receiver_count() const { return channel_->receivers.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<detail::Channel<T>> channel_;
};

}  // namespace qm::runtime
