// The window's look at the vault it has open. The states and their reading
// are every program's (core-lib/services/vault/vault_life.h); the window adds
// what it remembers: that the vault was the app's while this process ran or
// by its record of the vault it opened, and which folder it was, so that a
// move reads as gone and where it went can be told.
//
//   const VaultLook look = look_at_open_vault();
//   if (!daemon_may_start(look.life)) return qm::fail(vault_life_refusal(look, root));
//
// Rules: blocking (a few stat calls, a listing of the parent folder once the
// vault is gone); a look at a vault of the app's keeps the window's record
// of it up to date.
#pragma once

#include "core-lib/services/vault/vault_life.h"

namespace qm::desktop {

using services::daemon_may_start;
using services::kFirstRunSpaceBytes;
using services::look_at_vault;
using services::not_a_vault_folder;
using services::vault_life_name;
using services::vault_life_of;
using services::vault_life_refusal;
using services::VaultFolderFacts;
using services::VaultLife;
using services::VaultLook;

// The open vault (vault_root_dir), remembering across calls that it was the
// app's, and where it stood, so that a move while open reads as gone.
VaultLook look_at_open_vault();

// Forgets what look_at_open_vault remembered, as a new process would (each
// test of a shared test program starts so).
void forget_seen_vault();

// The vault a start with no --vault opens: the one the window's record
// names, followed to where it went when it moved while the app was closed;
// none when that is the default folder or nothing is recorded.
std::optional<std::filesystem::path> recorded_start_vault();

}  // namespace qm::desktop
