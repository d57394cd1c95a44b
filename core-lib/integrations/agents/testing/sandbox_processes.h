// Test support: the processes of a session's sandbox as /proc shows them,
// for tests that wait on what they are doing (stopped, running) rather
// than on the clock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc_files.h"

namespace qm::agents::testing {

struct SeenProcess {
  std::int64_t pid = 0;
  char state = '?';
  std::string command;  // its comm
  std::int64_t parent = 0;
};

// Every process below `top` (its descendants, not itself), now.
inline std::vector<SeenProcess> processes_below(std::int64_t top) {
  std::map<std::int64_t, std::int64_t> parent;
  std::map<std::int64_t, SeenProcess> seen;
  for (const std::int64_t pid : platform::proc_pids()) {
    const auto text = platform::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    const auto stat = text ? platform::parse_proc_stat(*text) : std::nullopt;
    if (!stat) continue;
    parent[pid] = stat->parent;
    const std::size_t open = text->find('('), close = text->rfind(')');
    seen[pid] = {pid, stat->state, open < close ? text->substr(open + 1, close - open - 1) : std::string(),
                 stat->parent};
  }
  std::vector<SeenProcess> out;
  for (const auto& [pid, process] : seen) {
    for (std::int64_t at = parent[pid]; at > 1; at = parent.count(at) ? parent[at] : 0)
      if (at == top) {
        out.push_back(process);
        break;
      }
  }
  return out;
}

// Whether some process is below `top` and every one of them is stopped
// (held by SIGSTOP) or has ended (a zombie its stopped parent has not
// reaped runs nothing either).
inline bool all_stopped_below(std::int64_t top) {
  bool any = false;
  for (const SeenProcess& p : processes_below(top)) {
    if (p.state == 'Z' || p.state == 'X') continue;
    if (p.state != 'T') return false;
    any = true;
  }
  return any;
}

// Waits, looking again and again, until `ready` holds or `bound` has passed
// (a bound far past what the state takes on a loaded machine); whether it held.
inline bool comes_to_pass(const std::function<bool()>& ready,
                          std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qm::agents::testing
