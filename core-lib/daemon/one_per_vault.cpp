#include "core-lib/daemon/one_per_vault.h"

#include <fmt/core.h>
#include <signal.h>

#include <optional>
#include <thread>

#include "base/log.h"
#include "platform/processes.h"
#include "platform/system.h"

namespace qm::daemon {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kOnePerVaultLog = "quillmoor::daemon::one_per_vault";
constexpr auto kLockPoll = std::chrono::milliseconds(50);
// After a forced stop, how long the system may take to end the holder.
constexpr auto kAfterForcing = std::chrono::seconds(5);

// A duration as the debug form shows it: whole seconds as "15s", else
// milliseconds as "250ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
  return std::to_string(d.count()) + "ms";
}

// The holder of the lock asked to stop.
struct Holder {
  platform::ProcessHandle handle;
  std::chrono::steady_clock::time_point asked_at;
  bool forced = false;
};

// The process that holds the lock at `path`: the one its file names, when
// that process has the file open; none while it cannot be told (the holder
// has not written its id yet, or ended meanwhile).
std::optional<platform::ProcessHandle> find_holder(const fs::path& path, std::int64_t own_pid) {
  const std::optional<std::int64_t> pid = platform::read_lock_holder(path);
  if (!pid || *pid == own_pid) return std::nullopt;
  // The handle first, then the check: the process checked is the one signalled.
  auto handle = platform::ProcessHandle::open(*pid);
  if (!handle || !platform::process_holds_file(*pid, path)) return std::nullopt;
  return std::move(*handle);
}

}  // namespace

std::optional<std::int64_t> vault_daemon_running(const fs::path& path) {
  const auto holder = find_holder(path, platform::current_process_id());
  if (!holder) return std::nullopt;
  return holder->pid();
}

Result<VaultDaemonLock> take_vault_daemon_lock(const fs::path& path, std::chrono::milliseconds grace) {
  const std::int64_t own_pid = platform::current_process_id();
  std::optional<Holder> holder;
  std::optional<std::int64_t> last_seen;
  std::size_t stopped = 0;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    auto taken = platform::FileLock::try_acquire(path);
    if (!taken) return fail(taken.error().context("Failed to take the daemon lock of this vault"));
    if (*taken) {
      if (auto recorded = (*taken)->record_holder(own_pid); !recorded) {
        log::warn(kOnePerVaultLog, "one daemon per vault: {}", recorded.error().display());
      }
      return VaultDaemonLock{std::move(**taken), stopped};
    }
    const auto now = std::chrono::steady_clock::now();
    if (!holder || holder->handle.has_exited()) {
      if (auto found = find_holder(path, own_pid)) {
        const std::int64_t pid = found->pid();
        last_seen = pid;
        log::warn(kOnePerVaultLog,
                  "one daemon per vault: pid {} already serves this vault (started {} s ago); stopping it before this "
                  "one starts",
                  pid, platform::process_running_secs(pid).value_or(0));
        (void)found->send_signal(SIGTERM);
        holder = Holder{std::move(*found), now, false};
        ++stopped;
      }
    } else if (!holder->forced && now - holder->asked_at >= grace) {
      log::warn(kOnePerVaultLog, "one daemon per vault: pid {} did not stop within {}; forcing it",
                holder->handle.pid(), duration_text(grace));
      (void)holder->handle.send_signal(SIGKILL);
      holder->forced = true;
    }
    const auto limit = holder ? holder->asked_at + grace + kAfterForcing : started + grace + kAfterForcing;
    if (now >= limit) {
      if (!last_seen) {
        return fail(
            fmt::format("another program holds {} and cannot be found; not starting a second daemon for "
                        "this vault",
                        path.string()));
      }
      return fail(fmt::format("the daemon already serving this vault (pid {}) did not stop; not starting a second one",
                              *last_seen));
    }
    std::this_thread::sleep_for(kLockPoll);
  }
}

}  // namespace qm::daemon
