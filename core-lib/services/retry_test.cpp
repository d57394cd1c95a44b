#include "core-lib/services/retry.h"

#include <cstdlib>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/test_support.h"
#include "base/paths.h"
#include "core-lib/services/vault/vault_paths.h"
#include "platform/testing/scoped_env.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;

TEST(Retry, KindWords) {
  const std::pair<const char*, RetryKind> cases[] = {
      {"audio", RetryKind::audio},    {"AUDIO", RetryKind::audio},  {"Audio", RetryKind::audio},
      {"visual", RetryKind::visual},  {"ALL", RetryKind::all},      {"", RetryKind::all},
      {" audio", RetryKind::unknown}, {"both", RetryKind::unknown}, {"aud\xC3\x8Do", RetryKind::unknown},
  };
  for (auto [word, kind] : cases) EXPECT_EQ(parse_retry_kind(word), kind) << word;
}

// An index of failed assets and a configuration home of its own.
class FailedAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("QM_CONFIG_DIR");
    env_.unset("USERPROFILE");
    env_.set("XDG_CONFIG_HOME", (db.dir / "xdg"));
    config::invalidate_config_cache();
    add(in_registry(mine + "/voice/a.md"), "voice_memo", 100, "failed", "");
    add(in_registry(mine + "/media/v.md"), "video", 300, "failed", "failed");
    add(in_registry(mine + "/photos/p.md"), "photo", 200, "", "failed");
    add(in_registry(mine + "x/voice/near.md"), "voice_memo", 400, "failed", "");  // another machine's folder
    add(in_registry("bob/local/pc/voice/b.md"), "voice_memo", 500, "failed", "");
    add("/elsewhere/x.md", "video", 50, "failed", "");
    add(in_registry(mine + "/voice/done.md"), "voice_memo", 600, "done", "");
    add(in_registry(mine + "/photos/doc.md"), "document", 700, "failed", "failed");
  }
  void TearDown() override { config::invalidate_config_cache(); }

  void add(const std::string& path, const std::string& type, int captured_at, const std::string& audio,
           const std::string& visual) {
    db.exec(
        fmt::format("INSERT INTO registry_items (file_path, item_type, captured_at, audio_status, visual_status) "
                    "VALUES ('{}', '{}', {}, NULLIF('{}', ''), NULLIF('{}', ''))",
                    path, type, captured_at, audio, visual));
  }
  void use_active_identity() {
    models::AppConfig c;
    c.quillmoor_path = db.dir.path().string();
    models::Identity alice;
    alice.id = "alice";
    c.identities.push_back(alice);
    c.active_identity_id = "alice";
    ASSERT_TRUE(config::save_config_and_refresh_cache(c));
    ASSERT_EQ(base::get_current_identity_folder(), mine);
  }
  std::string in_registry(const std::string& rel) { return db.registry.string() + "/" + rel; }

  index::testing::TempIndex db;
  qm::testing::ScopedEnv env_;
  // The active identity's folder on this machine.
  const std::string mine = "alice/local/" + base::machine_name();
};

TEST_F(FailedAssets, WithoutAnActiveIdentityEveryFailedAssetIsListedNewestFirst) {
  auto audio = failed_asset_paths(*db.index, "audio");
  ASSERT_TRUE(audio) << audio.error().display();
  EXPECT_EQ(*audio, (std::vector<std::string>{in_registry("bob/local/pc/voice/b.md"),
                                              in_registry(mine + "x/voice/near.md"), in_registry(mine + "/media/v.md"),
                                              in_registry(mine + "/voice/a.md"), "/elsewhere/x.md"}));
  auto visual = failed_asset_paths(*db.index, "visual");
  ASSERT_TRUE(visual);
  EXPECT_EQ(*visual, (std::vector<std::string>{in_registry(mine + "/media/v.md"), in_registry(mine + "/photos/p.md")}));
  EXPECT_EQ(failed_asset_paths(*db.index, "Audio"), std::vector<std::string>{});
  EXPECT_EQ(count_failed_assets(*db.index, "audio"), 5u);
}

TEST_F(FailedAssets, OnlyTheCurrentIdentitysAssetsAndThoseOutsideTheRegistry) {
  use_active_identity();
  auto audio = failed_asset_paths(*db.index, "audio");
  ASSERT_TRUE(audio) << audio.error().display();
  EXPECT_EQ(*audio, (std::vector<std::string>{in_registry(mine + "/media/v.md"), in_registry(mine + "/voice/a.md"),
                                              "/elsewhere/x.md"}));
  EXPECT_EQ(count_failed_assets(*db.index, "audio"), 3u);

  // All: both lists, in path order, the video that failed both ways once.
  auto all = retry_candidates(*db.index, RetryKind::all);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<std::string>{"/elsewhere/x.md", in_registry(mine + "/media/v.md"),
                                            in_registry(mine + "/photos/p.md"), in_registry(mine + "/voice/a.md")}));
  EXPECT_EQ(retry_candidates(*db.index, RetryKind::visual),
            (std::vector<std::string>{in_registry(mine + "/media/v.md"), in_registry(mine + "/photos/p.md")}));
}

// The count is SQLite's, the folder a plain prefix of bytes: "_" and "%"
// in the folder's names are letters, not wildcards, and a folder name that
// merely begins like the identity's is another folder. It equals the length
// of the list judged path by path, paths not written plainly among them.
TEST_F(FailedAssets, TheCountInSqlIsTheListsLengthWhateverTheFolderNames) {
  db.exec("DELETE FROM registry_items");
  models::AppConfig c;
  c.quillmoor_path = db.dir.path().string();
  models::Identity odd;
  odd.id = "a_b%";
  c.identities.push_back(odd);
  c.active_identity_id = "a_b%";
  ASSERT_TRUE(config::save_config_and_refresh_cache(c));
  const std::string own = "a_b%/local/" + base::machine_name();
  const std::string rows[] = {
      in_registry(own + "/voice/kept.md"),
      in_registry(own),
      in_registry(own + "_x/voice/near.md"),  // another machine's folder
      in_registry(own + "0/voice/past.md"),
      in_registry("aXbY/local/" + base::machine_name() + "/voice/like.md"),
      in_registry("a_b%/local/other/voice/b.md"),
      in_registry("\xC3\xA9t\xC3\xA9/x.md"),
      db.registry.string(),
      db.registry.string() + "_2/outside.md",
      db.registry.string() + "0/outside.md",
      "/elsewhere/x.md",
      // Not written plainly, yet judged alike by their text and components.
      in_registry(own) + "/",
      db.registry.string() + "/",
      "./relative/x.md",
      "",
  };
  for (const std::string& path : rows) add(path, "voice_memo", 1, "failed", "");
  const auto listed = [&] { return failed_asset_paths(*db.index, "audio")->size(); };
  EXPECT_EQ(listed(), 8u);
  EXPECT_EQ(count_failed_assets(*db.index, "audio"), listed());
  // Written with an empty name or a "." one: judged by their components.
  add(db.registry.string() + "//" + own + "/voice/doubled.md", "voice_memo", 1, "failed", "");
  add(db.registry.string() + "/./bob/voice/dotted.md", "voice_memo", 1, "failed", "");
  EXPECT_EQ(listed(), 9u);
  EXPECT_EQ(count_failed_assets(*db.index, "audio"), listed());
  EXPECT_EQ(count_failed_assets(*db.index, "visual"), 0u);
  auto both = count_failed_assets_of_both(*db.index);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->audio, listed());
  EXPECT_EQ(both->visual, 0u);
}

TEST_F(FailedAssets, IndexFailuresAreHandedUp) {
  db.exec("DROP TABLE registry_items");
  EXPECT_FALSE(failed_asset_paths(*db.index, "audio"));
  EXPECT_FALSE(retry_candidates(*db.index, RetryKind::all));
  EXPECT_FALSE(count_failed_assets(*db.index, "visual"));
}

}  // namespace
}  // namespace qm::services
