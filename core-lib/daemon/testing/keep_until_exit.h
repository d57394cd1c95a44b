// Test support: the GPU worker's tasks live as long as the daemon's process
// and wait on wake-up signals of their own queue, so they cannot be ended; a
// test that starts them hands the daemon state here when it is done. The
// state stays reachable (its tasks are not reported as leaked) and is never
// destroyed, as in the daemon, where it lasts until the process ends.
#pragma once

#include <memory>
#include <vector>

namespace qm::testing {

inline void keep_until_exit(std::shared_ptr<void> held) {
  static auto* kept = new std::vector<std::shared_ptr<void>>();  // never freed on purpose
  kept->push_back(std::move(held));
}

}  // namespace qm::testing
