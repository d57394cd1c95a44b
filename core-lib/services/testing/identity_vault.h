// Test support: a private configuration home and data folder, and a vault
// whose configuration names the active identity "alice" (no cloud source, so
// her folder in the registry is alice/local/<machine name>). The environment
// and the configuration cache are put back when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "core-lib/services/config/config_service.h"
#include "base/paths.h"
#include "core/models/config_record.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::testing {

class IdentityVault : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("QM_CONFIG_DIR");
    env_.set("XDG_CONFIG_HOME", (dir_ / "xdg").string());
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    config::invalidate_config_cache();
  }
  void TearDown() override { config::invalidate_config_cache(); }

  // Saves the configuration of the vault, with or without the active identity.
  void configure(bool with_identity = true) {
    models::AppConfig config;
    config.quillmoor_path = vault().string();
    if (with_identity) {
      config.identities.push_back({.id = "alice",
                                   .display_name = "Alice",
                                   .created_at = "2024-01-01T00:00:00Z",
                                   .is_default = true,
                                   .demo_dataset_root = std::nullopt});
      config.active_identity_id = "alice";
    }
    auto saved = config::save_config_and_refresh_cache(config);
    ASSERT_TRUE(saved) << saved.error().display();
  }

  std::filesystem::path vault() const { return dir_ / "vault"; }
  std::filesystem::path registry() const { return vault() / "Registry"; }
  std::filesystem::path notes() const { return vault() / "Notes"; }
  // The identity's breadcrumb notes of one importer kind.
  std::filesystem::path day_notes(std::string_view kind) const {
    return registry() / "alice" / "local" / base::machine_name() / "breadcrumbs" / kind;
  }

  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace qm::testing
