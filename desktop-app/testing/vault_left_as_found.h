// Test support: the open vault and its cache folder left as a test found
// them. Every test of a program meets one vault (the program's home
// is its own, not each test's), so what a command makes there (an agent
// folder, a port file, a draft) would steer the next test's replies.
//
//   class MyTest : public ::testing::Test { fakes::VaultLeftAsFound left_; ... };
//
// What was made below either folder while it lived is removed when it goes;
// what was there before stays as it is.
#pragma once

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <system_error>
#include <vector>

#include "desktop-app/daemon_link/daemon_calls.h"

namespace qm::desktop::fakes {

class VaultLeftAsFound {
 public:
  VaultLeftAsFound() {
    for (const auto& folder : folders()) add_entries(folder, found_);
  }
  ~VaultLeftAsFound() {
    std::set<std::filesystem::path> now;
    for (const auto& folder : folders()) add_entries(folder, now);
    std::vector<std::filesystem::path> made;
    std::set_difference(now.begin(), now.end(), found_.begin(), found_.end(), std::back_inserter(made));
    // Outermost first: a folder made goes whole, and what it held with it.
    for (const auto& path : made) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
  VaultLeftAsFound(const VaultLeftAsFound&) = delete;
  VaultLeftAsFound& operator=(const VaultLeftAsFound&) = delete;

 private:
  static std::vector<std::filesystem::path> folders() {
    const auto root = vault_root_dir();
    return {root, desktop_vault_cache_dir(root)};
  }
  static void add_entries(const std::filesystem::path& folder, std::set<std::filesystem::path>& into) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) into.insert(folder);
      return;
    }
    into.insert(folder);
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      into.insert(it->path());
  }
  std::set<std::filesystem::path> found_;
};

}  // namespace qm::desktop::fakes
