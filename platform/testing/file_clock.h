// For tests of readers that read a file changed within the file clock's
// current tick again at their next call: waits until that clock has moved
// past the last change of every file under a folder, so that the next call
// reads only what changes after.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/folder_times.h"

namespace qm::testing {

inline void wait_past_changes(const std::filesystem::path& root) {
  long long latest = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (const auto stamp = platform::stamp_as_listed(it->path())) latest = std::max(latest, stamp->stamp.changed_ns);
  while (platform::file_clock_ns() <= latest) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace qm::testing
