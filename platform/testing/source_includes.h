// Test support: the repository's C++ files, and which of them include a
// given header, for tests that hold a third-party library or a module behind
// its one wrapper, or a kind of call inside one layer.
//
//   EXPECT_EQ(qm::testing::files_including("<sqlite3.h>"),
//             std::vector<std::string>{"base/sqlite_db.cpp"});
//
// `header` is written as in the include line, with its <> or "" marks. Paths
// are relative to the repository's root, in byte order; build folders
// ("build*"), .git and node_modules are skipped.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/build_paths.h"

namespace qm::testing {

// Every .h and .cpp file of the repository, relative to its root, in byte
// order; build folders, .git, node_modules and the folders `skip_folder`
// names are skipped.
inline std::vector<std::filesystem::path> source_files(const std::function<bool(std::string_view)>& skip_folder = {}) {
  namespace fs = std::filesystem;
  const fs::path root = build_paths::source_root();
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_directory(ec)) {
      if (name.starts_with("build") || name == ".git" || name == "node_modules" || (skip_folder && skip_folder(name))) {
        it.disable_recursion_pending();
      }
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext == ".h" || ext == ".cpp") found.push_back(it->path().lexically_relative(root));
  }
  std::sort(found.begin(), found.end());
  return found;
}

inline std::vector<std::string> files_including(std::string_view header) {
  std::vector<std::string> found;
  for (const std::filesystem::path& file : source_files()) {
    std::ifstream in(std::filesystem::path(build_paths::source_root()) / file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      std::string_view rest(line);
      rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
      if (!rest.starts_with("#include")) continue;
      rest.remove_prefix(8);
      rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
      if (rest.starts_with(header)) {
        found.push_back(file.string());
        break;
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace qm::testing
