#include "core-lib/services/transcription/pending_voice_asset.h"

#include <gtest/gtest.h>

#include <thread>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/bounded_read.h"
#include "base/content_hash.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using models::VoiceSource;

// A vault without a configuration file (its root from QM_CONFIG_DIR), so no
// identity is active and notes go to Registry/voice/...
class PendingVoiceTest : public ::testing::Test {
 protected:
  PendingVoiceTest() {
    env_.set("QM_CONFIG_DIR", (dir_.path() / "vault/.tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    fs::create_directories(dir_.path() / "vault/.tallyfern");
    config::invalidate_config_cache();
  }
  ~PendingVoiceTest() override { config::invalidate_config_cache(); }
  std::string read(const fs::path& p) { return *base::read_bounded(p, base::FileKind::note); }
  index::RegistryIndexHandle open_index() {
    auto opened = index::open_registry_index_at(registry_, dir_.path() / "cache/registry_index.sqlite");
    EXPECT_TRUE(opened) << opened.error().display();
    return *opened;
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  fs::path registry_ = dir_.path() / "vault/Registry";
};

PendingVoiceInputs listen_inputs() {
  PendingVoiceInputs in;
  in.source_audio = "/v/Media/memo-20250307-233000.m4a";
  in.note_stem = "memo-20250307-233000";
  in.captured_at = *base::parse_rfc3339("2025-03-07T23:30:00Z");
  in.note_time = *base::parse_rfc3339("2025-03-07T23:30:00.5Z");
  in.language = "auto";
  in.ephemeral = true;
  return in;
}

TEST_F(PendingVoiceTest, WorkflowNoteAndNeverASecondWrite) {
  auto in = listen_inputs();
  auto first = create_pending_voice_asset(in, nullptr);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, registry_ / "voice/2025/03/07/memo-20250307-233000.md");
  EXPECT_EQ(read(*first),
            "---\nstatus: pending\nvisual_status: not_applicable\naudio_status: pending\n"
            "source_file: /v/Media/memo-20250307-233000.m4a\nmd_created_at: 2025-03-07T23:30:00.500+00:00\n"
            "captured_at: 2025-03-07T23:30:00+00:00\nvoice_source: app_recorded\nregistry_source: cloud\n"
            "registry_provider: icloud\nephemeral: true\n---\n\n"
            "# Voice Memo\n\n## Transcription\n\n_Pending transcription..._\n");
  // A second filing with the same stem keeps the first note.
  in.ephemeral = false;
  in.imported_file_name = "";
  auto second = create_pending_voice_asset(in, nullptr);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, registry_ / "voice/2025/03/07/memo-20250307-233000-2.md");
  EXPECT_NE(read(*first).find("ephemeral: true"), std::string::npos);
  EXPECT_NE(read(*second).find("original_filename: ''\n"), std::string::npos);
  EXPECT_NE(read(*second).find("_Imported from ``_"), std::string::npos);
}

TEST(PendingVoiceFrontmatter, IdentityFolders) {
  auto in = listen_inputs();
  in.language = "Auto";
  auto fm = pending_voice_frontmatter(in, "id-1/local/laptop", "id-1");
  EXPECT_EQ(fm.registry_source, "local");
  EXPECT_EQ(fm.registry_provider, "laptop");
  EXPECT_EQ(fm.identity, "id-1");
  EXPECT_EQ(fm.language_override, "Auto");
  fm = pending_voice_frontmatter(in, "iCloud Drive/me", "id-1");
  EXPECT_EQ(fm.registry_source, "cloud");
  EXPECT_EQ(fm.registry_provider, "icloud");
  in.language = "";
  EXPECT_EQ(pending_voice_frontmatter(in, {}, {}).language_override, std::nullopt);
}

TEST_F(PendingVoiceTest, UpdateFrontmatterKeepsBody) {
  auto note = dir_.write("n.md", "---\nstatus: pending\n---\n\nBody text\n\n\n");
  models::AssetFrontmatter fm;
  fm.status = models::AssetStatus::done;
  ASSERT_TRUE(update_asset_frontmatter(note, read(note), fm));
  EXPECT_EQ(read(note), "---\nstatus: done\n---\n\nBody text\n");
  auto bare = dir_.write("b.md", "no front matter");
  auto r = update_asset_frontmatter(bare, "no front matter", fm);
  EXPECT_EQ(r.error().message(), "Failed to update frontmatter for " + bare.string());
  EXPECT_EQ(read(bare), "no front matter");
  // A note that cannot be replaced (a folder stands at its path) names it too.
  auto folder = dir_ / "folder.md";
  std::filesystem::create_directories(folder / "inside");
  r = update_asset_frontmatter(folder, "---\nstatus: pending\n---\n", fm);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Failed to update frontmatter for " + folder.string());
}

TEST(VoiceMemoNames, StemsAndExtensions) {
  EXPECT_EQ(voice_asset_base_name("2025-03-07T23:30:00+00:00", "1a2b3c4d5e6f"), "20250307 233000-1a2b3c4d");
  EXPECT_EQ(voice_asset_base_name("2025-03-08T00:30:00+01:00", "ab"), "20250307 233000-ab");
  const std::pair<std::string_view, std::string_view> names[] = {
      {"Recording.M4A", "Recording"}, {"a.webm", "a"},    {"memo.aac", "memo.aac"},
      {"a.mp3.qta", "a.mp3"},         {"noext", "noext"}, {".wav", ".wav"}};
  for (const auto& [name, stripped] : names) EXPECT_EQ(strip_audio_extension(name), stripped) << name;
}

TEST_F(PendingVoiceTest, VoiceMemoDedupByPathAndHash) {
  auto rec = dir_.write("Recordings/20250307 101500-0001.m4a", "....ftypM4A audio bytes");
  auto first = create_pending_voice_asset(rec.filename().string(), rec, VoiceSource::apple_voice_memos, nullptr);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(first->created);
  auto hash = *base::file_xxhash(rec);
  EXPECT_EQ(first->path, registry_ / "voice/2025/03/07" / ("20250307 101500-" + hash.substr(0, 8) + ".md"));
  auto text = read(first->path);
  EXPECT_NE(text.find("source_file: 20250307 101500-0001.m4a\n"), std::string::npos);
  EXPECT_NE(text.find("captured_at: 2025-03-07T10:15:00Z\n"), std::string::npos);
  EXPECT_NE(text.find("voice_source: apple_voice_memos\n"), std::string::npos);
  EXPECT_NE(text.find("---\n\n# Voice Memo\n\n*Pending transcription...*\n"), std::string::npos);

  // No index: the second call finds the note at its path.
  auto again = create_pending_voice_asset(rec.filename().string(), rec, VoiceSource::apple_voice_memos, nullptr);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created);
  EXPECT_EQ(again->path, first->path);

  // The index knows the hash under another note: that one is returned.
  auto index = open_index();
  auto other = registry_ / "voice/2025/03/07/older.md";
  fs::copy_file(first->path, other);
  ASSERT_TRUE(index::upsert_registry_item(*index, other));
  fs::remove(first->path);
  auto hit = create_pending_voice_asset(rec.filename().string(), rec, VoiceSource::apple_voice_memos, index.get());
  ASSERT_TRUE(hit);
  EXPECT_FALSE(hit->created);
  EXPECT_EQ(hit->path, other);
  EXPECT_FALSE(fs::exists(first->path));
}

TEST_F(PendingVoiceTest, RacingWritersLeaveOneNote) {
  auto rec = dir_.write("Recordings/20250307 101500.m4a", "audio");
  std::atomic<int> created{0};
  std::vector<std::jthread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&] {
      auto r = create_pending_voice_asset("20250307 101500.m4a", rec, VoiceSource::apple_voice_memos, nullptr);
      if (r && r->created) ++created;
    });
  writers.clear();
  EXPECT_EQ(created.load(), 1);
  std::size_t notes = 0;
  for (auto& e : fs::recursive_directory_iterator(registry_)) notes += e.is_regular_file();
  EXPECT_EQ(notes, 1u);
}

// Text already heard goes in with the create itself: a reader that finds
// the note at all finds the transcript, never the pending placeholder; a
// note already there stays as it was.
TEST_F(PendingVoiceTest, TextAlreadyHeardIsInTheNoteFromItsFirstRead) {
  auto rec = dir_.write("Recordings/20250307 101500.wav", "audio");
  auto memo =
      create_pending_voice_asset(rec.filename().string(), rec, VoiceSource::apple_voice_memos, nullptr, "Buy milk.");
  ASSERT_TRUE(memo) << memo.error().display();
  ASSERT_TRUE(memo->created);
  const std::string text = read(memo->path);
  EXPECT_TRUE(text.ends_with("---\n\n# Voice Memo\n\n## Transcription\n\nBuy milk.\n")) << text;
  EXPECT_NE(text.find("audio_status: pending\n"), std::string::npos) << text;
  auto fm = models::parse_asset_frontmatter(text);
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->transcription, "Buy milk.");

  auto again =
      create_pending_voice_asset(rec.filename().string(), rec, VoiceSource::apple_voice_memos, nullptr, "Other words.");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created);
  EXPECT_EQ(read(memo->path), text);
}

TEST_F(PendingVoiceTest, UnreadableRecordingIsNamedAfterItsFile) {
  auto missing = dir_.path() / "Recordings/2025-03-07 Recording.M4A";
  auto r = create_pending_voice_asset("2025-03-07 Recording.M4A", missing, VoiceSource::apple_voice_memos, nullptr);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->path, registry_ / "voice/2025/03/07/2025-03-07 Recording.md");
  EXPECT_EQ(read(r->path).find("source_file_xxhash"), std::string::npos);
  auto none = create_pending_voice_asset("Recording.m4a", missing, VoiceSource::apple_voice_memos, nullptr);
  EXPECT_EQ(none.error().message(),
            "Could not determine captured_at for voice memo: Recording.m4a (every fallback failed)");
}

}  // namespace
}  // namespace qm::services
