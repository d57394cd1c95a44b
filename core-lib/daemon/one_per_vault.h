// At most one daemon serves a vault. Every daemon makes the vault's agent
// working folder its current folder first, so a process is an earlier daemon
// of this vault when it runs our executable, its first argument is "daemon"
// and its working folder is that folder. No lock file is involved.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

#include "platform/processes.h"

namespace qm::daemon {

inline constexpr std::chrono::seconds kStopOtherDaemonWait{15};

// Whether `process` is another daemon of the vault whose working folder is
// `folder` (paths compared component by component).
bool is_vault_daemon(const platform::ProcessFacts& process, std::int64_t own_pid,
                     const std::filesystem::path& own_exe, const std::filesystem::path& folder);

// Asks every other daemon of the vault to end (SIGTERM), waits up to `grace`
// for them, then forces those still running (SIGKILL). Signals go through a
// process handle, so a process id reused meanwhile is never signalled.
// Returns how many it found; 0 when none or when the check cannot run.
std::size_t stop_other_vault_daemon(const std::filesystem::path& folder, std::chrono::milliseconds grace);

}  // namespace qm::daemon
