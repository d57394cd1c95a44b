// Shows a file of the open vault in the desktop's file manager: a folder is
// opened, a file opens its folder. Any path outside the vault is refused.
//
//   auto target = reveal_target(path, vault_root_dir());   // what to open
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include "platform/error.h"

namespace qm::desktop {

// The folder to open for `path`: itself when it is a folder, else its
// folder; "<path> is not inside this vault" unless its canonical form (links
// resolved) lies inside the vault's canonical folder, component by
// component.
qm::Result<std::filesystem::path> reveal_target(std::string_view path, const std::filesystem::path& vault);

// reveal_target within the open vault, opened with the desktop's handler (one
// argument, never a shell); "could not open the file manager: <error>".
qm::Result<void> reveal_in_vault(std::string_view path);

}  // namespace qm::desktop
