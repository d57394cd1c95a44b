#include "core-lib/services/transcription_workflow.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(resolve_audio_source_path("/v/n.md", "rec.m4a", fm).error().message(),
            "Voice memos only available on macOS");
  fm.voice_source = VoiceSource::legacy_documents_folder;
  EXPECT_EQ(resolve_audio_source_path("/v/n.md", "rec.m4a", fm).error().message(),
            "/v/n.md is a pre-v0.6.0 voice file (voice_source: documents_folder); its source folder no longer "
            "exists, so its audio cannot be located");
}

}  // namespace
}  // namespace qm::services
