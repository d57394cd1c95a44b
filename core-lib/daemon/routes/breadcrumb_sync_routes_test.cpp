#include "core-lib/daemon/routes/breadcrumb_sync_routes.h"

#include <gtest/gtest.h>

#include "core-lib/runtime/testing/run_task.h"
#include "core-lib/services/testing/identity_vault.h"
#include "base/testing/log_capture.h"

namespace qm::daemon {
namespace {

models::BreadcrumbSource source(std::string id, std::string identity, bool enabled) {
  return {.id = id,
          .identity_id = std::move(identity),
          .account_id = {},
          .enabled = enabled,
          .source_type = models::breadcrumb::GitLogFile{},
          .label = "label " + id,
          .last_imported_at = {}};
}

// Records what it was asked to import; the source "bad" fails.
struct Recorder {
  std::vector<std::string> imported;
  workers::BreadcrumbRun run(models::AppConfig config) {
    workers::BreadcrumbRun r;
    r.import = [this](const models::BreadcrumbSource& s, const services::BreadcrumbFolders&) -> Result<std::uint64_t> {
      imported.push_back(s.id);
      if (s.id == "bad") return fail("no such file");
      return std::uint64_t{1};
    };
    r.load = [config] { return Result<models::AppConfig>(config); };
    return r;
  }
};

class BreadcrumbSync : public testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
  }
  runtime::Runtime rt_{2};
};

TEST_F(BreadcrumbSync, AllSourcesTakesTheEnabledOnesOfTheActiveIdentityAndGoesOnPastAFailure) {
  models::AppConfig config;
  config.active_identity_id = "alice";
  config.breadcrumb_sources = {source("a", "alice", true), source("bad", "alice", true), source("off", "alice", false),
                               source("bob", "bob", true), source("c", "alice", true)};
  Recorder r;
  testing::LogCapture log;
  testing::run(rt_, breadcrumb_sync_job(std::nullopt, r.run(config)));
  EXPECT_EQ(r.imported, (std::vector<std::string>{"a", "bad", "c"}));
  EXPECT_EQ(log.at(log::Level::error),
            std::vector<std::string>{"breadcrumb_processor: source 'label bad' (bad) failed: no such file"});

  // Without an active identity only the sources of no identity are taken.
  config.active_identity_id.reset();
  config.breadcrumb_sources.push_back(source("loose", "", true));
  r.imported.clear();
  testing::run(rt_, breadcrumb_sync_job(std::nullopt, r.run(config)));
  EXPECT_EQ(r.imported, std::vector<std::string>{"loose"});
}

TEST_F(BreadcrumbSync, ANamedSourceIsImportedEvenWhenDisabledAndAnUnknownOrUnreadableOneIsLogged) {
  models::AppConfig config;
  config.breadcrumb_sources = {source("off", "alice", false)};
  Recorder r;
  testing::LogCapture log;
  testing::run(rt_, breadcrumb_sync_job("off", r.run(config)));
  testing::run(rt_, breadcrumb_sync_job("nope", r.run(config)));
  workers::BreadcrumbRun broken = r.run(config);
  broken.load = [] { return Result<models::AppConfig>(fail("bad json")); };
  testing::run(rt_, breadcrumb_sync_job(std::nullopt, broken));
  EXPECT_EQ(r.imported, std::vector<std::string>{"off"});
  EXPECT_EQ(log.at(log::Level::error),
            (std::vector<std::string>{"Manual breadcrumb sync for nope failed: Source nope not found",
                                      "Manual breadcrumb sync-all failed: bad json"}));
}

}  // namespace
}  // namespace qm::daemon
