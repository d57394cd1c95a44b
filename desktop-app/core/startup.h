// The start of the desktop application before its shell runs: the
// application's machine-local folder, and the working folder the process
// (and every child started without a folder of its own) runs in.
#pragma once

#include <filesystem>
#include <optional>

namespace qm::desktop {

// The folder named after the product in the local data folder (it holds
// Logs and Cache).
std::optional<std::filesystem::path> app_local_dir();
// <folder>/first-run-sent/first_seen.
std::filesystem::path first_seen_path(const std::filesystem::path& folder);

// Moves the process into the vault's agent working folder and logs the
// outcome under "floor"; refused when that folder is the home folder or
// cannot be named. Start-up goes on either way. The folder moved into, or
// none.
std::optional<std::filesystem::path> enter_working_folder();

}  // namespace qm::desktop
