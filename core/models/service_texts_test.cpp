#include "core/models/service_texts.h"

#include <gtest/gtest.h>

namespace qm::models {
namespace {

TEST(ServiceTexts, TranscribeFailureTexts) {
  using Kind = TranscribeFailure::Kind;
  EXPECT_EQ(transcribe_failure_text({Kind::aborted, "ignored"}), "Transcription aborted");
  EXPECT_EQ(transcribe_failure_text({Kind::stalled_ten_minutes, ""}),
            "Transcription stalled \xE2\x80\x94 no progress from sona for 10 minutes");
  EXPECT_EQ(transcribe_failure_text({Kind::not_applicable, "no audio"}), "Not applicable: no audio");
  EXPECT_EQ(transcribe_failure_text({Kind::stalled, "engine gone"}), "Stalled: engine gone");
  EXPECT_EQ(transcribe_failure_text({Kind::other, ""}), "");
  EXPECT_EQ(transcribe_failure_text({Kind::other, "boom"}), "boom");
}

TEST(ServiceTexts, WhisperBackendWords) {
  EXPECT_EQ(whisper_backend_text(WhisperBackend::cpu_by_config), "cpu-by-config");
  EXPECT_EQ(whisper_backend_text(WhisperBackend::cpu_fallback), "cpu-fallback");
}

}  // namespace
}  // namespace qm::models
