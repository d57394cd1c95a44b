#include "core-lib/workers/gpu_caption_triage.h"

#include <gtest/gtest.h>

namespace qm::workers {
namespace {

using Kind = GpuJobOutcome::Kind;

TEST(CaptionBreaker, OpensOnTheFifthFatalFailureWithoutASuccessBetween) {
  const GpuJobOutcome fatal{Kind::failed, "Ollama API error (HTTP 500 Internal Server Error): boom"};
  const GpuJobOutcome skipped{Kind::skipped, "Vision model 'm' still downloading \u2014 will retry automatically"};
  const GpuJobOutcome harmless{Kind::failed, "Failed to parse Ollama response JSON"};
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(caption_breaker_step(count, fatal));
  EXPECT_FALSE(caption_breaker_step(count, GpuJobOutcome{Kind::success, {}}));
  EXPECT_EQ(count, 0u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(caption_breaker_step(count, fatal));
    EXPECT_FALSE(caption_breaker_step(count, skipped));
    EXPECT_FALSE(caption_breaker_step(count, harmless));
  }
  auto reason = caption_breaker_step(count, fatal);
  ASSERT_TRUE(reason);
  EXPECT_EQ(
      *reason,
      "VLM backend produced 5 consecutive fatal errors \u2014 pausing captioning. Last: Ollama API error (HTTP 500 "
      "Internal Server Error): boom");
  EXPECT_TRUE(caption_breaker_step(count, fatal));  // 6: the daemon decides whether it was open already
}

TEST(CaptionBreaker, ReasonIsCutAtACharacterBoundary) {
  EXPECT_EQ(shorten_reason(std::string(300, 'x'), 200), std::string(200, 'x') + "\u2026");
  const std::string text = std::string(199, 'x') + "\u00e9" + "tail";
  EXPECT_EQ(shorten_reason(text, 200), std::string(199, 'x') + "\u2026");
  EXPECT_EQ(shorten_reason("short", 200), "short");
}

TEST(CaptionOutcome, SkippedOnlyForPassingTroubles) {
  struct Case {
    const char* message;
    Kind kind;
  };
  const Case cases[] = {
      {"ollama not available \u2014 will retry automatically", Kind::skipped},
      {"Vision model 'm' still downloading \u2014 will retry automatically", Kind::skipped},
      {"Asset no longer pending", Kind::skipped},
      {"Asset is locked", Kind::skipped},
      {"Failed to fetch image: Source file not found: /x", Kind::skipped},
      {"Failed to send request to Ollama", Kind::failed},
      {"Ollama API error (HTTP 500 Internal Server Error): x", Kind::failed},
  };
  for (const Case& c : cases) EXPECT_EQ(caption_error_outcome(c.message).kind, c.kind) << c.message;
  EXPECT_TRUE(is_fatal_local_engine_error("dispatch_call timed out"));
  EXPECT_FALSE(is_fatal_local_engine_error("Ollama API error (HTTP 404 Not Found)"));
  EXPECT_TRUE(is_local_engine_unavailable("OLLAMA Not Available"));
}

}  // namespace
}  // namespace qm::workers
