#include "core-lib/services/program_lookup.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/paths.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/program_guard.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {

bool runnable(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> running_exe_folder() {
  const std::optional<fs::path> exe = platform::current_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

}  // namespace

std::optional<fs::path> node_install_root() {
  const std::optional<fs::path> data = platform::local_data_folder();
  if (!data || data->empty()) return std::nullopt;
  return *data / "corvel-works" / "node";
}

std::optional<fs::path> managed_node_runtime_dir() {
  const std::optional<fs::path> root = node_install_root();
  if (!root) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(*root / "runtime" / "bin" / "node", ec)) || ec) return std::nullopt;
  return *root / "runtime";
}

std::optional<std::string> find_in_folder(const fs::path& folder, std::string_view name) {
  if (folder.empty()) return std::nullopt;
  const fs::path candidate = folder / std::string(name);
  // A program an agent round could have put there (or could replace) is
  // passed over; the guard logs why.
  if (runnable(candidate) && !platform::program_start_refusal(candidate)) return candidate.string();
  return std::nullopt;
}

std::optional<std::string> find_program_beside_running_exe(std::string_view name) {
  const std::optional<fs::path> folder = running_exe_folder();
  return folder ? find_in_folder(*folder, name) : std::nullopt;
}

ProgramLookup find_program_in(std::string_view name, const std::optional<fs::path>& home,
                              std::string_view search_path) {
  // A name with a separator is a path, not a program to look for.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return ProgramNotFound{};
  }
  if (auto found = find_program_beside_running_exe(name)) return ProgramFound{*found};
  if (home && !home->empty()) {
    for (std::string_view folder : kUserProgramFolders) {
      if (auto found = find_in_folder(*home / folder, name)) return ProgramFound{*found};
    }
    for (std::string_view manager : kVersionManagerFolders) {
      std::vector<fs::path> versions;
      std::error_code ec;
      for (fs::directory_iterator it(*home / manager, ec), end; !ec && it != end; it.increment(ec)) {
        versions.push_back(it->path());
      }
      std::ranges::sort(versions, std::greater<>());
      for (const fs::path& version : versions) {
        if (auto found = find_in_folder(version / "bin", name)) return ProgramFound{*found};
      }
    }
  }
  if (const std::optional<fs::path> runtime = managed_node_runtime_dir()) {
    if (auto found = find_in_folder(*runtime / "bin", name)) return ProgramFound{*found};
  }
  std::string_view rest = search_path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // Relative and empty entries would make the current folder decide.
    if (folder.empty() || folder.front() != '/') continue;
    if (auto found = find_in_folder(fs::path(folder), name)) return ProgramFound{*found};
  }
  return ProgramNotFound{};
}

ProgramLookup find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  return find_program_in(name, base::home_dir(), path != nullptr ? path : "");
}

std::optional<std::string> resolve_program(std::string_view name) {
  ProgramLookup found = find_program(name);
  if (auto* f = std::get_if<ProgramFound>(&found)) return f->path;
  return std::nullopt;
}

}  // namespace qm::services
