// The vault's keeper as the daemon sees it: the small program beside the
// daemon (quillmoor_vault_keeper, see vault_keeper_main.cpp) whose file
// system every agent's writes to the vault's note folders and `.tmp` pass
// through, refusing a `.git` or `HEAD` before it exists and what steers git
// inside the person's repositories, whether a daemon runs or not.
//
//   if (auto mount = keep_vault(vault))                    // started when none serves the vault
//     serve_vault_folders(plan, vault, *mount, persons_session);
//   status["vault_keeping"] = vault_keeping_text();        // how the agents' writes are kept
//
// One keeper serves a vault, at a mount point of this user's runtime folder
// (vault_keeper_mount_point); it is its own process, in a session of its
// own, so it outlives the daemon as the rounds and the person's session do.
// It ends by itself once no sandbox has held its mount for a while and no
// start has asked for it meanwhile, or when its vault is removed. When it
// ends, whatever ends it, the sandboxes that hold its mount can write
// nothing there (ENOTCONN): nothing falls through to the vault's own folders.
// Where it cannot run (no /dev/fuse, no fusermount3 for a user who is not
// root, the program missing, the mount refused) the agents write the vault's
// folders directly, as bound, and the watch moves out what they plant; the
// log says which holds once each time it changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sandbox.h"

namespace qm::agents {

inline constexpr std::string_view kVaultKeeperProgram = "quillmoor_vault_keeper";

// The keeper's program: beside the daemon, unless set (tests).
std::optional<std::filesystem::path> vault_keeper_program();
void set_vault_keeper_program(std::optional<std::filesystem::path> program);

// Where the keeper of `vault` mounts its file system: a folder of this
// user's runtime folder named after the vault's real path (no program of
// the person's walks it, and a test's temporary folders never hold it).
std::filesystem::path vault_keeper_mount_point(const std::filesystem::path& vault);

// The mount point of the keeper serving `vault`, started first when none
// serves it (a keeper that died is unmounted and replaced); none where it
// cannot run, with the reason kept for vault_keeping_text.
std::optional<std::filesystem::path> keep_vault(const std::filesystem::path& vault);

// How the agents' vault writes were kept at the last start: "keeper", or
// "direct: <why>" where the keeper could not run; empty before any start.
std::string vault_keeping_text();

// Binds the vault's note folders and `.tmp` among `plan.writable` (and what
// is pinned in them) from the keeper's mount at `mount`, in the view of the
// person's own session or the rounds'.
void serve_vault_folders(platform::SandboxPlan& plan, const std::filesystem::path& vault,
                         const std::filesystem::path& mount, bool persons_session);

}  // namespace qm::agents
