// A vault as the tool server finds it in tests: the configuration saved in
// the vault's own settings folder, the caches in the test's folder, and the
// `ToolServer` pointed at both.
#pragma once

#include <filesystem>

#include "codec/codec.h"
#include "core-lib/mcp/tool_table.h"
#include "core-lib/services/migrations/testing_vault.h"
#include "base/testing/http_test_server.h"
#include "core/models/daemon_status.h"

namespace qm::mcp::handlers::testing {

class ToolVault : public migrations::testing::MigrationVault {
 protected:
  void SetUp() override {
    MigrationVault::SetUp();
    env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
    save_config();
    server.registry_dir = registry();
    server.config_path = config::config_file_path().value();
  }
  std::filesystem::path vault() const { return dir_ / "vault"; }
  // What this vault's daemon answers to GET /status, for a stand-in daemon
  // that the tools must find as the daemon of this vault.
  qm::testing::Reply status_reply() const {
    models::DaemonStatus status;
    status.vault_path = vault().string();
    return qm::testing::Reply::make(200, {{"Content-Type", "application/json"}}, codec::to_json_text(status));
  }

  ToolServer server;
};

}  // namespace qm::mcp::handlers::testing
