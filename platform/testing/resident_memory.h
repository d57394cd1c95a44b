// What a test process holds and has held: its private resident pages as
// they fall once a pass is over, and its peak from a moment on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/idle_memory.h"
#include "platform/proc_files.h"

namespace qm::testing {

// Waits until the process holds at most `bound`, calling `meanwhile`
// between looks; what it held at the last look.
inline std::size_t falls_to(std::size_t bound, const std::function<void()>& meanwhile = {}) {
  using namespace std::chrono_literals;
  // Only a cut-off for a failing run: the release comes a second or so
  // after the pass, on a loaded machine later.
  const auto give_up = std::chrono::steady_clock::now() + 90s;
  std::size_t held = platform::private_resident_bytes();
  while (held > bound && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(50ms);
    if (meanwhile) meanwhile();
    held = platform::private_resident_bytes();
  }
  return held;
}

// The process's peak resident memory counted from now on (VmHWM set back
// to what is resident now). False where it cannot be.
inline bool peak_from_now() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool written = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && written;
}

// A figure of /proc/self/status ("VmHWM", "VmRSS") in bytes; 0 when absent.
inline std::size_t status_bytes(std::string_view key) {
  const std::string text = platform::read_proc_file("/proc/self/status").value_or("");
  const std::size_t at = text.find(std::string(key) + ":");
  if (at == std::string::npos) return 0;
  return static_cast<std::size_t>(std::strtoull(text.c_str() + at + key.size() + 1, nullptr, 10)) * 1024;
}

}  // namespace qm::testing
