// Test support: a vault folder in a private temporary folder, chosen as the
// open vault (as "--vault <folder>" chooses it) for the life of the object;
// none is chosen again afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop::fakes {

// Gives `root` what a ready vault has (its settings file, Registry and
// Notes), for a test that starts or restarts the daemon on it: only a ready
// vault gets one. A settings file already there is kept.
inline void make_ready_vault(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / ".tallyfern");
  std::filesystem::create_directories(root / "Registry");
  std::filesystem::create_directories(root / "Notes");
  if (!std::filesystem::exists(root / ".tallyfern" / "config.json"))
    std::ofstream(root / ".tallyfern" / "config.json") << "{}";
}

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
