#include "core-lib/daemon/routes/round_permission_routes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
namespace rp = services::round_permissions;

class RoundPermissionRoutes : public ::testing::Test {
 protected:
  RoundPermissionRoutes() {
    env_.set("QM_CONFIG_DIR", (dir_.path() / "vault/.tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    fs::create_directories(dir_.path() / "vault/.tallyfern");
    config::invalidate_config_cache();
  }
  ~RoundPermissionRoutes() override { config::invalidate_config_cache(); }

  void use_vault(const std::string& root) {
    auto config = *config::load_config();
    config.quillmoor_path = root;
    ASSERT_TRUE(config::save_config_and_refresh_cache(config));
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  fs::path vault_ = dir_.path() / "vault";
};

TEST_F(RoundPermissionRoutes, WithoutAVaultBothAnswerNoVault) {
  use_vault("");
  EXPECT_EQ(handle_round_permissions().body, R"({"error":"no vault","ok":false})");
  EXPECT_EQ(handle_round_permissions_remove({"round-permission-a"}).body, R"({"error":"no vault","ok":false})");
}

TEST_F(RoundPermissionRoutes, RemovalTrimsTheCardAndReportsWhatItFound) {
  use_vault(vault_.string());
  rp::Ledger ledger;
  ledger.allowed = {rp::Entry{"round-permission-a", {"Bash(make)"}, "make", "Bash", "t", {}, {}, {}, {}}};
  ASSERT_TRUE(rp::save_round_permission_ledger(vault_, ledger));
  std::ofstream(dir_.write("vault/.claude/settings.local.json", "")) << R"j({"permissions":{"allow":["Bash(make)"]}})j";

  EXPECT_EQ(handle_round_permissions_remove({"  round-permission-a \n"}).body, R"({"ok":true,"removed":true})");
  EXPECT_EQ(handle_round_permissions_remove({"round-permission-a"}).body, R"({"ok":true,"removed":false})");
  EXPECT_EQ(qm::testing::TempDir::read(vault_ / ".claude/settings.local.json"), "{}\n");
  EXPECT_EQ(handle_round_permissions().body, R"({"allowed":[],"never":[],"ok":true,"settings_file":")" +
                                                 (vault_ / ".claude/settings.local.json").string() + "\"}");

  std::ofstream(vault_ / ".tallyfern/round-permissions.json") << "[1]";
  const std::string body = handle_round_permissions().body;
  EXPECT_TRUE(body.starts_with(R"({"error":")" + (vault_ / ".tallyfern/round-permissions.json").string() +
                               " is not readable: "))
      << body;
  EXPECT_TRUE(body.ends_with(R"(","ok":false})")) << body;
}

}  // namespace
}  // namespace qm::daemon
