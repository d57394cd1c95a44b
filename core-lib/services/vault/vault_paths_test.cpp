#include "core-lib/services/vault/vault_paths.h"

#include <algorithm>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "core-lib/services/config/config_service.h"
#include "base/paths.h"
#include "base/testing/log_capture.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {
namespace fs = std::filesystem;
using log::Level;

models::AppConfig config_with_identity(bool with_icloud) {
  models::AppConfig c;
  models::Identity alice;
  alice.id = "alice";
  c.identities.push_back(alice);
  c.active_identity_id = "alice";
  models::CloudSource drive;
  drive.identity_id = "alice";
  drive.provider = "gdrive";
  c.cloud_sources.push_back(drive);
  if (with_icloud) {
    models::CloudSource icloud;
    icloud.identity_id = "alice";
    icloud.provider = "icloud";
    c.cloud_sources.push_back(icloud);
  }
  return c;
}

TEST(VaultPaths, IdentityFolderPrefersTheICloudSource) {
  testing::LogCapture logs;
  EXPECT_EQ(resolve_identity_folder(config_with_identity(true), "work-pc", '/'), "alice/cloud/icloud");
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(resolve_identity_folder(config_with_identity(false), "work-pc", '/'), "alice/local/work-pc");
  EXPECT_EQ(
      logs.at(Level::debug),
      std::vector<std::string>{
          "get_current_identity_folder: identity 'alice' has no iCloud source \xE2\x80\x94 using alice/local/work-pc"});
  EXPECT_EQ(resolve_identity_folder(config_with_identity(false), "pc", '\\'), "alice\\local\\pc");
}

TEST(VaultPaths, NoActiveIdentityIsLoggedAsAnError) {
  testing::LogCapture logs;
  models::AppConfig c = config_with_identity(true);
  c.active_identity_id = "bob";
  EXPECT_EQ(resolve_identity_folder(c, "pc", '/'), std::nullopt);
  EXPECT_EQ(logs.at(Level::error),
            std::vector<std::string>{
                "get_current_identity_folder: no active identity configured \xE2\x80\x94 run migration first"});
}

TEST(VaultPaths, BelongingComparesWholeComponents) {
  const std::optional<std::string> folder = "alice/local/mac";
  const fs::path base = "/R";
  struct Case {
    const char* path;
    bool under;
  };
  const Case cases[] = {
      {"/R/alice/local/mac/photos/a.md", true},
      {"/R/./alice/local/mac/a.md", true},
      {"/R/alice/local/macbook/photos/a.md", false},  // a text prefix only
      {"/R/bob/local/mac/a.md", false},
      {"/R/alice/local", false},
      {"/elsewhere/alice/x.md", true},  // outside the registry folder
      {"/Rx/bob/a.md", true},           // /Rx is not inside /R
      {"/R/alice//local/mac/a.md", true},
      {"/R/alice/local/mac", true},
      {"/R/alice/local/mac/", true},
      {"/R", false},
      {"/R/", false},
      {"R/alice/local/mac/a.md", true},             // relative: not inside /R
      {"/R/alice/local/mac/../../bob/a.md", true},  // lexical, as the components are
  };
  for (const Case& c : cases) EXPECT_EQ(path_is_under_identity_folder(c.path, base, folder), c.under) << c.path;
  // The filter judges plain texts by their text, others by their components:
  // the answers are the same whichever way base and folder are written.
  for (const char* b : {"/R", "/R/", "/./R"}) {
    for (const char* f : {"alice/local/mac", "alice/local/mac/", "alice//local/./mac"}) {
      const IdentityFolderFilter filter(b, f);
      for (const Case& c : cases) EXPECT_EQ(filter.keeps(c.path), c.under) << b << " " << f << " " << c.path;
    }
  }
  EXPECT_TRUE(path_is_under_identity_folder("/R/bob/a.md", base, std::nullopt));
  EXPECT_TRUE(path_is_under_identity_folder("/R/alice/local/mac/a.md", "/R/", folder));
}

TEST(VaultPaths, IdentityIdFromPath) {
  EXPECT_EQ(identity_id_from_path("/R/alice/cloud/x.md", "/R"), "alice");
  EXPECT_EQ(identity_id_from_path("/R", "/R"), std::nullopt);
  EXPECT_EQ(identity_id_from_path("/R/.trash/x.md", "/R"), std::nullopt);
  EXPECT_EQ(identity_id_from_path("/R/../x.md", "/R"), std::nullopt);
  EXPECT_EQ(identity_id_from_path("/S/alice/x.md", "/R"), std::nullopt);
}

TEST(VaultPaths, AssetFilesAreMarkdownNotesOnly) {
  qm::testing::TempDir dir;
  EXPECT_EQ(list_asset_files(dir / "missing"), std::vector<fs::path>{});
  dir.write("a.md", "");
  dir.write("b.MD", "");
  dir.write("c.txt", "");
  dir.write(".md", "");
  dir.write("sub/deeper/d.md", "");
  auto files = list_asset_files(dir.path());
  ASSERT_TRUE(files);
  std::ranges::sort(*files);
  EXPECT_EQ(*files, (std::vector<fs::path>{dir / "a.md", dir / "sub/deeper/d.md"}));
}

TEST(VaultPaths, NamedFoldersAreFoundUpToSixLevelsDown) {
  qm::testing::TempDir dir;
  fs::create_directories(dir / "root/a/b/c/d/e/f/media");  // 7 levels: too deep
  fs::create_directories(dir / "root/a/b/c/d/e/media");    // 6 levels
  fs::create_directories(dir / "root/_unmapped/media");
  fs::create_directories(dir / "root/media/x/media");
  fs::create_directories(dir / "root/Media");
  auto found = find_media_dirs(dir / "root");
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<fs::path>{dir / "root/a/b/c/d/e/media", dir / "root/media"}));
  EXPECT_TRUE(find_voice_dirs(dir / "missing").empty());
  EXPECT_TRUE(find_photos_dirs(dir / "root").empty());
}

// One walk for several names finds, for each, what its own walk finds and
// in its order: a name is still sought inside a folder of another name, and
// a folder reached again through a link counts once for each name.
TEST(VaultPaths, NamedFoldersFoundTogetherAreThoseFoundApart) {
  qm::testing::TempDir dir;
  for (const char* folder :
       {"root/a/voice/2025/media", "root/a/photos/x/voice", "root/a/media/photos", "root/b/c/d/e/voice",
        "root/b/c/d/e/f/photos", "root/_unmapped/voice", "root/voice/photos", "root/z/media"})
    fs::create_directories(dir / folder);
  fs::create_directory_symlink(dir / "root/a", dir / "root/z/again");  // the same folders a second way
  fs::create_directory_symlink(dir / "root", dir / "root/b/up");       // a loop
  constexpr std::string_view names[] = {"voice", "media", "photos"};
  const auto together = find_named_dirs(dir / "root", names);
  ASSERT_EQ(together.size(), 3u);
  EXPECT_EQ(together[0], find_voice_dirs(dir / "root"));
  EXPECT_EQ(together[1], find_media_dirs(dir / "root"));
  EXPECT_EQ(together[2], find_photos_dirs(dir / "root"));
  // a's (the link to it may be listed first), a/photos/x's, b/c/d/e's and
  // root's: inside a photos folder too, never inside "_unmapped".
  EXPECT_EQ(together[0].size(), 4u);
  EXPECT_TRUE(find_named_dirs(dir / "missing", names)[0].empty());
}

TEST(VaultPaths, RegistryItemKinds) {
  using O = std::optional<std::string>;
  EXPECT_EQ(registry_item_type_name("Registry/alice/voice/2024/x.md", O("video")), "voice_memo");
  EXPECT_EQ(registry_item_type_name("R\\alice\\media\\x.md", O("audio")), "voice_memo");
  EXPECT_EQ(registry_item_type_name("R/alice/media/x.md", O("video")), "video");
  EXPECT_EQ(registry_item_type_name("R/alice/media/x.md", std::nullopt), "photo");
  EXPECT_EQ(registry_item_type_name("R/alice/photos/x.md", O("Video")), "photo");
  EXPECT_EQ(registry_item_type_name("R/alice/photos/x.md", O("video")), "video");
  EXPECT_EQ(registry_item_type_name("R/voice_memos/x.md", O("audio")), "photo");
}

TEST(VaultPaths, CacheKeys) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"C:\\Users\\alice\\Vault", true, "C__Users_alice_Vault"},
      {"C:\\Users\\alice\\Vault\\", true, "C__Users_alice_Vault"},
      {"C:/Users/bob/v/", true, "C__Users_bob_v"},
      {"/home/ann/vault", false, "_home_ann_vault"},
      {"/home/ann/My Vault/", true, "_home_ann_My Vault"},
      {"\\\\", true, ""},
      {"a\\b:", false, "a\\b:"},
  };
  for (auto [text, windows, key] : cases) EXPECT_EQ(vault_cache_key(text, windows), key) << text;
  EXPECT_EQ(slash_to_underscore("/a//b "), "_a__b ");
}

TEST(VaultPaths, LegacyIndexMovesTheFilesThatArePresent) {
  qm::testing::ScopedEnv env;
  env.unset("QM_CONFIG_DIR");
  qm::testing::TempDir cache;
  cache.write("registry_index.sqlite", "db");
  cache.write("registry_index.sqlite-wal", "wal");
  const fs::path folder = cache / "vaults" / "_v";
  testing::LogCapture logs;
  migrate_legacy_registry_index(cache.path(), folder);
  EXPECT_EQ(qm::testing::TempDir::read(folder / "registry_index.sqlite"), "db");
  EXPECT_EQ(qm::testing::TempDir::read(folder / "registry_index.sqlite-wal"), "wal");
  EXPECT_FALSE(fs::exists(folder / "registry_index.sqlite-shm"));
  EXPECT_FALSE(fs::exists(cache / "registry_index.sqlite"));
  const auto moved = logs.at(Level::info);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0], "Migrated " + log::quoted((cache / "registry_index.sqlite").native()) + " -> " +
                          log::quoted((folder / "registry_index.sqlite").native()));
}

TEST(VaultPaths, LegacyIndexStaysWhenTheVaultHasOneOrTheSettingsFolderIsSet) {
  qm::testing::TempDir cache;
  qm::testing::ScopedEnv env;
  cache.write("registry_index.sqlite", "old");
  cache.write("vaults/_v/registry_index.sqlite", "new");
  env.unset("QM_CONFIG_DIR");
  migrate_legacy_registry_index(cache.path(), cache / "vaults" / "_v");
  EXPECT_EQ(qm::testing::TempDir::read(cache / "vaults/_v/registry_index.sqlite"), "new");
  EXPECT_TRUE(fs::exists(cache / "registry_index.sqlite"));

  env.set("QM_CONFIG_DIR", cache / "settings");
  migrate_legacy_registry_index(cache.path(), cache / "vaults" / "_w");
  env.unset("QM_CONFIG_DIR");
  EXPECT_FALSE(fs::exists(cache / "vaults" / "_w"));
  EXPECT_TRUE(fs::exists(cache / "registry_index.sqlite"));
}

// A private configuration home and local data folder, no inherited settings
// folder, and an empty configuration cache.
class ConfiguredVault : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("QM_CONFIG_DIR");
    env_.unset("USERPROFILE");
    env_.set("XDG_CONFIG_HOME", (tmp / "xdg"));
    env_.set("XDG_DATA_HOME", (tmp / "data"));
    config::invalidate_config_cache();
  }
  void TearDown() override {
    env_.unset("QM_CONFIG_DIR");
    config::invalidate_config_cache();
  }
  void save(const models::AppConfig& config) {
    auto saved = config::save_config_and_refresh_cache(config);
    ASSERT_TRUE(saved) << saved.error().display();
  }
  fs::path cache() const { return tmp / "data" / "Tallyfern" / "Cache"; }

  qm::testing::TempDir tmp;
  qm::testing::ScopedEnv env_;
};

TEST_F(ConfiguredVault, CurrentIdentityFolderFromTheConfiguration) {
  EXPECT_EQ(load_active_identity_id(), std::nullopt);
  models::AppConfig c = config_with_identity(false);
  save(c);
  EXPECT_EQ(get_current_identity_folder(), "alice/local/" + machine_name());
  EXPECT_EQ(load_active_identity_id(), "alice");

  c.cloud_sources = config_with_identity(true).cloud_sources;
  save(c);
  EXPECT_EQ(get_current_identity_folder(), "alice/cloud/icloud");
  EXPECT_TRUE(path_is_under_current_identity("/R/alice/cloud/icloud/photos/a.md", "/R"));
  EXPECT_FALSE(path_is_under_current_identity("/R/alice/cloud/icloud2/a.md", "/R"));
}

TEST_F(ConfiguredVault, ProcessingFoldersOfTheCurrentIdentity) {
  const fs::path registry = tmp / "Registry";
  {
    testing::LogCapture logs;
    EXPECT_TRUE(photo_dirs_for_processing(registry).empty());
    EXPECT_EQ(logs.at(Level::warn),
              std::vector<std::string>{"No current identity set, cannot determine photo directories for processing"});
  }
  save(config_with_identity(true));
  fs::create_directories(registry / "alice/cloud/icloud/photos");
  fs::create_directories(registry / "alice/cloud/icloud/voice");
  fs::create_directories(registry / "alice/local" / machine_name() / "photos");
  EXPECT_EQ(photo_dirs_for_processing(registry),
            (std::vector<fs::path>{registry / "alice/cloud/icloud/photos",
                                   registry / "alice/local" / machine_name() / "photos"}));
  EXPECT_EQ(voice_dirs_for_processing(registry), (std::vector<fs::path>{registry / "alice/cloud/icloud/voice"}));
  EXPECT_TRUE(current_identity_media_dirs(registry).empty());
  fs::create_directories(registry / "alice/cloud/icloud/media");
  EXPECT_EQ(current_identity_media_dirs(registry), (std::vector<fs::path>{registry / "alice/cloud/icloud/media"}));
}

// The legacy index moves on the first resolution of the vault in a process,
// so this is the one test that resolves a vault root.
TEST_F(ConfiguredVault, CacheFolderIsKeyedOnTheVaultAndTakesOverTheLegacyIndex) {
  tmp.write("data/Tallyfern/Cache/registry_index.sqlite", "legacy");
  tmp.write("data/Tallyfern/Cache/registry_index.sqlite-shm", "shm");
  models::AppConfig c;
  c.quillmoor_path = "/home/ann/My Vault/";
  save(c);
  const fs::path folder = cache() / "vaults" / "_home_ann_My Vault";
  EXPECT_EQ(vault_cache_dir(), folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(qm::testing::TempDir::read(folder / "registry_index.sqlite"), "legacy");
  EXPECT_EQ(qm::testing::TempDir::read(folder / "registry_index.sqlite-shm"), "shm");

  // Later calls move nothing more.
  tmp.write("data/Tallyfern/Cache/registry_index.sqlite", "again");
  fs::remove(folder / "registry_index.sqlite");
  EXPECT_EQ(agent_cwd_dir(), folder / "agent-cwd");
  EXPECT_TRUE(fs::is_directory(folder / "agent-cwd"));
  EXPECT_FALSE(fs::exists(folder / "registry_index.sqlite"));

  // A registry folder elsewhere keys the cache on that folder's parent.
  c.registry_path_override = "/E/Archive/Reg";
  save(c);
  EXPECT_EQ(vault_cache_dir(), cache() / "vaults" / "_E_Archive");
}

TEST_F(ConfiguredVault, UnresolvedVaultFallsBackToTheSettingsFolderOrTheCache) {
  testing::LogCapture logs;
  EXPECT_EQ(vault_cache_dir(), cache());
  EXPECT_TRUE(fs::is_directory(cache()));
  EXPECT_TRUE(logs.at(Level::warn).empty());

  const fs::path settings = tmp / "settings";
  env_.set("QM_CONFIG_DIR", settings);
  config::invalidate_config_cache();
  const fs::path folder = cache() / "vaults" / vault_cache_key(settings.native(), true);
  EXPECT_EQ(vault_cache_dir(), folder);
  EXPECT_EQ(vault_cache_dir(), folder);
  EXPECT_TRUE(fs::is_directory(folder));
  const std::string warning = "vault root unresolved for QM_CONFIG_DIR=" + log::quoted(settings.native()) +
                              "; keying the cache                  on the config directory rather than sharing the "
                              "primary's";
  EXPECT_EQ(logs.at(Level::warn), (std::vector<std::string>{warning, warning}));
}

}  // namespace
}  // namespace qm::base

namespace qm::base {
namespace {

TEST(VaultPaths, AnUnlistableFolderIsPassedOverAndCounted) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  qm::testing::TempDir dir;
  dir.write("ok/a.md", "");
  dir.write("locked/b.md", "");
  dir.write("z/c.md", "");
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
  FolderWalk walk;
  auto files = list_asset_files(dir.path(), walk);
  // A branch walking on another thread counts with the walk it came from,
  // the same folder once.
  FolderWalk branch = walk.branch();
  std::thread([&] { (void)list_asset_files(dir.path(), branch); }).join();
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
  ASSERT_TRUE(files);
  std::ranges::sort(*files);
  EXPECT_EQ(*files, (std::vector<fs::path>{dir / "ok/a.md", dir / "z/c.md"}));
  EXPECT_EQ(walk.skipped_folders(), 1u);
  EXPECT_EQ(branch.skipped_folders(), 1u);
}

}  // namespace
}  // namespace qm::base
