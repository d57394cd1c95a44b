#include "core-lib/integrations/transcription/transcribe_error.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_dir.h"

namespace qm::integrations::transcription {
namespace {
namespace fs = std::filesystem;

TEST(TranscribeError, DescribeSortsTheFailures) {
  qm::testing::TempDir dir;
  const fs::path fresh = dir.path() / "fresh.m4a";
  std::ofstream(fresh) << "x";
  const fs::path tmp = dir.path() / "tmp";
  const auto now = fs::file_time_type::clock::now();
  const std::string refused = R"(Vudu transcribe failed: {"error":{"message":"bad","code":"invalid_audio"}})";

  auto e = describe_transcribe_error(std::string(kSendFailedPrefix) + ": x " + std::string(kInvalidAudioCode), fresh,
                                     tmp, now);
  EXPECT_EQ(transcribe_error_text(e),
            "Stalled: the dezozodirud engine did not answer: Failed to send transcribe "
            "request to sona: x \"code\":\"invalid_audio\"");
  EXPECT_EQ(transcribe_error_text(describe_transcribe_error("Vudu transcribe failed: boom", fresh, tmp, now)),
            "Vudu transcribe failed: boom");
  // A fresh file elsewhere may still be written.
  e = describe_transcribe_error(refused, fresh, tmp, now);
  EXPECT_EQ(transcribe_error_text(e), "Stalled: the audio file cannot be read yet: " + refused);
  // Inside the temporary folder, or an hour old: finished but unusable.
  e = describe_transcribe_error(refused, fresh, dir.path(), now);
  EXPECT_EQ(transcribe_error_text(e),
            "Not applicable: the audio file is empty or unfinished, so there is nothing to transcribe");
  EXPECT_TRUE(std::holds_alternative<NotApplicable>(
      describe_transcribe_error(refused, fresh, tmp, now + std::chrono::seconds(3600))));
  EXPECT_TRUE(std::holds_alternative<Stalled>(
      describe_transcribe_error(refused, fresh, tmp, now + std::chrono::seconds(3599))));
  // A file that cannot be read does not count as old.
  EXPECT_TRUE(std::holds_alternative<Stalled>(
      describe_transcribe_error(refused, dir.path() / "gone.m4a", tmp, now + std::chrono::hours(5))));
  // Component by component: "/tmpfoo" is not inside "/tmp".
  EXPECT_TRUE(std::holds_alternative<Stalled>(
      describe_transcribe_error(refused, fs::path(dir.path().string() + "x") / "a.m4a", dir.path(), now)));

  EXPECT_EQ(transcribe_error_text(Preempted{}), "Transcription aborted");
  EXPECT_EQ(transcribe_error_text(Timeout{}), "Transcription stalled \u2014 no progress from sona for 10 minutes");
}

TEST(TranscribeError, TransientStreamErrors) {
  EXPECT_TRUE(is_transient_stream_error("Error reading sona stream chunk: error decoding response body: x"));
  EXPECT_TRUE(is_transient_stream_error("Connection RESET by peer"));
  EXPECT_TRUE(is_transient_stream_error("unexpected EOF"));
  EXPECT_FALSE(is_transient_stream_error("operation timed out"));
}

TEST(TranscribeError, ThreadsAndBackends) {
  EXPECT_EQ(cpu_thread_count_for(12), 8);
  EXPECT_EQ(cpu_thread_count_for(2), 2);
  EXPECT_EQ(cpu_thread_count_for(5), 4);
  EXPECT_EQ(cpu_thread_count_for(std::nullopt), 2);
  for (auto b : {WhisperBackend::metal, WhisperBackend::vulkan, WhisperBackend::cpu_build,
                 WhisperBackend::cpu_by_config, WhisperBackend::cpu_fallback})
    EXPECT_EQ(parse_whisper_backend(whisper_backend_text(b)), b);
  EXPECT_EQ(parse_whisper_backend("gpu").error().display(),
            "unknown variant `gpu`, expected one of `metal`, `vulkan`, `cpu-build`, `cpu-by-config`, `cpu-fallback`");
  EXPECT_EQ(backend_for_gpu_engine("x86_64"), WhisperBackend::vulkan);
  EXPECT_EQ(backend_for_gpu_engine("aarch64"), WhisperBackend::cpu_build);
  EXPECT_EQ(backend_of_engine(true, true), WhisperBackend::cpu_by_config);
  EXPECT_EQ(backend_of_engine(true, std::nullopt), WhisperBackend::cpu_fallback);
}

}  // namespace
}  // namespace qm::integrations::transcription
