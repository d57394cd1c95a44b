// The daemon's hold on its vault folder. From its start the vault's folder
// is one the folder makers never make again (platform/kept_folders.h), and
// while the daemon serves it watches that the vault's path still names the
// folder it started on. The moment it does not (moved, renamed, deleted or
// replaced by another folder), the daemon says so plainly, with where the
// folder went when it is found beside its old place, and ends with
// kVaultGoneExitStatus: its workers, timers and the scheduling of rounds end
// with it, and nothing is made at the old place, where it would begin a
// second vault the person never asked for. Rounds already running go on in
// their fence, which holds the folder itself wherever it went.
//
//   const auto vault = keep_vault_unmade(config.quillmoor_path);  // right after the bootstrap
//   auto hold = hold_vault_folder(root, *vault, state, port);     // once the port file is written
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core-lib/daemon/state/daemon_state.h"
#include "platform/error.h"
#include "platform/folder_presence.h"

namespace qm::daemon {

// The daemon's exit when its vault folder left its path while it ran: one
// of its own, so that whoever started it can tell it from a failure (1).
inline constexpr int kVaultGoneExitStatus = 3;

// Keeps `root` unmade from now on and gives its identity; none when no
// folder is there (a daemon before onboarding).
std::optional<platform::FolderIdentity> keep_vault_unmade(const std::filesystem::path& root);

// Makes the vault's own registry folder (`registry`, when it is <root>/Registry)
// where the vault at `root` is there without one: git keeps no empty
// folder, so a clone of a vault with no note filed yet comes without it. A
// registry folder the settings place elsewhere is left missing: its disk
// may not be connected, and a folder made there would take notes that
// belong on that disk. Called after keep_vault_unmade, so the vault itself
// is never made.
void make_own_registry_folder(const std::filesystem::path& root, const std::filesystem::path& registry);

// Watches `root` (the folder `id`) for as long as the returned watch lives.
Result<std::unique_ptr<platform::FolderPresence>> hold_vault_folder(const std::filesystem::path& root,
                                                                    const platform::FolderIdentity& id,
                                                                    std::shared_ptr<DaemonState> state,
                                                                    std::uint16_t port);

// What the daemon says when its vault folder left its path.
std::string vault_gone_text(const platform::FolderLeft& left);

}  // namespace qm::daemon
