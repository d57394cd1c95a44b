// A shell's pathname expansion, as the shell would make it before it runs a
// command: the files an absolute pattern ("/home/ada/.s*/id*") names on this
// computer, with a bound on the work so a hostile command cannot stall the
// hook.
//
//   GlobPaths globs;
//   auto paths = globs.expand("/home/ada/.s*/id*");   // {"/home/ada/.ssh/id_ed25519", ...}
//   if (!paths) refuse();                              // more than the bound: not read
//
// Hidden names are matched only by a component that begins with "."; a
// pattern that matches nothing names nothing (the shell would pass it on as
// written). Folder listings are read once per object.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm::services::home_guard {

class GlobPaths {
 public:
  // At most `entries` folder entries read and `matches` names compared in
  // all, and `results` paths for one pattern.
  explicit GlobPaths(std::size_t entries = 100000, std::size_t matches = 2000000, std::size_t results = 256);

  // The paths `pattern` names: the pattern itself when it holds no glob
  // character, else the matching paths. Nothing when the bound is passed.
  std::optional<std::vector<std::string>> expand(std::string_view pattern);

 private:
  const std::vector<std::string>* names_in(const std::string& folder);

  std::unordered_map<std::string, std::vector<std::string>> listings_;
  std::size_t entries_left_;
  std::size_t matches_left_;
  std::size_t results_;
};

}  // namespace qm::services::home_guard
