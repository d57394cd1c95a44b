// The v4 layout migration over a vault written in the old layout: the scan,
// the run, and the ledger.
#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/services/migrations/ledger.h"
#include "core-lib/services/migrations/v4_run.h"
#include "core-lib/services/migrations/v4_scan.h"
#include "core-lib/services/migrations/testing_vault.h"
#include "base/testing/log_capture.h"

namespace qm::migrations {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

std::string photo_note(bool captioned, bool triaged) {
  std::string text = "---\naccount_id: acc\nvisual_status: done\n";
  if (captioned) text += "caption: a dog\n";
  if (triaged) text += "triage_status: kept\n";
  return text + "---\n\n# Photo\n";
}

class V4Layout : public testing::MigrationVault {
 protected:
  void SetUp() override {
    MigrationVault::SetUp();
    save_config([](models::AppConfig& config) {
      models::AccountInfo account;
      account.id = "a1";
      account.token = "tok-1";
      config.known_accounts.push_back(account);
      models::BreadcrumbSource crumbs;
      crumbs.id = "git";
      config.breadcrumb_sources.push_back(crumbs);
    });
  }
  // Two old accounts: 3fa9c2d1 (richer, the primary) and 8b0e11aa; legacy
  // top-level photos and voice; a note at the same relative path in the
  // primary's photos and the legacy photos with different content.
  void write_old_vault() {
    const fs::path r = registry();
    for (int i = 0; i < 4; ++i) {
      dir_.write("vault/Registry/3fa9c2d1/photos/2023/p" + std::to_string(i) + ".md", photo_note(true, i < 2));
      dir_.write("vault/Registry/3fa9c2d1/photos/2024/q" + std::to_string(i) + ".md", photo_note(false, false));
    }
    dir_.write("vault/Registry/3fa9c2d1/photos/2023/IMG_1.jpg", std::string("\xff\xd8\xff\xe0", 4));
    dir_.write("vault/Registry/3fa9c2d1/voice/v1.md", "---\naudio_status: done\n---\n");
    dir_.write("vault/Registry/3fa9c2d1/voice/v2.md", "---\naudio_status: pending\n---\n");
    dir_.write("vault/Registry/8b0e11aa/photos/2023/o1.md", photo_note(false, false));
    dir_.write("vault/Registry/photos/2023/p0.md", "---\ntitle: legacy copy\n---\n");
    dir_.write("vault/Registry/photos/2023/l1.md", "---\ntitle: legacy\n---\n");
    dir_.write("vault/Registry/voice/lv.md", "---\ntitle: lv\n---\n");
    fs::create_directories(r / "breadcrumbs");
  }
};

TEST_F(V4Layout, TheScanSummarisesOldFoldersAndRecommendsTheRichest) {
  write_old_vault();
  dir_.write("vault/Registry/personal/photos/x.md", "");  // the new layout's name: not an old folder
  dir_.write("vault/Registry/notes/readme.md", "");       // neither layout: not listed
  EXPECT_TRUE(has_pre_v4_layout(registry()));
  auto preview = scan_v4_layout();
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_TRUE(preview->needs_migration);
  ASSERT_EQ(preview->old_folders.size(), 2u);
  const OldFolderInfo* primary = nullptr;
  for (std::size_t i = 0; i < 2; ++i) {
    if (preview->old_folders[i].name == "3fa9c2d1") {
      primary = &preview->old_folders[i];
      EXPECT_EQ(preview->recommended_primary_idx, i);
    }
  }
  ASSERT_NE(primary, nullptr);
  // 2024 (the last by name) is set aside: the sample is 2023's four notes,
  // divided by the sample size of eight.
  EXPECT_EQ(*primary, (OldFolderInfo{"3fa9c2d1", 8, 2, 50, 50, 25, 50, (40 * 50 + 35 * 50 + 25 * 25) / 100}));
  std::vector<LegacyDirInfo> legacy = preview->legacy_dirs;
  std::sort(legacy.begin(), legacy.end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(legacy, (std::vector<LegacyDirInfo>{{"photos", 2}, {"voice", 1}}));
  EXPECT_EQ(preview->identity_id, "personal");
  EXPECT_EQ(preview->identity_display_name, "Personal");
  EXPECT_FALSE(preview->identity_exists);
  const std::string json = json::to_text(serialize_v4_migration_preview(*preview));
  EXPECT_NE(json.find("\"recommended_primary_idx\":"), std::string::npos) << json;
}

TEST_F(V4Layout, AnIdentitysOwnFolderIsNotAnOldAccountFolder) {
  save_config([](models::AppConfig& config) {
    models::Identity alice;
    alice.id = "alice";
    config.identities.push_back(alice);
    config.active_identity_id = "alice";
  });
  dir_.write("vault/Registry/alice/photos/p.md", photo_note(true, true));
  EXPECT_FALSE(has_pre_v4_layout(registry(), {"alice"}));
  EXPECT_TRUE(has_pre_v4_layout(registry()));
  auto preview = scan_v4_layout();
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->needs_migration);
}

// The gate's quick answer is the scan's needs_migration, layout by layout.
TEST(V4NeedsMigration, AnswersAsTheScanDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> files, folders;
    bool needs;
  };
  const Case cases[] = {
      {"empty registry", {}, {}, false},
      {"a legacy voice note deep down", {"voice/2023/05/a.md"}, {}, true},
      {"legacy photos without notes", {"photos/2023/IMG.jpg", "photos/.md"}, {"photos/2024"}, false},
      {"an empty old account folder", {}, {"3fa9c2d1"}, true},
      {"an account folder of media", {}, {"bob/voice"}, true},
      {"the identity's own folder", {"alice/photos/p.md", "alice/voice/v.md"}, {}, false},
      {"the new layout's personal folder", {"personal/photos/x.md"}, {}, false},
      {"folders of neither layout", {"notes/readme.md"}, {"breadcrumbs", "time"}, false},
  };
  models::AppConfig config;
  models::Identity alice;
  alice.id = "alice";
  config.identities.push_back(alice);
  config.active_identity_id = "alice";
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path registry = dir / "Registry";
    fs::create_directories(registry);
    for (const std::string& f : c.files) dir.write("Registry/" + f, "---\naudio_status: done\n---\n");
    for (const std::string& f : c.folders) fs::create_directories(registry / f);
    EXPECT_EQ(scan_v4_layout_of(config, registry).needs_migration, c.needs) << c.name;
    EXPECT_EQ(v4_needs_migration_of(config, registry), c.needs) << c.name;
    // Accounts known from before identities: the migration is due whatever
    // the folders hold; once it has run, never.
    models::AppConfig accounts;
    accounts.known_accounts.emplace_back().id = "a1";
    EXPECT_TRUE(v4_needs_migration_of(accounts, registry)) << c.name;
    mark_migration_done(accounts, kV4IdentitySourceModel);
    EXPECT_FALSE(v4_needs_migration_of(accounts, registry)) << c.name;
    EXPECT_FALSE(scan_v4_layout_of(accounts, registry).needs_migration) << c.name;
  }
}

TEST_F(V4Layout, TheRunMovesEveryFileOnceAndRecordsItself) {
  write_old_vault();
  auto summary = run_v4_migration_job({"personal", "Personal", "3fa9c2d1"}, emitter_);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(*summary,
            "Migration complete: 3fa9c2d1 moved to personal/cloud/icloud/; 1 folder(s) moved to "
            "Registry/_unmapped/: 8b0e11aa; 1 file(s) kept under a conflict name: "
            "personal/cloud/icloud/photos/2023/p0.conflict-1.md");
  const fs::path icloud = registry() / "personal" / "cloud" / "icloud";
  // Every note is present once, with the identity keys; the photo file as it was.
  EXPECT_EQ(TempDir::read(icloud / "photos/2024/q3.md"),
            "---\nvisual_status: done\nidentity: personal\nregistry_source: cloud\nregistry_provider: icloud\n---\n\n"
            "# Photo\n");
  EXPECT_EQ(TempDir::read(icloud / "photos/2023/IMG_1.jpg"), std::string("\xff\xd8\xff\xe0", 4));
  EXPECT_NE(TempDir::read(icloud / "photos/2023/p0.md").find("caption: a dog"), std::string::npos);
  EXPECT_NE(TempDir::read(icloud / "photos/2023/p0.conflict-1.md").find("title: legacy copy"), std::string::npos);
  EXPECT_TRUE(fs::exists(icloud / "photos/2023/l1.md"));
  EXPECT_TRUE(fs::exists(icloud / "voice/lv.md"));
  EXPECT_TRUE(fs::exists(icloud / "voice/v2.md"));
  // Parked folders keep their notes unchanged.
  EXPECT_EQ(TempDir::read(registry() / "_unmapped/8b0e11aa/photos/2023/o1.md"), photo_note(false, false));
  for (const char* gone : {"3fa9c2d1", "8b0e11aa", "photos", "voice"}) EXPECT_FALSE(fs::exists(registry() / gone));
  EXPECT_TRUE(fs::exists(registry() / "breadcrumbs"));

  const models::AppConfig after = loaded();
  EXPECT_TRUE(migration_done(after, kV4IdentitySourceModel));
  ASSERT_EQ(after.identities.size(), 1u);
  EXPECT_EQ(after.active_identity_id, "personal");
  ASSERT_EQ(after.cloud_sources.size(), 1u);
  EXPECT_EQ(after.cloud_sources[0].auth_token, "tok-1");
  EXPECT_TRUE(after.cloud_sources[0].known_tokens.empty());
  EXPECT_EQ(after.breadcrumb_sources[0].identity_id, "personal");
  const std::vector<std::string> got = events();
  ASSERT_GE(got.size(), 3u);
  EXPECT_NE(got.front().find("\"phase\":\"preparing\""), std::string::npos);
  EXPECT_NE(got.back().find("\"done\":true"), std::string::npos);

  // Afterwards nothing is pending.
  auto preview = scan_v4_layout();
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->needs_migration);
  EXPECT_EQ(preview->identity_id, "personal");
}

TEST_F(V4Layout, ARefusedPrimaryMovesNothingAndReportsTheFailure) {
  write_old_vault();
  for (const char* primary : {"..", "", "3fa9c2d1/photos", "."}) {
    auto summary = run_v4_migration_job({"personal", "Personal", primary}, emitter_);
    EXPECT_FALSE(summary) << primary;
  }
  EXPECT_TRUE(fs::exists(registry() / "3fa9c2d1/photos/2023/p0.md"));
  EXPECT_TRUE(fs::exists(registry() / "8b0e11aa"));
  EXPECT_FALSE(migration_done(loaded(), kV4IdentitySourceModel));
  const std::vector<std::string> got = events();
  ASSERT_FALSE(got.empty());
  EXPECT_NE(got.back().find("\"error\":true"), std::string::npos) << got.back();
  EXPECT_NE(got.back().find("Migration failed: "), std::string::npos) << got.back();
}

TEST_F(V4Layout, BothSidesPopulatedParksThePrimaryUnderAConflictFolder) {
  for (int i = 0; i < 120; ++i) {
    dir_.write("vault/Registry/3fa9c2d1/photos/a" + std::to_string(i) + ".md", "---\n---\n");
    dir_.write("vault/Registry/personal/cloud/icloud/photos/b" + std::to_string(i) + ".md", "---\n---\n");
  }
  qm::testing::LogCapture log;
  auto summary = run_v4_migration_job({"personal", "Personal", "3fa9c2d1"}, emitter_);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_NE(summary->find("1 folder(s) moved to Registry/_unmapped/: 3fa9c2d1-photos-conflicted"), std::string::npos);
  EXPECT_EQ(TempDir::read(registry() / "_unmapped/3fa9c2d1-photos-conflicted/a7.md"), "---\n---\n");
  EXPECT_EQ(log.count("Migration guard: both src (100) and dst (100) have substantial content for photos. "
                      "Redirecting src to _unmapped/3fa9c2d1-photos-conflicted."),
            1);
}

TEST(MigrationLedger, MatchesWholeIdsOnlyAndOnlyGrows) {
  models::AppConfig config;
  config.completed_migrations = {"from_a_newer_build", "photo_url_v1"};
  EXPECT_TRUE(migration_done(config, "photo_url_v1"));
  EXPECT_FALSE(migration_done(config, "Photo_URL_v1"));
  EXPECT_FALSE(migration_done(config, "photo_url_v"));
  mark_migration_done(config, "photo_url_v1");
  mark_migration_done(config, "photo_url_v2");
  EXPECT_EQ(config.completed_migrations,
            (std::vector<std::string>{"from_a_newer_build", "photo_url_v1", "photo_url_v2"}));
}

}  // namespace
}  // namespace qm::migrations
