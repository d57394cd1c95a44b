#include "core-lib/daemon/one_per_vault.h"

#include <signal.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core-lib/utils/log.h"
#include "platform/system.h"

namespace qm::daemon {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kOnePerVaultLog = "quillmoor::daemon::one_per_vault";
constexpr auto kPoll = std::chrono::milliseconds(250);

// A duration as the debug form shows it: whole seconds as "15s", else
// milliseconds as "250ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
  return std::to_string(d.count()) + "ms";
}

// Equal component by component, as path comparison goes: "." components and a
// trailing separator make no difference, ".." is kept as it is.
bool same_path(const fs::path& a, const fs::path& b) {
  auto parts = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& part : p)
      if (!part.empty() && part != ".") out.push_back(part);
    return out;
  };
  return parts(a) == parts(b);
}

}  // namespace

bool is_vault_daemon(const platform::ProcessFacts& process, std::int64_t own_pid, const fs::path& own_exe,
                     const fs::path& folder) {
  if (process.pid == own_pid) return false;
  if (!process.exe || !same_path(*process.exe, own_exe)) return false;
  if (process.cmdline.size() < 2 || process.cmdline[1] != "daemon") return false;
  return process.cwd && same_path(*process.cwd, folder);
}

std::size_t stop_other_vault_daemon(const fs::path& folder, std::chrono::milliseconds grace) {
  const auto own_exe = platform::current_executable();
  if (!own_exe) return 0;
  const std::int64_t own_pid = platform::current_process_id();

  struct Found {
    platform::ProcessHandle handle;
    std::int64_t pid;
  };
  std::vector<Found> found;
  std::size_t count = 0;
  const std::vector<platform::ProcessFacts> snapshot = platform::process_snapshot();
  std::vector<std::int64_t> daemons;
  for (const platform::ProcessFacts& p : snapshot)
    if (is_vault_daemon(p, own_pid, *own_exe, folder)) daemons.push_back(p.pid);
  auto is_daemon = [&](std::int64_t pid) { return std::find(daemons.begin(), daemons.end(), pid) != daemons.end(); };
  for (const platform::ProcessFacts& p : snapshot) {
    if (!is_daemon(p.pid)) continue;
    // A daemon's child between fork and exec looks just like the daemon; it
    // ends with its parent and is no daemon of its own.
    if (p.parent_pid != 0 && is_daemon(p.parent_pid)) continue;
    ++count;
    const auto age = platform::process_running_secs(p.pid).value_or(0);
    log::warn(kOnePerVaultLog,
              "one daemon per vault: pid {} already serves this vault (started {} s ago); stopping it before this one "
              "starts",
              p.pid, age);
    // A process that ended between the snapshot and here is already stopped.
    auto handle = platform::ProcessHandle::open(p.pid);
    if (!handle) continue;
    (void)handle->send_signal(SIGTERM);
    found.push_back({std::move(*handle), p.pid});
  }
  if (count == 0) return 0;

  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    std::this_thread::sleep_for(kPoll);
    std::erase_if(found, [](const Found& f) { return f.handle.has_exited(); });
    if (found.empty()) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      for (const Found& f : found) {
        log::warn(kOnePerVaultLog, "one daemon per vault: pid {} did not stop within {}; forcing it", f.pid,
                  duration_text(grace));
        (void)f.handle.send_signal(SIGKILL);
      }
      break;
    }
  }
  return count;
}

}  // namespace qm::daemon
