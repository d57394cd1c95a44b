#include "core/models/vault_layout.h"

#include <gtest/gtest.h>

namespace qm::models {
namespace {
namespace fs = std::filesystem;

AppConfig layout(std::string quillmoor, std::string vault) {
  AppConfig c;
  c.quillmoor_path = std::move(quillmoor);
  c.vault_path = std::move(vault);
  return c;
}

Identity identity(std::string id, bool is_default = false, bool demo = false) {
  Identity i;
  i.id = std::move(id);
  i.is_default = is_default;
  if (demo) i.demo_dataset_root = "/demo";
  return i;
}

TEST(VaultLayout, NotesAndRegistryFolders) {
  struct Case {
    AppConfig config;
    fs::path notes, registry;
    bool v3_due;
  };
  AppConfig overridden = layout("/q", "/old");
  overridden.notes_path_override = "/n";
  overridden.registry_path_override = "/r";
  AppConfig empty_overrides = layout("/q", "");
  empty_overrides.notes_path_override = "";
  empty_overrides.registry_path_override = "";
  const Case cases[] = {
      {layout("/home/a/Vault", ""), "/home/a/Vault/Notes", "/home/a/Vault/Registry", false},
      {layout("", ""), "Notes", "Registry", false},
      {layout("/q", "/old"), "/q/Notes", "/q/Registry", false},
      {layout("", "/old"), "/old", "/old/life-assets", true},
      {overridden, "/n", "/r", false},
      {empty_overrides, "/q/Notes", "/q/Registry", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notes_dir(c.config), c.notes);
    EXPECT_EQ(registry_dir(c.config), c.registry);
    EXPECT_EQ(needs_v3_folder_migration(c.config), c.v3_due);
  }
  AppConfig done = layout("", "/old");
  done.completed_migrations = {"v3_quill_moor_folder"};
  EXPECT_FALSE(needs_v3_folder_migration(done));
}

TEST(VaultLayout, IdentityMigrationIsDueOnlyForAccountsWithoutIdentities) {
  AppConfig c;
  EXPECT_FALSE(needs_v4_identity_migration(c));
  c.known_accounts.emplace_back();
  EXPECT_TRUE(needs_v4_identity_migration(c));
  c.completed_migrations = {"v4_identity_source_model"};
  EXPECT_FALSE(needs_v4_identity_migration(c));
  c.completed_migrations.clear();
  c.identities.push_back(identity("alice"));
  EXPECT_FALSE(needs_v4_identity_migration(c));
}

TEST(VaultLayout, ActiveIdentity) {
  AppConfig c;
  c.identities = {identity("alice"), identity("bob"), identity("bob")};
  EXPECT_EQ(active_identity(c), nullptr);
  c.active_identity_id = "bob";
  EXPECT_EQ(active_identity(c), &c.identities[1]);
  c.active_identity_id = "Bob";
  EXPECT_EQ(active_identity(c), nullptr);
}

TEST(VaultLayout, PrimaryIdentitySkipsDemoIdentities) {
  AppConfig c;
  EXPECT_EQ(primary_identity(c), nullptr);
  c.identities = {identity("first", true, true), identity("second"), identity("third")};
  EXPECT_EQ(primary_identity(c)->id, "second");
  c.identities = {identity("first", false, true), identity("second")};
  EXPECT_EQ(primary_identity(c)->id, "second");
  c.identities = {identity("first"), identity("second", true)};
  EXPECT_EQ(primary_identity(c)->id, "second");
  c.identities = {identity("first", false, true), identity("second", true, true)};
  EXPECT_EQ(primary_identity(c), nullptr);
}

TEST(VaultLayout, SourceFolders) {
  CloudSource icloud;
  icloud.identity_id = "alice";
  icloud.provider = "icloud";
  icloud.id = "one";
  CloudSource other = icloud;
  other.id = "two";
  EXPECT_EQ(cloud_source_dir(icloud), fs::path("alice/cloud/icloud"));
  EXPECT_EQ(cloud_source_dir(other), cloud_source_dir(icloud));
  DeviceSource drive;
  drive.identity_id = "alice";
  drive.device_name = "Black Drive";
  Partition part;
  part.name = "Photos";
  EXPECT_EQ(device_source_dir(drive, part), fs::path("alice/devices/Black Drive/Photos"));
}

TEST(VaultLayout, PermissionModeForRounds) {
  AppConfig c;
  EXPECT_EQ(dreamer_permission_mode_or_auto(c), "auto");
  c.dreamer_permission_mode = " \t\u3000";
  EXPECT_EQ(dreamer_permission_mode_or_auto(c), "auto");
  c.dreamer_permission_mode = " plan ";
  EXPECT_EQ(dreamer_permission_mode_or_auto(c), " plan ");
}

TEST(VaultLayout, FeaturesByEdition) {
  AppConfig c;
  AppFeatures tallyfern;
  tallyfern.transcribe_audio = tallyfern.claude_code = true;
  EXPECT_EQ(effective_features(c), tallyfern);
  EXPECT_EQ(features_for_edition(c, "hearthly"), tallyfern);
  AppFeatures fennick = tallyfern;
  fennick.capture_photos = true;
  EXPECT_EQ(features_for_edition(c, "fennickai"), fennick);

  // The legacy rule reads the selected asset kinds, whole words only.
  c.selected_assets = {"photos", "Voicememos", "breadcrumbs"};
  c.time_rollups_enabled = true;
  AppFeatures legacy;
  legacy.capture_photos = legacy.capture_videos = legacy.caption_photos = true;
  legacy.capture_breadcrumbs = legacy.generate_rollups = legacy.time_reporting = legacy.claude_code = true;
  EXPECT_EQ(features_for_edition(c, "tonewell"), legacy);

  c.selected_assets = {"photos"};
  c.time_rollups_enabled = false;
  AppFeatures masked;
  masked.claude_code = true;
  EXPECT_EQ(features_for_edition(c, "dezozodirud"), masked);

  AppFeatures all_on{true, true, true, true, true, true, true, true, true, true};
  c.features = all_on;
  EXPECT_EQ(effective_features(c), all_on);
  AppFeatures kept;
  kept.capture_voice_memos = kept.capture_breadcrumbs = kept.transcribe_audio = kept.claude_code = true;
  EXPECT_EQ(features_for_edition(c, "dezozodirud"), kept);
}

}  // namespace
}  // namespace qm::models
