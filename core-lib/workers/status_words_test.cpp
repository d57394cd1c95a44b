#include "core-lib/workers/status_words.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/workers/asset_status.h"

namespace qm::workers {
namespace {

TEST(WorkerText, StatusWords) {
  EXPECT_EQ(*audio_status_word(models::AudioStatus::not_applicable), "notapplicable");
  EXPECT_EQ(*audio_status_word(models::AudioStatus::cancelled), "cancelled");
  EXPECT_EQ(*visual_status_word(models::VisualStatus::not_applicable), "notapplicable");
  EXPECT_EQ(*visual_status_word(models::VisualStatus::processing), "processing");
  EXPECT_FALSE(audio_status_word(std::nullopt));
  EXPECT_EQ(asset_status_word(models::AssetStatus::done), "done");
  EXPECT_EQ(audio_status_name(models::AudioStatus::not_applicable), "NotApplicable");
}

TEST(WorkerText, LocalEngineClasses) {
  struct Case {
    std::string_view text;
    bool unavailable;
    bool fatal;
  };
  const Case cases[] = {
      {"", false, false},
      {"caption: OLLAMA Not Available at port 1", true, false},
      {"SwiftLM not available", true, false},
      {"llama runner process has terminated: exit status 2", false, true},
      {"Llama runner process has terminated", false, false},
      {"Ollama API error (HTTP 500): boom", false, true},
      {"Ollama API error (HTTP 503) busy", false, true},
      {"Ollama API error (HTTP 404)", false, false},
      {"ollama not available: connection refused", true, true},
      {"dispatch_call timed out after 30s", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_local_engine_unavailable(c.text), c.unavailable) << c.text;
    EXPECT_EQ(is_fatal_local_engine_error(c.text), c.fatal) << c.text;
  }
}

TEST(WorkerText, ShortenReasonCutsOnCharacterBoundary) {
  EXPECT_EQ(shorten_reason("", 200), "");
  const std::string exact(200, 'a');
  EXPECT_EQ(shorten_reason(exact, 200), exact);
  EXPECT_EQ(shorten_reason(exact + "b", 200), exact + "\u2026");
  const std::string split = std::string(199, 'a') + "\u00e9" + "zz";  // é at bytes 200 and 201
  EXPECT_EQ(shorten_reason(split, 200), std::string(199, 'a') + "\u2026");
  EXPECT_EQ(workstream_run_now_instruction().size(), 118u);
}

TEST(AssetStatusUpdate, JsonForm) {
  AssetStatusUpdate u{"/v/voice/a.md", "processing", "processing", std::nullopt, "voice_memo",
                      "segment_7",     std::nullopt, std::nullopt, "hello"};
  EXPECT_EQ(codec::to_json_text(u),
            R"({"file_path":"/v/voice/a.md","status":"processing","audio_status":"processing",)"
            R"("visual_status":null,"item_type":"voice_memo","detail":"segment_7","partial_text":"hello"})");
  u.progress_percent = float_figure(12.5f);
  EXPECT_EQ(float_figure(33.3f), 33.3);
  u.transcribed_secs = 3.0;
  u.partial_text.reset();
  EXPECT_EQ(codec::to_json_text(u),
            R"({"file_path":"/v/voice/a.md","status":"processing","audio_status":"processing",)"
            R"("visual_status":null,"item_type":"voice_memo","detail":"segment_7","progress_percent":12.5,)"
            R"("transcribed_secs":3.0})");
}

}  // namespace
}  // namespace qm::workers
