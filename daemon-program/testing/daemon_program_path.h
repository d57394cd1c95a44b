// The daemon program built beside the running test program. Both land in the
// same build folder; finding it at run time, not from a path compiled in,
// leaves the tests' objects the same in every clone of the repository, so
// the compiler cache serves them all.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qm::testing {

inline std::string daemon_exe() {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "quillmoor_daemon").string();
}

}  // namespace qm::testing
