// A process-wide state shared by commands and background threads: one value
// behind one lock, created empty at first use and never destroyed. The lock
// is marked damaged once a holder stopped part-way (an exception left the
// holder's scope), and stays damaged; each state's users decide what a
// damaged lock means for them (use the value anyway, act as if empty, or
// fail).
//
//   GuardedState<std::map<std::string, Media>>& table = review_media_table();
//   auto held = table.lock();
//   if (held.damaged()) ...;
//   held->emplace(key, media);
#pragma once

#include <exception>
#include <mutex>
#include <utility>

namespace qm::desktop {

template <class T>
class GuardedState {
 public:
  class Held {
   public:
    explicit Held(GuardedState& state) : state_(state), lock_(state.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Leaving because of an exception damages the lock for every later holder.
    ~Held() {
      if (std::uncaught_exceptions() > exceptions_) state_.damaged_ = true;
    }

    bool damaged() const { return state_.damaged_; }
    T& operator*() { return state_.value_; }
    T* operator->() { return &state_.value_; }

   private:
    GuardedState& state_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
  };

  GuardedState() = default;
  GuardedState(const GuardedState&) = delete;
  GuardedState& operator=(const GuardedState&) = delete;

  Held lock() { return Held(*this); }

  // Copies the value out under the lock.
  T copy() {
    Held held(*this);
    return *held;
  }

  // Tests only: damage the lock as a failed holder would.
  void damage_for_test() {
    std::lock_guard<std::mutex> lock(mutex_);
    damaged_ = true;
  }

 private:
  std::mutex mutex_;
  bool damaged_ = false;
  T value_{};
};

}  // namespace qm::desktop
