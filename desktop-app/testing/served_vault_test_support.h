// Test support: the real daemon's HTTP server over a vault of its own (the
// daemon's ServedDaemon), with the desktop pointed at that vault and its
// port file written where the desktop looks, both put back at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/paths.h"
#include "desktop-app/daemon_link/daemon_calls.h"

namespace qm::desktop {

class ServedVault : public qm::testing::ServedDaemon {
 protected:
  ServedVault() {
    const std::string vault = vault_.string();
    const char* argv[] = {"fennick_windows", "--vault", vault.c_str()};
    choose_vault_from_args(3, argv);
    std::filesystem::create_directories(vault_ / "Registry");
    port_file_ = base::app_cache_dir() / "vaults" / base::vault_cache_key(vault, false) / "daemon.port";
    std::filesystem::create_directories(port_file_.parent_path());
    std::ofstream(port_file_) << port_;
  }
  ~ServedVault() override {
    std::error_code ec;
    std::filesystem::remove(port_file_, ec);
    choose_vault_from_args(0, nullptr);
  }
  std::filesystem::path port_file_;
};

}  // namespace qm::desktop
