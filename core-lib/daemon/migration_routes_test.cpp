#include "core-lib/daemon/migration_routes.h"

#include <gtest/gtest.h>

#include "core-lib/codec/json_writer.h"
#include "core-lib/services/migrations/testing_vault.h"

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
  EXPECT_EQ(json::to_text(refused), R"({"error":"not a folder: )" + file.string() + ", " + (dir_ / "gone").string() +
                                        R"(","ok":false})");
  EXPECT_EQ(loaded().media_folders, (std::vector<std::string>{"/before"}));

  EXPECT_EQ(json::to_text(handle_media_folders_post({{folder.string()}})), R"({"ok":true})");
  EXPECT_EQ(loaded().media_folders, (std::vector<std::string>{folder.string()}));
  EXPECT_EQ(json::to_text(handle_media_folders_post({{}})), R"({"ok":true})");
  EXPECT_EQ(loaded().media_folders, (std::vector<std::string>{}));
}

}  // namespace
}  // namespace qm::daemon
