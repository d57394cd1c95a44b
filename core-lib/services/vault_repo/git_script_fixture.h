// For tests: a shell script run with git in a folder, git kept from the
// person's and the system's settings and given a committer.
#pragma once

#include <fmt/core.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qm::vault_repo::testing {

inline std::string shell_quoted(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// True when `script` ran in `dir` and ended with status 0.
inline bool git_script(const std::filesystem::path& dir, const std::string& script) {
  const std::string command = fmt::format(
      "cd {} && export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=a "
      "GIT_AUTHOR_EMAIL=a@b.invalid GIT_COMMITTER_NAME=a GIT_COMMITTER_EMAIL=a@b.invalid && ({}) >/dev/null 2>&1",
      shell_quoted(dir), script);
  return std::system(command.c_str()) == 0;
}

}  // namespace qm::vault_repo::testing
