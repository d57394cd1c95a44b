// The one way to find an outside program the system starts (the coding
// agents, tmux, git, node, programs shipped beside the daemon). Searched in
// order: beside the running executable, the per-user install folders of the
// home folder, the nvm and fnm version folders (greatest version first), the
// managed Node.js runtime, then the search path. Only executable regular files
// count. A project's node_modules/.bin is never searched: whatever a folder
// in the home folder happens to hold there is not a program the person
// installed. Nor is a program an agent round could have written or could
// replace (platform/program_guard.h): it is passed over, and logged.
//
//   if (auto tmux = resolve_program("tmux")) run(*tmux, ...);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qm::services {

struct ProgramFound {
  std::string path;
  friend bool operator==(const ProgramFound&, const ProgramFound&) = default;
};
struct ProgramNotFound {
  friend bool operator==(const ProgramNotFound&, const ProgramNotFound&) = default;
};
// The search could not establish absence (never the case for the steps of
// this platform, kept so callers treat the three answers alike everywhere).
struct ProgramUnknown {
  friend bool operator==(const ProgramUnknown&, const ProgramUnknown&) = default;
};
using ProgramLookup = std::variant<ProgramFound, ProgramNotFound, ProgramUnknown>;

// Per-user folders below the home folder, searched in this order.
inline constexpr std::string_view kUserProgramFolders[] = {".local/bin", ".npm-global/bin", ".claude/local", "bin"};
// Version-manager folders below the home folder: one folder per Node.js
// version, programs in its "bin".
inline constexpr std::string_view kVersionManagerFolders[] = {".nvm/versions/node", ".fnm/node-versions"};

// Where the managed Node.js runtime is kept: "corvel-works/node" in the
// local data folder; none when there is no local data folder.
std::optional<std::filesystem::path> node_install_root();
// The managed runtime's folder ("runtime" in the install root) when it is
// present: its "bin/node" is a regular file (not a link).
std::optional<std::filesystem::path> managed_node_runtime_dir();

// `name` in `folder` when it is an executable regular file there that no
// agent round could have put there.
std::optional<std::string> find_in_folder(const std::filesystem::path& folder, std::string_view name);

// The full search with an explicit home folder (none skips the home steps)
// and an explicit search path text; find_program passes the process's.
ProgramLookup find_program_in(std::string_view name, const std::optional<std::filesystem::path>& home,
                              std::string_view search_path);
ProgramLookup find_program(std::string_view name);

// The path of a found program; none for NotFound and Unknown.
std::optional<std::string> resolve_program(std::string_view name);

// `name` beside the running executable.
std::optional<std::string> find_program_beside_running_exe(std::string_view name);

}  // namespace qm::services
