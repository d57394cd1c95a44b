#include "core-lib/daemon/breadcrumb_sync_routes.h"

#include <gtest/gtest.h>

#include "core-lib/utils/testing/log_capture.h"

namespace qm::daemon {
namespace {

models::BreadcrumbSource source(std::string id, std::string identity, bool enabled) {
  return {.id = id, .identity_id = std::move(identity), .account_id = {}, .enabled = enabled,
          .source_type = models::breadcrumb::GitLogFile{}, .label = "label " + id, .last_imported_at = {}};
}

// Records what it was asked to import; the source "bad" fails.
struct Recorder {
  std::vector<std::string> imported;
  SourceImport import() {
    return [this](const models::BreadcrumbSource& s, const services::BreadcrumbFolders&) -> Result<std::uint64_t> {
      imported.push_back(s.id + (s.enabled ? "" : " (disabled)"));
      if (s.id == "bad") return fail("no such file");
      return std::uint64_t{1};
    };
  }
};

TEST(BreadcrumbSync, AllSourcesTakesTheEnabledOnesOfTheActiveIdentityAndGoesOnPastAFailure) {
  models::AppConfig config;
  config.active_identity_id = "alice";
  config.breadcrumb_sources = {source("a", "alice", true), source("bad", "alice", true), source("off", "alice", false),
                               source("bob", "bob", true), source("c", "alice", true)};
  Recorder r;
  testing::LogCapture log;
  breadcrumb_sync_job(std::nullopt, [&] { return Result<models::AppConfig>(config); }, r.import());
  EXPECT_EQ(r.imported, (std::vector<std::string>{"a", "bad", "c"}));
  EXPECT_EQ(log.at(log::Level::error),
            std::vector<std::string>{"breadcrumb_processor: source 'label bad' (bad) failed: no such file"});

  // Without an active identity only the sources of no identity are taken.
  config.active_identity_id.reset();
  config.breadcrumb_sources.push_back(source("loose", "", true));
  r.imported.clear();
  breadcrumb_sync_job(std::nullopt, [&] { return Result<models::AppConfig>(config); }, r.import());
  EXPECT_EQ(r.imported, std::vector<std::string>{"loose"});
}

TEST(BreadcrumbSync, ANamedSourceIsImportedEvenWhenDisabledAndAnUnknownOrUnreadableOneIsLogged) {
  models::AppConfig config;
  config.breadcrumb_sources = {source("off", "alice", false)};
  Recorder r;
  testing::LogCapture log;
  breadcrumb_sync_job("off", [&] { return Result<models::AppConfig>(config); }, r.import());
  breadcrumb_sync_job("nope", [&] { return Result<models::AppConfig>(config); }, r.import());
  breadcrumb_sync_job(std::nullopt, [] { return Result<models::AppConfig>(fail("bad json")); }, r.import());
  EXPECT_EQ(r.imported, std::vector<std::string>{"off"});
  EXPECT_EQ(log.at(log::Level::error),
            (std::vector<std::string>{"Manual breadcrumb sync for nope failed: Source nope not found",
                                      "Manual breadcrumb sync-all failed: bad json"}));
}

}  // namespace
}  // namespace qm::daemon
