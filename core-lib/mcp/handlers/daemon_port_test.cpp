#include "core-lib/mcp/handlers/daemon_requests.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/services/migrations/testing_vault.h"
#include "base/testing/http_test_server.h"
#include "base/testing/log_capture.h"
#include "core/models/daemon_status.h"

namespace qm::mcp::handlers {
namespace {

using qm::testing::HttpTestServer;
using qm::testing::Reply;
using qm::testing::TestRequest;

// A listener that answers GET /status as a daemon of `vault` would, or with
// the status code given.
HttpTestServer status_server(std::optional<std::string> vault, int code = 200) {
  return HttpTestServer([vault, code](const TestRequest& r) {
    if (r.target != "/status") return Reply::make(404, {}, "");
    models::DaemonStatus status;
    status.vault_path = vault;
    return Reply::make(code, {{"Content-Type", "application/json"}}, codec::to_json_text(status));
  });
}

class DaemonLocator : public migrations::testing::MigrationVault {
 protected:
  void SetUp() override {
    MigrationVault::SetUp();
    env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
    save_config();
  }
  std::string vault() const { return (dir_ / "vault").string(); }
};

// The default port may hold another vault's daemon on a shared machine, so
// these cases name their daemon through the port file alone.
TEST_F(DaemonLocator, AcceptsOnlyADaemonThatNamesThisVault) {
  struct Case {
    std::optional<std::string> served;
    int code;
    bool found;
    bool warned;
  };
  const Case cases[] = {
      {vault(), 200, true, false},
      {vault() + "//", 200, true, false},  // trailing separators are not a difference
      {"/somebody/else", 200, false, true},
      {vault(), 500, false, false},
  };
  for (const Case& c : cases) {
    qm::testing::LogCapture log;
    HttpTestServer server = status_server(c.served, c.code);
    ASSERT_TRUE(daemon::write_daemon_port_file(server.port()));
    auto port = locate_vault_daemon();
    SCOPED_TRACE(c.served.value_or("none"));
    if (c.found) {
      EXPECT_EQ(port, server.port());
    } else {
      ASSERT_FALSE(port);
      EXPECT_EQ(port.error().message(), daemon_error_text());
    }
    const std::string warning = fmt::format("Daemon on port {} serves Some(\"/somebody/else\")", server.port());
    bool warned = false;
    for (const std::string& line : log.texts()) warned = warned || line.find(warning) != std::string::npos;
    EXPECT_EQ(warned, c.warned);
  }
}

TEST_F(DaemonLocator, AProcessWithoutAVaultUsesNoDaemon) {
  HttpTestServer server = status_server(vault());
  save_config([](models::AppConfig& config) { config.quillmoor_path.clear(); });
  ASSERT_TRUE(daemon::write_daemon_port_file(server.port()));
  EXPECT_FALSE(locate_vault_daemon());
  EXPECT_TRUE(daemon_error_text().starts_with("No Tallyfern daemon answered for this vault within 5 seconds."));
}

}  // namespace
}  // namespace qm::mcp::handlers
