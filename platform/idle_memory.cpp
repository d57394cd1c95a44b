#include "platform/idle_memory.h"

#include <atomic>

namespace qm::platform {
namespace {

std::atomic<ThreadMemoryRelease> g_release{nullptr};

}  // namespace

void set_thread_memory_release(ThreadMemoryRelease release) { g_release.store(release, std::memory_order_release); }

void release_idle_thread_memory() {
  if (ThreadMemoryRelease release = g_release.load(std::memory_order_acquire)) release();
}

}  // namespace qm::platform
