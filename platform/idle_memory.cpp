#include "platform/idle_memory.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace qm::platform {
namespace {

std::atomic<ThreadMemoryRelease> g_release{nullptr};
std::atomic<HeldMemory> g_held{nullptr};

// Held beyond the level of the last release before another is worth its
// cost: a quarter more, and never less than this.
constexpr std::size_t kLeastWorthRelease = 32u << 20;

// The level after the last release, and the threads owing one now.
struct ReleaseLevel {
  std::mutex lock;
  std::size_t after_release = 0;
  int owing = 0;
};

ReleaseLevel& level() {
  static ReleaseLevel l;
  return l;
}

bool worth_releasing(std::size_t held, std::size_t after_release) {
  return held >= after_release + std::max(kLeastWorthRelease, after_release / 4);
}

}  // namespace

void set_thread_memory_release(ThreadMemoryRelease release, HeldMemory held) {
  g_held.store(held, std::memory_order_release);
  g_release.store(release, std::memory_order_release);
}

void release_idle_thread_memory() {
  if (ThreadMemoryRelease release = g_release.load(std::memory_order_acquire)) release();
}

void OwedMemoryRelease::owe() {
  if (owed_) return;
  owed_ = true;
  std::lock_guard lock(level().lock);
  ++level().owing;
}

void OwedMemoryRelease::forgive() {
  if (!owed_) return;
  owed_ = false;
  HeldMemory held = g_held.load(std::memory_order_acquire);
  std::lock_guard lock(level().lock);
  // The last thread to owe one takes the level: what is held now, with every
  // owed release made or found not worth it.
  if (--level().owing == 0 && held != nullptr) level().after_release = std::min(level().after_release, held());
}

bool OwedMemoryRelease::settle(bool last) {
  if (!owed_) return false;
  ThreadMemoryRelease release = g_release.load(std::memory_order_acquire);
  HeldMemory held = g_held.load(std::memory_order_acquire);
  bool released = false;
  if (release != nullptr) {
    std::size_t after_release = 0;
    {
      std::lock_guard lock(level().lock);
      after_release = level().after_release;
    }
    if (held == nullptr || worth_releasing(held(), after_release)) {
      release();
      released = true;
      if (held != nullptr) {
        std::lock_guard lock(level().lock);
        // Alone in owing, this thread's release sets the level; otherwise
        // the others are still judged against the one before.
        if (level().owing == 1) level().after_release = held();
      }
    }
  }
  if (last) forgive();
  return released;
}

}  // namespace qm::platform
