#include "core-lib/daemon/startup_migrations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "codec/codec.h"
#include "core-lib/daemon/testing/console_capture.h"
#include "core-lib/services/config/config_service.h"
#include "base/paths.h"
#include "base/testing/log_capture.h"
#include "core/models/model_defaults.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {
namespace fs = std::filesystem;

// A vault with its settings folder as the configuration's home, and the
// console lines the daemon prints.
class StartupMigrations : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(settings());
    env_.set("QM_CONFIG_DIR", settings().string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    config::invalidate_config_cache();
  }
  void TearDown() override { config::invalidate_config_cache(); }
  fs::path settings() const { return dir_.path() / "vault" / ".tallyfern"; }
  void save(const models::AppConfig& config) { ASSERT_TRUE(config::save_config_and_refresh_cache(config)); }
  models::AppConfig onboarded() const {
    models::AppConfig config;
    config.quillmoor_path = (dir_.path() / "vault").string();
    config.active_identity_id = "alice";
    return config;
  }
  models::AppConfig loaded() {
    config::invalidate_config_cache();
    return config::load_config().value();
  }
  std::string printed() { return console_.text(); }
  // The steps of this build, less the background caption task: tests
  // run it directly where they need it, never left running past a test.
  static MigrationSteps steps_in_foreground() {
    MigrationSteps steps = migration_steps();
    steps.start_caption_unreachable_retry = nullptr;
    return steps;
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  testing::ConsoleCapture console_;
  runtime::EventBus bus_ = runtime::new_event_bus();
  runtime::EventReceiver events_ = bus_.subscribe();
  runtime::EventEmitter emitter_{bus_};
};

TEST_F(StartupMigrations, TheGpuSwitchRunsOnceAndTheLocalAiCorrectionAtEveryStart) {
  models::AppConfig config = onboarded();
  config.cpu_only_transcription = true;
  config.claude_backend = models::ClaudeBackend::ollama_local;
  config.features = models::AppFeatures{};
  config.features->caption_photos = true;
  save(config);
  testing::LogCapture log;
  run_startup_migrations(dir_.path() / "vault" / "Registry", 21442, steps_in_foreground());
  models::AppConfig after = loaded();
  EXPECT_FALSE(after.cpu_only_transcription);
  EXPECT_EQ(after.claude_backend, models::ClaudeBackend::anthropic);
  EXPECT_FALSE(after.features->caption_photos);
  EXPECT_EQ(std::count(after.completed_migrations.begin(), after.completed_migrations.end(), kWindowsGpuMarker), 1);
  EXPECT_EQ(log.count("local_ai_only_in_qm: claude_backend OllamaLocal needs Ollama/SwiftLM, which this app does not "
                      "ship; moving it back to Claude (Anthropic)"),
            1);

  // The person turns the CPU switch on again: it stays, the marker is recorded.
  const std::size_t first_run = printed().size();
  after.cpu_only_transcription = true;
  after.claude_backend = models::ClaudeBackend::ollama_cloud;
  save(after);
  run_startup_migrations(dir_.path() / "vault" / "Registry", 21442, steps_in_foreground());
  EXPECT_TRUE(loaded().cpu_only_transcription);
  EXPECT_EQ(loaded().claude_backend, models::ClaudeBackend::anthropic);
  EXPECT_EQ(printed().substr(first_run), "");
  // The first start recorded every one-time step in order.
  EXPECT_EQ(loaded().completed_migrations,
            (std::vector<std::string>{"photo_url_v1", "photo_url_v2", "v0.11_vlm_backend_reseed",
                                      "v0.2.0_windows_gpu_transcription"}));
}

TEST_F(StartupMigrations, TheReseedSeedsAStoredConfigWithoutTheKeyAndKeepsTheChatModel) {
  models::AppConfig config = onboarded();
  config.claude_swiftlm_model = "my-chat";
  config.vlm_backend = models::VlmBackend::swiftlm;
  config.vlm_model = "stale";
  save(config);
  // The stored file never named the back-end: seed from the recommendation.
  {
    std::string raw = config::config_file_path().value().string();
    std::ifstream in(raw);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at; (at = text.find("\"vlm_backend\"")) != std::string::npos;)
      text.replace(at, 13, "\"other_key\"");
    std::ofstream(raw) << text;
  }
  config::invalidate_config_cache();
  ASSERT_TRUE(reseed_vlm_backend_step(steps_in_foreground()));
  const models::AppConfig after = loaded();
  const models::ModelDefaults rec =
      models::recommend_model_defaults(static_cast<std::uint32_t>(base::total_ram_gb()), models::MachineArch::intel);
  EXPECT_EQ(after.vlm_backend, rec.vlm_backend);
  EXPECT_EQ(after.vlm_model, rec.vlm_model);
  EXPECT_EQ(after.claude_swiftlm_model, "my-chat");
  EXPECT_EQ(after.completed_migrations, (std::vector<std::string>{"v0.11_vlm_backend_reseed"}));
}

TEST_F(StartupMigrations, CaptionsStayOnWhereALocalVisionServerIsConfigured) {
  models::AppConfig config = onboarded();
  config.features = models::AppFeatures{};
  config.features->caption_photos = true;
  save(config);
  ASSERT_TRUE(local_ai_only_step(true));
  EXPECT_TRUE(loaded().features->caption_photos);
  ASSERT_TRUE(local_ai_only_step());
  EXPECT_FALSE(loaded().features->caption_photos);
}

TEST_F(StartupMigrations, AnUnreadableConfigurationIsAWarningOnly) {
  { std::ofstream(settings() / "config.json") << "{not json"; }
  testing::LogCapture log;
  run_startup_migrations(dir_.path() / "vault" / "Registry", 21442, steps_in_foreground());
  EXPECT_EQ(log.count("windows_gpu_transcription migration failed: windows_gpu_transcription: load config"), 1);
  EXPECT_EQ(log.count("local_ai_only_in_qm correction failed: local_ai_only_in_qm: load config"), 1);
  // The hold then works from the defaults: no vault root, so pre-onboarding holds.
  EXPECT_TRUE(check_pending_migrations(false, true, migration_steps(), emitter_));
}

TEST_F(StartupMigrations, APendingV3MigrationPrintsTheBannerAndHolds) {
  models::AppConfig config;
  config.vault_path = (dir_.path() / "old").string();
  config.active_identity_id = "alice";
  save(config);
  EXPECT_TRUE(check_pending_migrations(false, false, migration_steps(), emitter_));
  const std::string rule(62, '=');
  EXPECT_EQ(printed(), "\n" + rule +
                           "\n  Migrations pending \xe2\x80\x94 workers held until user acknowledges.\n"
                           "  v3 needed: true\n  v4 needs migration: false\n"
                           "  Launch the app to run the wizard, or re-invoke with --force-migrate.\n" +
                           rule + "\n\n");
}

TEST_F(StartupMigrations, ForcingWithOnlyV3PendingRunsNothingAndStillHolds) {
  models::AppConfig config;
  config.vault_path = (dir_.path() / "old").string();
  save(config);
  MigrationSteps steps;
  int runs = 0;
  steps.run_v4_migration = [&](const V4RunBody&, const runtime::EventEmitter&) -> Result<std::string> {
    ++runs;
    return std::string("moved");
  };
  EXPECT_TRUE(check_pending_migrations(true, false, steps, emitter_));
  EXPECT_EQ(printed(), "--force-migrate: running pending migrations with defaults\n");
  EXPECT_EQ(runs, 0);
}

TEST_F(StartupMigrations, AV4PreviewShowsItsRecommendedPrimaryOrNone) {
  save(onboarded());
  for (std::size_t idx : {1u, 5u}) {
    MigrationSteps steps;
    steps.scan_v4_layout = [idx]() -> Result<V4MigrationPreview> {
      V4MigrationPreview preview;
      preview.needs_migration = true;
      preview.old_folders = {OldFolderInfo{.name = "a"}, OldFolderInfo{.name = "b"}};
      preview.legacy_dirs = {LegacyDirInfo{.name = "photos", .file_count = 3}};
      preview.recommended_primary_idx = idx;
      return preview;
    };
    const std::size_t before = printed().size();
    EXPECT_TRUE(check_pending_migrations(false, false, steps, emitter_));
    const std::string out = printed().substr(before);
    EXPECT_NE(out.find("  v3 needed: false\n  v4 needs migration: true\n    old folders: 2\n    legacy dirs: 1\n"
                       "    recommended primary: " +
                       std::string(idx == 1 ? "\"b\"" : "none") + "\n"),
              std::string::npos)
        << out;
  }
}

TEST_F(StartupMigrations, AForcedV4RunReportsItsProgressAndReleasesTheHoldWhenDone) {
  save(onboarded());
  bool migrated = false;
  MigrationSteps steps;
  steps.scan_v4_layout = [&]() -> Result<V4MigrationPreview> {
    V4MigrationPreview preview;
    preview.needs_migration = !migrated;
    preview.old_folders = {OldFolderInfo{.name = "a"}};
    return preview;
  };
  V4RunBody seen;
  steps.run_v4_migration = [&](const V4RunBody& body, const runtime::EventEmitter&) -> Result<std::string> {
    seen = body;
    migrated = true;
    return std::string("moved 3 folders");
  };
  EXPECT_FALSE(check_pending_migrations(true, false, steps, emitter_));
  EXPECT_EQ(seen.primary_folder, "a");
  EXPECT_EQ(seen.identity_id, "personal");
  EXPECT_EQ(seen.display_name, "Personal");
  EXPECT_EQ(printed(),
            "--force-migrate: running pending migrations with defaults\n"
            "  v4: mapping primary folder 'a' to identity 'personal'\n  v4: moved 3 folders\n");

  // A run cut short is finished with the primary it chose, not a new pick.
  migrated = false;
  steps.interrupted_v4_primary = [] { return std::optional<std::string>("chosen"); };
  EXPECT_FALSE(check_pending_migrations(true, false, steps, emitter_));
  EXPECT_EQ(seen.primary_folder, "chosen");
  steps.interrupted_v4_primary = nullptr;

  // A failed run is reported and the layout, still old, holds the workers.
  migrated = false;
  steps.run_v4_migration = [&](const V4RunBody&, const runtime::EventEmitter&) -> Result<std::string> {
    return fail("disk full");
  };
  EXPECT_TRUE(check_pending_migrations(true, false, steps, emitter_));
  EXPECT_NE(printed().find("  v4: FAILED \xe2\x80\x94 disk full\n"), std::string::npos);

  // A run that fails half way may leave a layout the scan no longer calls
  // old: the workers are held all the same.
  migrated = false;
  steps.run_v4_migration = [&](const V4RunBody&, const runtime::EventEmitter&) -> Result<std::string> {
    migrated = true;
    return fail("rename failed");
  };
  EXPECT_TRUE(check_pending_migrations(true, false, steps, emitter_));
  EXPECT_NE(printed().find("  v4: FAILED \xe2\x80\x94 rename failed\n"), std::string::npos);
}

TEST_F(StartupMigrations, NothingPendingHoldsOnlyBeforeOnboarding) {
  save(onboarded());
  EXPECT_FALSE(check_pending_migrations(false, false, migration_steps(), emitter_));
  EXPECT_TRUE(check_pending_migrations(false, true, migration_steps(), emitter_));
  // A failing scan counts as nothing pending.
  MigrationSteps steps;
  steps.scan_v4_layout = []() -> Result<V4MigrationPreview> { return fail("unreadable"); };
  testing::LogCapture log;
  EXPECT_FALSE(check_pending_migrations(false, false, steps, emitter_));
  EXPECT_EQ(log.count("v4 preview failed: unreadable"), 1);
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace qm::daemon
