// The start-up rewrites of notes and settings: the caption retry rules and
// their one-time runs, the photo address passes, and the vision back-end
// reseed decision.
#include <gtest/gtest.h>

#include "core-lib/services/migrations/caption_requeue.h"
#include "core-lib/services/migrations/ledger.h"
#include "core-lib/services/migrations/photo_urls.h"
#include "core-lib/services/migrations/testing_vault.h"
#include "core-lib/services/migrations/vlm_reseed.h"
#include "base/testing/log_capture.h"
#include "core/models/model_defaults.h"

namespace qm::migrations {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

constexpr std::string_view kOllamaError =
    "caption_error: 'Failed to generate caption: Failed to send request to Ollama: error sending request'";

TEST(CaptionRules, ChangeOnlyTheLinesThatSayWhyAPhotoIsStuck) {
  struct Case {
    std::string in;
    std::optional<std::string> unreachable, processing;
  };
  const std::string failed = "---\ntitle: t\nvisual_status: failed\n" + std::string(kOllamaError) + "\n---\n\nbody\n";
  const Case cases[] = {
      {failed, "---\ntitle: t\nvisual_status: pending\n---\n\nbody\n", std::nullopt},
      {"---\nvisual_status: failed\ncaption_error: 'model not found'\n---\n", std::nullopt, std::nullopt},
      {"---\nvisual_status: done\n" + std::string(kOllamaError) + "\n---\n", std::nullopt, std::nullopt},
      {"---\nstatus: processing\nvisual_status: processing\n---\nb\n", std::nullopt,
       "---\nstatus: pending\nvisual_status: pending\n---\nb\n"},
      {"---\nvisual_status: processing\nlock: host:1:2\n---\n", std::nullopt, std::nullopt},
      // Windows line ends and a missing closing line: no front matter.
      {"---\r\nvisual_status: processing\r\n---\r\n", std::nullopt, std::nullopt},
      {"---\nvisual_status: processing\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unreachable_caption_rule(c.in), c.unreachable) << c.in;
    EXPECT_EQ(processing_caption_rule(c.in), c.processing) << c.in;
  }
}

class StartupRewrites : public testing::MigrationVault {
 protected:
  void SetUp() override {
    MigrationVault::SetUp();
    save_config();
  }
};

TEST_F(StartupRewrites, TheCaptionMigrationsRunOnceAndThenTheIndexResetFailsWithoutAnIndex) {
  const std::string stuck = "---\nvisual_status: processing\n---\n";
  auto note = dir_.write("vault/Registry/p/a.md", stuck);
  auto failed =
      dir_.write("vault/Registry/p/b.md", "---\nvisual_status: failed\n" + std::string(kOllamaError) + "\n---\n");
  qm::testing::LogCapture log;
  caption_migration_task();
  EXPECT_EQ(TempDir::read(note), "---\nvisual_status: pending\n---\n");
  EXPECT_EQ(TempDir::read(failed), "---\nvisual_status: pending\n---\n");
  EXPECT_EQ(loaded().completed_migrations,
            (std::vector<std::string>{std::string(kCaptionUnreachableRetry), std::string(kCaptionProcessingRequeue)}));
  EXPECT_EQ(log.count("caption_unreachable_retry: 1 photos left processing with no one holding them are pending again"),
            1);
  // No index database yet: the reset fails with a warning.
  EXPECT_EQ(log.count("caption_unreachable_retry failed: "), 1);

  // A second run: both are recorded, nothing is rewritten again.
  dir_.write("vault/Registry/p/a.md", stuck);
  caption_migration_task();
  EXPECT_EQ(TempDir::read(note), stuck);
}

TEST_F(StartupRewrites, PhotoAddressesMoveToTheDaemonsPortOncePerPass) {
  auto note = dir_.write("vault/Registry/p/a.md",
                         "![a](http://localhost:21435/photos/1) ![b](http://127.0.0.1:21435/photos/2) "
                         "http://localhost:21435\n");
  auto upper = dir_.write("vault/Registry/p/b.MD", "http://localhost:21435/x\n");
  std::string printed;
  auto print = [&](std::string_view line) { printed += line; };
  ASSERT_TRUE(rewrite_photo_urls(kPhotoUrlV1, dir_ / "vault/Registry", 21442, print));
  EXPECT_EQ(TempDir::read(note),
            "![a](http://127.0.0.1:21442/photos/1) ![b](http://127.0.0.1:21442/photos/2) http://localhost:21435\n");
  EXPECT_EQ(TempDir::read(upper), "http://localhost:21435/x\n");
  EXPECT_EQ(printed, "Registry migration [photo_url_v1]: rewrote 1 of 1 .md files from :21435 to :21442\n");
  printed.clear();
  ASSERT_TRUE(rewrite_photo_urls(kPhotoUrlV1, dir_ / "vault/Registry", 21442, print));
  // A pass that finds nothing to move says nothing.
  ASSERT_TRUE(rewrite_photo_urls("photo_url_test", dir_ / "vault/Registry", 21442, print));
  ASSERT_TRUE(rewrite_photo_urls(kPhotoUrlV2, dir_ / "vault/Registry", 21435, print));
  EXPECT_EQ(printed, "");
  EXPECT_EQ(loaded().completed_migrations,
            (std::vector<std::string>{"photo_url_v1", "photo_url_test", "photo_url_v2"}));
}

TEST(VlmReseed, SeedsOrRepairsBySettingAndModelShape) {
  const models::ModelDefaults rec = models::recommend_model_defaults(16, models::MachineArch::intel);
  using K = VlmReseedDecision::Kind;
  struct Case {
    std::string raw;
    models::VlmBackend backend;
    std::string model;
    K kind;
    models::VlmBackend new_backend;
    std::string new_model;
  };
  const std::string stored = R"({"vlm_backend": "x"})";
  const Case cases[] = {
      {R"({"vlm_model": "m"})", models::VlmBackend::swiftlm, "m", K::seed_from_defaults, rec.vlm_backend,
       rec.vlm_model},
      {R"({"vlm_backend"  : "swiftlm"})", models::VlmBackend::swiftlm, "m", K::seed_from_defaults, rec.vlm_backend,
       rec.vlm_model},
      {R"({"vlm_backend" : "swiftlm"})", models::VlmBackend::swiftlm, "openbmb/MiniCPM-V4.5:latest:latest",
       K::ollama_only, models::VlmBackend::ollama, "openbmb/MiniCPM-V4.5:latest:latest"},
      {stored, models::VlmBackend::swiftlm, "mlx-community/Qwen", K::consistent, models::VlmBackend::swiftlm,
       "mlx-community/Qwen"},
      {stored, models::VlmBackend::swiftlm, "moondream:1.8b", K::repair_swiftlm, models::VlmBackend::ollama,
       "moondream:1.8b"},
      {stored, models::VlmBackend::ollama, "moondream:1.8b", K::consistent, models::VlmBackend::ollama,
       "moondream:1.8b"},
      {stored, models::VlmBackend::ollama, "openbmb/minicpm-o4.5", K::consistent, models::VlmBackend::ollama,
       "openbmb/minicpm-o4.5"},
      {stored, models::VlmBackend::ollama, "mlx-community/Qwen3-8B-4bit", K::repair_ollama, models::VlmBackend::ollama,
       rec.vlm_model},
  };
  for (const Case& c : cases) {
    models::AppConfig config;
    config.vlm_backend = c.backend;
    config.vlm_model = c.model;
    const VlmReseedDecision d = reseed_vlm_backend(c.raw, config, 16, false);
    EXPECT_EQ(d.kind, c.kind) << c.raw << " " << c.model;
    EXPECT_EQ(d.backend, c.new_backend) << c.model;
    EXPECT_EQ(d.model, c.new_model) << c.model;
  }
}

}  // namespace
}  // namespace qm::migrations
