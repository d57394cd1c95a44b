// The start of the desktop application before its shell runs: the
// application's machine-local folder, and the working folder the process
// (and every child started without a folder of its own) runs in.
#pragma once

#include <cstdint>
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

// The command line's choice between the window and the served page:
// `--serve`, and `--port N` (0 to 65535) for the served page's port. The
// folder after `--vault` (or after `--vault=`) is the vault's, never read as
// an option. `--help` or `-h` asks for the usage line and nothing else. None
// when `--port` has no number after it or its number does not fit, so that
// the page is never served on a port other than the one asked for, and for
// any other word, so that a mistyped option sets up nothing.
struct ServeOptions {
  bool serve = false;
  std::uint16_t port = 0;
  bool help = false;
};
std::optional<ServeOptions> read_serve_options(int argc, const char* const* argv);

}  // namespace qm::desktop
