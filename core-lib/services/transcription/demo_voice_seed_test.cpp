#include "core-lib/services/transcription/demo_voice_seed.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/testing/log_capture.h"
#include "core/models/asset_frontmatter.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using qm::testing::LogCapture;
using qm::testing::TempDir;

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A vault (no configuration file: its root comes from QM_CONFIG_DIR), its
// index, and a demo dataset with a manifest for identity "demo".
class DemoVoiceSeedTest : public ::testing::Test {
 protected:
  DemoVoiceSeedTest()
      : config_dir_("QM_CONFIG_DIR", (dir_ / "vault/.tallyfern").string()),
        xdg_("XDG_CONFIG_HOME", (dir_ / "xdg").string()) {
    fs::create_directories(dir_ / "vault/.tallyfern");
    config::invalidate_config_cache();
    auto opened = index::open_registry_index_at(registry_, dir_ / "cache/registry_index.sqlite");
    if (!opened)
      ADD_FAILURE() << opened.error().display();
    else
      index_ = *opened;
  }
  ~DemoVoiceSeedTest() override { config::invalidate_config_cache(); }

  void manifest(std::string_view yaml) { dir_.write("demo/generate/audio/manifests/demo.yaml", yaml); }
  fs::path recording(std::string_view name) {
    return dir_.write("demo/fixtures/dezozodirud/audio/" + std::string(name) + ".m4a", "m4a");
  }
  // The seed's own lines of one level (the index logs too).
  static std::vector<std::string> lines(const LogCapture& logs, log::Level level) {
    std::vector<std::string> out;
    for (const auto& l : logs.lines()) {
      if (l.level == level && l.target == "quillmoor::services::demo_voice_seed") out.push_back(l.message);
    }
    return out;
  }
  static std::vector<std::string> info_lines(const LogCapture& logs) { return lines(logs, log::Level::info); }

  TempDir dir_;
  EnvGuard config_dir_, xdg_;
  fs::path registry_ = dir_ / "vault/Registry";
  fs::path demo_ = dir_ / "demo";
  index::RegistryIndexHandle index_;
};

TEST_F(DemoVoiceSeedTest, WritesNotesOnceAndSkipsMissingRecordings) {
  auto audio = recording("walk");
  manifest(
      "- file: walk\n  datetime: 2024-05-01T09:30:00.25+02:00\n  title: Morning walk\n  language: de\n"
      "- file: gone\n  datetime: 2024-05-02T10:00:00Z\n"
      "- file: bad-date\n  datetime: 2024-05-02T10:00:00\n");
  recording("bad-date");
  LogCapture logs;
  ASSERT_TRUE(seed_demo_voice_memos(demo_, "demo", index_.get()));

  const fs::path note = registry_ / "voice/2024/05/01/walk.md";
  auto text = TempDir::read(note);
  auto fm = models::parse_asset_frontmatter(text);
  ASSERT_TRUE(fm) << text;
  EXPECT_EQ(fm->status, models::AssetStatus::pending);
  EXPECT_EQ(fm->visual_status, models::VisualStatus::not_applicable);
  EXPECT_EQ(fm->audio_status, models::AudioStatus::pending);
  EXPECT_EQ(fm->voice_source, models::VoiceSource::app_recorded);
  EXPECT_EQ(fm->captured_at, "2024-05-01T09:30:00.250+02:00");
  EXPECT_EQ(fm->source_file, audio.string());
  EXPECT_EQ(fm->original_filename, "walk.m4a");
  EXPECT_EQ(fm->identity, "demo");
  EXPECT_EQ(fm->title, "Morning walk");
  EXPECT_EQ(fm->language_override, "de");
  EXPECT_TRUE(fm->md_created_at && fm->md_created_at->ends_with("+00:00"));
  EXPECT_TRUE(text.ends_with("---\n\n# Morning walk\n\n## Transcription\n\n_Pending transcription..._\n")) << text;

  auto warnings = lines(logs, log::Level::warn);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Demo voice seed: audio file missing, skipping " +
                             (demo_ / "fixtures/dezozodirud/audio/gone.m4a").string());
  EXPECT_TRUE(warnings[1].starts_with("Demo voice seed: bad datetime 2024-05-02T10:00:00 (")) << warnings[1];
  EXPECT_EQ(info_lines(logs), (std::vector<std::string>{"Demo voice seed: ingested walk (Morning walk)",
                                                        "Demo voice seed: 1 ingested, 0 pruned for demo"}));

  // Run again: the recording is found through its note; nothing is logged.
  auto first = fs::last_write_time(note);
  LogCapture again;
  ASSERT_TRUE(seed_demo_voice_memos(demo_, "demo", index_.get()));
  EXPECT_EQ(fs::last_write_time(note), first);
  EXPECT_TRUE(info_lines(again).empty());
}

TEST_F(DemoVoiceSeedTest, DefaultsWithoutTitleOrLanguageAndWithoutIndex) {
  recording("memo");
  manifest("- file: memo\n  datetime: 2024-05-01T09:30:00Z\n  language: auto\n");
  LogCapture logs;
  ASSERT_TRUE(seed_demo_voice_memos(demo_, "demo", nullptr));
  ASSERT_TRUE(seed_demo_voice_memos(demo_, "demo", nullptr));
  auto text = TempDir::read(registry_ / "voice/2024/05/01/memo.md");
  auto fm = models::parse_asset_frontmatter(text);
  ASSERT_TRUE(fm);
  EXPECT_FALSE(fm->title);
  EXPECT_FALSE(fm->language_override);
  EXPECT_EQ(fm->captured_at, "2024-05-01T09:30:00+00:00");
  EXPECT_NE(text.find("\n# Voice Memo\n"), std::string::npos);
  EXPECT_EQ(info_lines(logs).size(), 4u);  // written on each run
}

TEST_F(DemoVoiceSeedTest, PrunesOnlyRetiredRecordingsUnderTheDemoRoot) {
  auto kept = recording("kept");
  auto retired = recording("retired");
  fs::create_directories(dir_ / "demo2");
  auto outside = dir_.write("demo2/other.m4a", "m4a");
  manifest("- file: kept\n  datetime: 2024-05-01T09:30:00Z\n- file: retired\n  datetime: 2024-05-01T10:30:00Z\n");
  ASSERT_TRUE(seed_demo_voice_memos(demo_, "demo", index_.get()));
  // A note whose recording lies beside the demo root, in a folder whose name
  // merely starts with it.
  auto other_note = dir_.write("vault/Registry/voice/2024/05/01/other.md",
                               "---\nstatus: pending\nsource_file: " + outside.string() + "\n---\n");
  ASSERT_TRUE(index::upsert_registry_item(*index_, other_note));
  fs::remove(retired);
  fs::remove(outside);

  LogCapture logs;
  ASSERT_TRUE(seed_demo_voice_memos(demo_, "demo", index_.get()));
  const fs::path retired_note = registry_ / "voice/2024/05/01/retired.md";
  EXPECT_FALSE(fs::exists(retired_note));
  EXPECT_TRUE(fs::exists(registry_ / "voice/2024/05/01/kept.md"));
  EXPECT_TRUE(fs::exists(other_note));
  EXPECT_TRUE(index::items_by_source_file(*index_, retired.string())->empty());
  EXPECT_EQ(info_lines(logs),
            (std::vector<std::string>{"Demo voice seed: pruned retired fixture asset " + retired_note.string(),
                                      "Demo voice seed: 0 ingested, 1 pruned for demo"}));
  (void)kept;
}

TEST_F(DemoVoiceSeedTest, ManifestFailuresAndUnsafeNames) {
  LogCapture logs;
  EXPECT_TRUE(seed_demo_voice_memos(demo_, "demo", index_.get()));  // no manifest
  EXPECT_EQ(lines(logs, log::Level::debug),
            std::vector<std::string>{"Demo voice seed: no audio manifest at " +
                                     (demo_ / "generate/audio/manifests/demo.yaml").string()});

  manifest("- file: walk\n");
  auto missing = seed_demo_voice_memos(demo_, "demo", index_.get());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "parse audio manifest " + (demo_ / "generate/audio/manifests/demo.yaml").string());

  dir_.write("demo/fixtures/dezozodirud/escape.m4a", "m4a");
  manifest("- file: ../escape\n  datetime: 2024-05-01T09:30:00Z\n");
  ASSERT_TRUE(seed_demo_voice_memos(demo_, "demo", index_.get()));
  EXPECT_FALSE(fs::exists(registry_ / "voice"));
}

}  // namespace
}  // namespace qm::services
