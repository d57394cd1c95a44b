#include "core-lib/daemon/bootstrap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core-lib/daemon/state/state_source.h"
#include "core-lib/daemon/testing/console_capture.h"
#include "core-lib/services/config/config_service.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {
namespace fs = std::filesystem;

TEST(FreshInstall, OnlyAnUntouchedConfigurationBootstraps) {
  models::AppConfig blank;
  EXPECT_TRUE(needs_fresh_install(blank, std::nullopt));
  EXPECT_FALSE(needs_fresh_install(blank, std::string("alice")));
  models::AppConfig legacy;
  legacy.vault_path = "/old";
  EXPECT_FALSE(needs_fresh_install(legacy, std::nullopt));
  models::AppConfig marked;
  marked.completed_migrations = {"x", std::string(kBootstrapMarker)};
  EXPECT_FALSE(needs_fresh_install(marked, std::nullopt));
  models::AppConfig rooted;
  rooted.quillmoor_path = "/v";
  EXPECT_FALSE(needs_fresh_install(rooted, std::nullopt));
}

TEST(FreshInstall, DisplayNameCapitalisesOnlyAnAsciiFirstLetter) {
  const std::pair<std::string, std::string> cases[] = {
      {"ada", "Ada (Personal)"},   {"user", "User (Personal)"},
      {"Zed", "Zed (Personal)"},   {"\xc3\xa9va", "\xc3\xa9va (Personal)"},
      {"1bob", "1bob (Personal)"}, {"", " (Personal)"}};
  for (const auto& [user, name] : cases) EXPECT_EQ(personal_display_name(user), name) << user;
}

// A fresh home with its own configuration folder; the console lines captured.
class Bootstrap : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home());
    env_.set("HOME", home().string());
    env_.unset("QM_CONFIG_DIR");
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    config::invalidate_config_cache();
  }
  void TearDown() override { config::invalidate_config_cache(); }
  fs::path home() const { return dir_.path() / "home"; }
  std::string printed() { return console_.text(); }
  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  testing::ConsoleCapture console_;
};

TEST_F(Bootstrap, AForeignTallyfernFolderIsLeftAloneAndTheVaultGoesBesideIt) {
  env_.set("USER", "ada");
  fs::create_directories(home() / "Tallyfern");
  { std::ofstream(home() / "Tallyfern" / "thesis.docx") << "mine"; }
  models::AppConfig config;
  config.selected_assets = {"photos"};
  models::CloudSource existing;
  existing.id = "old";
  existing.identity_id = "ada-personal";
  existing.provider = "icloud";
  config.cloud_sources.push_back(existing);
  ASSERT_TRUE(run_fresh_install_bootstrap(config));

  const fs::path used = home() / "Tallyfern 2";
  EXPECT_EQ(printed(), "  NOTE:     " + (home() / "Tallyfern").string() +
                           " already exists and is not one of our vaults \xe2\x80\x94 leaving it untouched and using " +
                           used.string() +
                           " instead\nFresh install detected \xe2\x80\x94 bootstrapping defaults:\n  folder:   " +
                           used.string() + "\n  identity: ada-personal (Ada (Personal))\nBootstrap complete.\n\n");
  EXPECT_EQ(shared_status_text(), (home() / "Tallyfern").string());
  EXPECT_TRUE(fs::is_directory(used / "Registry"));
  EXPECT_EQ(std::distance(fs::directory_iterator(home() / "Tallyfern"), fs::directory_iterator()), 1);
  // The new vault's agent sessions find the person's home folders closed.
  const std::string agent_settings = qm::testing::TempDir::read(used / ".claude/settings.json");
  EXPECT_NE(agent_settings.find("' never-read-hook\""), std::string::npos) << agent_settings;
  EXPECT_NE(agent_settings.find("\"Read(/" + (home() / ".ssh").string() + "/**)\""), std::string::npos);

  config::invalidate_config_cache();
  const models::AppConfig saved = config::load_config().value();
  EXPECT_EQ(saved.quillmoor_path, used.string());
  EXPECT_EQ(saved.active_identity_id, "ada-personal");
  ASSERT_EQ(saved.identities.size(), 1u);
  EXPECT_EQ(saved.identities[0].display_name, "Ada (Personal)");
  EXPECT_TRUE(saved.identities[0].is_default);
  EXPECT_TRUE(saved.selected_assets.empty());
  EXPECT_EQ(saved.cloud_sources.size(), 1u);  // the existing iCloud source of the identity is kept alone
  EXPECT_EQ(saved.completed_migrations, std::vector<std::string>{std::string(kBootstrapMarker)});
  EXPECT_FALSE(needs_fresh_install(saved, saved.active_identity_id));
}

TEST_F(Bootstrap, WithoutUserTheIdentityIsUsersAndItsICloudSourceIsAdded) {
  env_.unset("USER");
  models::AppConfig config;
  ASSERT_TRUE(run_fresh_install_bootstrap(config));
  EXPECT_EQ(config.active_identity_id, "user-personal");
  EXPECT_EQ(config.identities.at(0).display_name, "User (Personal)");
  ASSERT_EQ(config.cloud_sources.size(), 1u);
  const models::CloudSource& source = config.cloud_sources[0];
  EXPECT_EQ(source.id, "user-personal-icloud");
  EXPECT_EQ(source.label, "iCloud");
  EXPECT_EQ(source.content_types, (std::vector<std::string>{"photos", "voice"}));
  EXPECT_EQ(source.created_at, config.identities[0].created_at);
  EXPECT_EQ(config.quillmoor_path, (home() / "Tallyfern").string());
  EXPECT_EQ(printed().find("NOTE:"), std::string::npos);
}

}  // namespace
}  // namespace qm::daemon
