#include "core-lib/daemon/routes/migration_routes.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/migrations/testing_vault.h"
#include "platform/files.h"

namespace qm::daemon {
namespace {
namespace fs = std::filesystem;

class MigrationRoutes : public migrations::testing::MigrationVault {
 protected:
  void save(const models::AppConfig& config) { ASSERT_TRUE(config::save_config_and_refresh_cache(config)); }
};

TEST_F(MigrationRoutes, TheStatusReadsTheLedgerAndTheLayout) {
  struct Case {
    std::string vault_path, quillmoor_path;
    std::vector<std::string> ledger;
    bool v3_needed;
  };
  const Case cases[] = {
      {"/old", "", {}, true},
      {"/old", "", {"v3_quill_moor_folder"}, false},
      {"/old", (dir_ / "vault").string(), {}, false},
      {"", (dir_ / "vault").string(), {"Photo_URL_v1", "photo_url_v2"}, false},
  };
  for (const Case& c : cases) {
    models::AppConfig config;
    config.vault_path = c.vault_path;
    config.quillmoor_path = c.quillmoor_path;
    config.completed_migrations = c.ledger;
    save(config);
    const json::Value status = handle_migrations_status();
    EXPECT_EQ(status.find("v3_needed")->as_bool(), c.v3_needed) << c.vault_path << c.quillmoor_path;
    EXPECT_FALSE(status.find("photo_url_v1_done")->as_bool());
    EXPECT_EQ(status.find("photo_url_v2_done")->as_bool(), c.ledger.size() == 2);
    EXPECT_FALSE(status.find("v5_cloud_id_done")->as_bool());
    EXPECT_EQ(status.find("completed_migrations")->as_array().size(), c.ledger.size());
    EXPECT_TRUE(status.find("ok")->as_bool());
    EXPECT_TRUE(status.find("v4_preview")->find("needs_migration")) << json::to_text(status);
  }
}

TEST_F(MigrationRoutes, MediaFoldersMustAllBeFolders) {
  models::AppConfig config;
  config.quillmoor_path = (dir_ / "vault").string();
  config.media_folders = std::vector<std::string>{"/before"};
  save(config);
  const fs::path folder = dir_ / "Pictures";
  fs::create_directories(folder);
  const fs::path file = dir_.write("notes.txt", "x");
  const json::Value refused = handle_media_folders_post({{folder.string(), file.string(), (dir_ / "gone").string()}});
  EXPECT_EQ(json::to_text(refused),
            R"({"error":"not a folder: )" + file.string() + ", " + (dir_ / "gone").string() + R"(","ok":false})");
  EXPECT_EQ(loaded().media_folders, (std::vector<std::string>{"/before"}));

  EXPECT_EQ(json::to_text(handle_media_folders_post({{folder.string()}})), R"({"ok":true})");
  EXPECT_EQ(loaded().media_folders, (std::vector<std::string>{folder.string()}));
  EXPECT_EQ(json::to_text(handle_media_folders_post({{}})), R"({"ok":true})");
  EXPECT_EQ(loaded().media_folders, (std::vector<std::string>{}));
}

class MigrationJobRoutes : public testing::ServedDaemon {};

// A media folder becomes a place the tool server may open: the whole disk,
// the home folder and anything around a folder of keys are refused, asked
// for through the person's channel; the loopback route refuses every change.
TEST_F(MigrationJobRoutes, MediaFoldersNeverOpenTheDiskTheHomeOrKeys) {
  const fs::path home = dir_.path() / "home";
  env_.set("HOME", home.string());
  for (auto f : {"Pictures", ".ssh/keys", ".aws", "Media"}) fs::create_directories(home / f);
  fs::create_symlink(home, dir_.path() / "home-link");
  config::invalidate_config_cache();
  const std::string refused[] = {
      "/",
      "/proc",
      "/proc/self/cwd",
      home.string(),
      home.string() + "/",
      (dir_.path() / "home-link").string(),
      (home / "Media/..").string(),
      dir_.path().string(),
      (home / ".ssh").string(),
      (home / ".ssh/keys").string(),
      (home / ".aws").string(),
  };
  for (const std::string& folder : refused) {
    const json::Value body = handle_media_folders_post({{folder}});
    EXPECT_FALSE(body.find("ok")->as_bool()) << folder;
    ASSERT_TRUE(body.find("error")) << folder;
    EXPECT_NE(body.find("error")->as_string().find("not a media folder: " + folder), std::string::npos)
        << json::to_text(body);
  }
  EXPECT_EQ(handle_media_folders_post({{(home / ".ssh").string()}}).find("error")->as_string(),
            "not a media folder: " + (home / ".ssh").string() + " opens " + (home / ".ssh").string() +
                ", a folder of keys and tokens the app never reads");
  const std::string chosen =
      R"({"folders":[")" + (home / "Pictures").string() + R"(",")" + (home / "Media").string() + R"("]})";
  const auto over_http = post("/media-folders", chosen);
  EXPECT_EQ(over_http.status, 403u);
  EXPECT_EQ(over_http.body,
            R"({"error":"only the person can change this, from the app or `app` on this computer","ok":false})");
  EXPECT_FALSE(config::load_config()->media_folders);
  EXPECT_EQ(json::to_text(handle_media_folders_post({{(home / "Pictures").string(), (home / "Media").string()}})),
            R"({"ok":true})");
  EXPECT_EQ(config::load_config()->media_folders,
            (std::vector<std::string>{(home / "Pictures").string(), (home / "Media").string()}));
}

// A start while the same job runs is refused; once it has ended, the job can
// be started again. The backfill writes a thousand notes, each replaced
// atomically and synced (seconds of work), so that it is still running when
// the second start arrives a few milliseconds later.
TEST_F(MigrationJobRoutes, AJobRunsOnceAtATime) {
  models::AppConfig config;
  config.quillmoor_path = vault_.string();
  models::Identity ada;
  ada.id = "ada";
  ada.demo_dataset_root = (dir_.path() / "demo").string();
  config.identities.push_back(ada);
  config.active_identity_id = "ada";
  models::CloudSource icloud;
  icloud.id = "icloud";
  icloud.identity_id = "ada";
  icloud.provider = "icloud";
  config.cloud_sources.push_back(icloud);
  ASSERT_TRUE(config::save_config_and_refresh_cache(config));
  constexpr int kNotes = 1000;
  for (int i = 0; i < kNotes; ++i) {
    testing::put_file(vault_ / "Registry/ada/cloud/icloud/photos" / fmt::format("n{}.md", i),
                      fmt::format("---\nlocal_identifier: L{}\n---\n", i));
  }
  auto first = post("/migrations/cloud-id/backfill");
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.body, R"({"message":"Cloud ID backfill started","ok":true})");
  auto second = post("/migrations/cloud-id/backfill");
  EXPECT_EQ(second.status, 409u);
  EXPECT_EQ(second.body, R"({"error":"Cloud ID backfill is already running","ok":false})");
  // Another job is not held up by this one.
  EXPECT_EQ(post("/migrations/voice-memo/title-backfill").status, 200u);

  std::vector<std::string> seen = events_until("cloud-id-backfill-progress {\"done\":true");
  const bool titles_done = std::any_of(seen.begin(), seen.end(), [](const std::string& e) {
    return e.starts_with("voice-memo-title-backfill-progress {\"done\":true");
  });
  if (!titles_done) events_until("voice-memo-title-backfill-progress {\"done\":true");
  EXPECT_NE(seen.back().find(fmt::format("\"files_updated\":{}", kNotes)), std::string::npos) << seen.back();
  EXPECT_EQ(platform::read_file(vault_ / "Registry/ada/cloud/icloud/photos/n7.md").value(),
            "---\nlocal_identifier: L7\ncloud_identifier: L7\n---\n");
  // The flag is lowered as the job's task ends, just after its last event.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  unsigned status = 0;
  while ((status = post("/migrations/cloud-id/backfill").status) == 409u && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200u);
  events_until("cloud-id-backfill-progress {\"done\":true");
}

}  // namespace
}  // namespace qm::daemon
