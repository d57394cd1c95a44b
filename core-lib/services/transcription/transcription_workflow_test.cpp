#include "core-lib/services/transcription/transcription_workflow.h"

#include <gtest/gtest.h>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/test_support.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/content_hash.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

TEST(ResolveAudioSourcePath, BySource) {
  using models::VoiceSource;
  models::AssetFrontmatter fm;
  EXPECT_EQ(*resolve_audio_source_path("/v/voice/n.md", "rec.m4a", fm), "/v/voice/rec.m4a");
  EXPECT_EQ(*resolve_audio_source_path("/v/voice/n.md", "/abs/rec.m4a", fm), "/abs/rec.m4a");
  EXPECT_EQ(*resolve_audio_source_path("n.md", "rec.m4a", fm), "rec.m4a");
  EXPECT_EQ(resolve_audio_source_path("", "rec.m4a", fm).error().message(), "Cannot determine source file path");
  EXPECT_EQ(resolve_audio_source_path("/", "rec.m4a", fm).error().message(), "Cannot determine source file path");
  for (VoiceSource s : {VoiceSource::app_recorded, VoiceSource::media_folder, VoiceSource::cli_imported}) {
    fm.voice_source = s;
    EXPECT_EQ(*resolve_audio_source_path("/v/voice/n.md", "rec.m4a", fm), "rec.m4a");
  }
  fm.voice_source = VoiceSource::apple_voice_memos;
  {
    // Without the recordings folder setting there is no Voice Memos folder;
    // with it, a plain file name inside it and nothing else.
    qm::testing::ScopedEnv env;
    env.unset("QM_VOICE_MEMOS_DIR");
    EXPECT_EQ(resolve_audio_source_path("/v/n.md", "rec.m4a", fm).error().message(),
              "Voice memos only available on macOS");
    env.set("QM_VOICE_MEMOS_DIR", "/sync/Recordings");
    EXPECT_EQ(*resolve_audio_source_path("/v/n.md", "rec.m4a", fm), "/sync/Recordings/rec.m4a");
    for (const char* outside : {"../rec.m4a", "/etc/passwd", "a/rec.m4a", "..", ""})
      EXPECT_EQ(resolve_audio_source_path("/v/n.md", outside, fm).error().message(),
                "Voice memos only available on macOS")
          << outside;
  }
  fm.voice_source = VoiceSource::legacy_documents_folder;
  EXPECT_EQ(resolve_audio_source_path("/v/n.md", "rec.m4a", fm).error().message(),
            "/v/n.md is a pre-v0.6.0 voice file (voice_source: documents_folder); its source folder no longer "
            "exists, so its audio cannot be located");
}

// A note's recording is read from the vault, the chosen media folders and
// the synced recordings folder, and from nowhere else.
TEST(NoteSourceFence, AdmitsThePersonsPlacesOnly) {
  namespace fs = std::filesystem;
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("QM_VOICE_MEMOS_DIR", (dir.path() / "Recordings").string());
  models::AppConfig config;
  config.quillmoor_path = (dir.path() / "vault").string();
  config.media_folders = std::vector<std::string>{(dir.path() / "Sound").string()};
  const VaultFence sources = note_source_fence(dir.path() / "vault" / "Registry", &config);
  for (const char* inside : {"vault/Media/a.wav", "vault/Registry/x/b.m4a", "Sound/c.wav", "Recordings/d.m4a"})
    EXPECT_TRUE(sources.admit(dir.path() / inside, FenceAct::read)) << inside;
  for (const char* outside : {"Documents/memo.wav", "vault/../Documents/memo.wav"})
    EXPECT_EQ(sources.admit(dir.path() / outside, FenceAct::read).error().message().find("Refusing to read"), 0u)
        << outside;
}

}  // namespace
}  // namespace qm::services

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using Kind = LibraryMatch::Kind;

// A vault with its Media folder and an open index.
class LibraryLookup : public ::testing::Test {
 protected:
  LibraryLookup() {
    env_.set("QM_CONFIG_DIR", (store_.dir.path() / ".tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (store_.dir.path() / "xdg").string());
    fs::create_directories(store_.dir.path() / ".tallyfern");
    config::invalidate_config_cache();
  }
  ~LibraryLookup() override { config::invalidate_config_cache(); }
  fs::path note(std::string_view name, std::string_view frontmatter) {
    auto p = store_.dir.write("Registry/me/voice/" + std::string(name), "---\n" + std::string(frontmatter) + "---\n");
    EXPECT_TRUE(index::upsert_registry_item(*store_.index, p));
    return p;
  }

  index::testing::TempIndex store_;
  qm::testing::ScopedEnv env_;
  fs::path media_ = store_.dir.path() / "Media";
};

TEST_F(LibraryLookup, InTheMediaFolderBySourceFileElsewhereByHash) {
  auto in_media = store_.dir.write("Media/import-1.m4a", "one");
  auto elsewhere = store_.dir.write("Downloads/memo.m4a", "two");
  auto stranger = store_.dir.write("Downloads/other.m4a", "three");
  const std::string hash = *base::file_xxhash(elsewhere);

  EXPECT_EQ(*locate_library_file(in_media, store_.index.get()), (LibraryMatch{Kind::unindexed, in_media.string()}));
  EXPECT_EQ(*locate_library_file(in_media, nullptr), (LibraryMatch{Kind::unindexed, in_media.string()}));
  EXPECT_EQ(*locate_library_file(elsewhere, store_.index.get()), LibraryMatch{});
  auto a = note("a.md", "status: done\nsource_file: " + in_media.string() + "\n");
  auto b = note("b.md", "status: done\nsource_file_xxhash: " + hash + "\ncaptured_at: 2024-01-01T00:00:00Z\n");
  auto c = note("c.md", "status: done\nsource_file_xxhash: " + hash + "\ncaptured_at: 2025-01-01T00:00:00Z\n");
  EXPECT_EQ(*locate_library_file(in_media, store_.index.get()), (LibraryMatch{Kind::indexed, a.string()}));
  EXPECT_EQ(*locate_library_file(elsewhere, store_.index.get()), (LibraryMatch{Kind::indexed, c.string()}));
  EXPECT_EQ(*locate_library_file(elsewhere, nullptr), LibraryMatch{});
  EXPECT_EQ(*locate_library_file(stranger, store_.index.get()), LibraryMatch{});
  // A link whose target lies in Media counts as inside.
  fs::create_symlink(in_media, store_.dir.path() / "Downloads/link.m4a");
  EXPECT_EQ(*locate_library_file(store_.dir.path() / "Downloads/link.m4a", store_.index.get()),
            (LibraryMatch{Kind::indexed, a.string()}));
  (void)b;

  const fs::path missing = store_.dir.path() / "nowhere.m4a";
  auto failed = locate_library_file(missing, store_.index.get());
  EXPECT_EQ(failed.error().message(), missing.string() + " does not exist");
}

}  // namespace
}  // namespace qm::services
