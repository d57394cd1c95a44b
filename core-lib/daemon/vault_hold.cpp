#include "core-lib/daemon/vault_hold.h"

#include <fmt/core.h>

#include <chrono>
#include <cstdio>

#include "base/log.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/shutdown.h"
#include "core-lib/services/vault/vault_life.h"
#include "platform/kept_folders.h"
#include "platform/system.h"

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kVaultHoldLog = "quillmoor::daemon::vault_hold";
// The kernel tells of the folder's move or deletion, or a folder's above
// it, at once; this look finds the rest (a disk without notifications), and
// is seldom: a look is a wake-up of an idle daemon.
constexpr std::chrono::milliseconds kLookEvery{10000};
}  // namespace

std::optional<platform::FolderIdentity> keep_vault_unmade(const fs::path& root) {
  if (root.empty()) return std::nullopt;
  auto id = platform::folder_identity(root);
  if (id) platform::never_make_again(root);
  return id;
}

void make_own_registry_folder(const fs::path& root, const fs::path& registry) {
  if (root.empty() || registry != root / "Registry") return;
  std::error_code ec;
  if (fs::is_directory(registry, ec) || !fs::is_directory(root, ec)) return;
  if (auto made = platform::make_folders(registry); !made) {
    log::warn(kVaultHoldLog, "the vault {} has no Registry folder, and it could not be made: {}", root.string(),
              made.error().display());
    return;
  }
  log::info(kVaultHoldLog, "made the vault's Registry folder {}, which it came without", registry.string());
}

std::string vault_gone_text(const platform::FolderLeft& left) {
  const std::string where = left.moved_to ? fmt::format("was moved to {}", left.moved_to->string())
                                          : std::string("was moved away or deleted");
  return fmt::format(
      "The vault folder {} {} while the daemon ran. The daemon stops and makes nothing at the old place; open the "
      "vault where it is now, or put it back, and start again.",
      left.path.string(), where);
}

Result<std::unique_ptr<platform::FolderPresence>> hold_vault_folder(const fs::path& root,
                                                                    const platform::FolderIdentity& id,
                                                                    std::shared_ptr<DaemonState> state,
                                                                    std::uint16_t port) {
  // Found now: once the vault is gone its settings no longer tell where.
  const fs::path port_file = daemon_port_file_path();
  return platform::FolderPresence::start(
      root, id,
      [state = std::move(state), port, port_file](const platform::FolderLeft& left) {
        state->shutting_down.store(true);
        log::error(kVaultHoldLog, "{}", vault_gone_text(left));
        // The window's record follows the vault, so that its next start and
        // the commands of a terminal find it where it went.
        if (left.moved_to && services::follow_opened_vault(left.path, *left.moved_to))
          log::info(kVaultHoldLog, "the window's record of its vault names {} now", left.moved_to->string());
        log::mark(kVaultHoldLog, "[DAEMON_SHUTDOWN] pid={} signal=VAULT_GONE graceful=true",
                  platform::current_process_id());
        std::fflush(stderr);
        remove_daemon_port_file_at(port_file, port);
        // At once: every worker still at work ends with the process, before
        // it could write at the old place.
        end_process_with(kVaultGoneExitStatus);
      },
      kLookEvery);
}

}  // namespace qm::daemon
