#include "core/models/service_texts.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"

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
  EXPECT_EQ(codec::read_from_text<WhisperBackend>(R"("cpu-build")"), WhisperBackend::cpu_build);
  auto gpu = codec::read_from_value<WhisperBackend>(json::Value("gpu"));
  ASSERT_FALSE(gpu);
  EXPECT_EQ(gpu.error().display(),
            "unknown variant `gpu`, expected one of `metal`, `vulkan`, `cpu-build`, `cpu-by-config`, `cpu-fallback`");
}

TEST(ServiceTexts, GeocodeResultKeys) {
  auto read = codec::read_from_text<GeocodeResult>(
      R"({"locality": "Leeds", "country": "United Kingdom", "extra": {"a": [1]}, "Locality": "x", "admin_area": "y"})");
  ASSERT_TRUE(read) << read.error().display();
  GeocodeResult want;
  want.locality = "Leeds";
  want.country = "United Kingdom";
  EXPECT_EQ(*read, want);
  auto all =
      codec::read_from_text<GeocodeResult>(R"({"adminArea": "England", "subLocality": "Headingley", "error": null})");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->admin_area, "England");
  EXPECT_EQ(all->sub_locality, "Headingley");
  auto wrong = codec::read_from_text<GeocodeResult>(R"("x")");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().display().find("struct GeocodeResult"), std::string::npos) << wrong.error().display();
}

TEST(ServiceTexts, DownloadReadRuleIsAddedOnce) {
  auto settings = json::parse(
      R"j({"permissions": {"allow": ["Bash(ls)", 3, "read(~/.browser-automation/downloads/**)"]}, "x": 1})j");
  ASSERT_TRUE(settings) << settings.error().display();
  EXPECT_TRUE(add_browser_downloads_read_rule(*settings));
  EXPECT_FALSE(add_browser_downloads_read_rule(*settings));
  EXPECT_EQ(json::to_text(*settings),
            R"j({"permissions":{"allow":["Bash(ls)",3,"read(~/.browser-automation/downloads/**)",)j"
            R"j("Read(~/.browser-automation/downloads/**)"]},"x":1})j");
  for (const char* text : {R"j({})j", R"j({"permissions": {"allow": "x"}})j", R"j({"permissions": []})j", R"j([])j"}) {
    auto other = json::parse(text);
    ASSERT_TRUE(other);
    const json::Value before = *other;
    EXPECT_FALSE(add_browser_downloads_read_rule(*other)) << text;
    EXPECT_EQ(*other, before);
  }
}

}  // namespace
}  // namespace qm::models
