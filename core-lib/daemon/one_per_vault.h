// At most one daemon serves a vault, and a start always ends with exactly
// one: each daemon holds an exclusive lock on "daemon.lock" in the vault's
// cache folder for as long as it runs (the system releases it however the
// daemon ends, kill -9 included). A start that finds the lock taken asks the
// holder to stop (SIGTERM), forces it (SIGKILL) when it has not let go
// within the grace period, and takes the lock once it is free; when the
// holder cannot be found or will not go, the start ends with the reason.
// Only the process that holds the lock file open is ever signalled, so a
// process id reused meanwhile is never touched, and no scan of the machine's
// processes is needed.
//
//   auto lock = take_vault_daemon_lock(base::vault_cache_dir() / kVaultDaemonLockName, kStopOtherDaemonWait);
//   if (!lock) return fail(lock.error());          // "another daemon serves this vault ..."
//   // keep lock->lock for the daemon's life; lock->stopped earlier daemons were stopped
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core-lib/services/vault/vault_paths.h"
#include "platform/error.h"
#include "platform/file_lock.h"

namespace qm::daemon {

inline constexpr std::chrono::seconds kStopOtherDaemonWait{15};
using base::kVaultDaemonLockName;

struct VaultDaemonLock {
  platform::FileLock lock;
  std::size_t stopped = 0;  // earlier daemons asked to stop before the lock came free
};

// The process of the daemon that serves the vault now: the one the lock
// file at `path` names, while it holds the file open; none otherwise (no
// daemon runs, or it is this process).
std::optional<std::int64_t> vault_daemon_running(const std::filesystem::path& path);

// Takes the lock at `path` as described above. `grace` is how long a holder
// asked to stop may take before it is forced; the start gives up a few
// seconds after that.
Result<VaultDaemonLock> take_vault_daemon_lock(const std::filesystem::path& path, std::chrono::milliseconds grace);

}  // namespace qm::daemon
