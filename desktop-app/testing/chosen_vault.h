// Test support: a vault folder in a private temporary folder, chosen as the
// open vault (as "--vault <folder>" chooses it) for the life of the object;
// none is chosen again afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop::fakes {

class ChosenVault {
 public:
  explicit ChosenVault(const std::string& spelled_suffix = "") {
    std::filesystem::create_directories(root_ / ".tallyfern");
    const std::string folder = root_.string() + spelled_suffix;
    const char* argv[] = {"fennick_windows", "--vault", folder.c_str()};
    choose_vault_from_args(3, argv);
  }
  ~ChosenVault() {
    const char* none[] = {"fennick_windows"};
    choose_vault_from_args(1, none);
  }
  ChosenVault(const ChosenVault&) = delete;
  ChosenVault& operator=(const ChosenVault&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const qm::testing::TempDir& tmp() const { return tmp_; }

 private:
  qm::testing::TempDir tmp_;
  std::filesystem::path root_ = tmp_.path() / "Vault";
};

}  // namespace qm::desktop::fakes
