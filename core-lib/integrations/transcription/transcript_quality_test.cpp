#include "core-lib/integrations/transcription/transcript_quality.h"

#include <gtest/gtest.h>

namespace qm::integrations::transcription {
namespace {

std::string times(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TranscriptQuality, RepetitionNeedsEnoughBytes) {
  EXPECT_EQ(transcript_quality_warning(""), std::nullopt);
  EXPECT_EQ(find_adjacent_repetition("abcabcab"), std::nullopt);  // 8 bytes
  EXPECT_EQ(transcript_quality_warning(times("abc", 3)), std::nullopt);
  EXPECT_EQ(transcript_quality_warning(times("abc", 6)),
            "Quality issues detected (full text preserved): adjacent_repetition unit=\"abc\" run=6");
  auto ha = find_adjacent_repetition(times("ha", 10));
  ASSERT_TRUE(ha);
  EXPECT_EQ(ha->unit, "haha");
  EXPECT_EQ(ha->run, 5u);
  EXPECT_EQ(transcript_quality_warning(times("la ", 8)),
            "Quality issues detected (full text preserved): adjacent_repetition unit=\"la \" run=8");
  EXPECT_EQ(transcript_quality_warning(times("la ", 7)), std::nullopt);
}

TEST(TranscriptQuality, BestRunIsTheShorterEarlierUnit) {
  // "xyz" three times (9 bytes) beats the longer unit with the same count;
  // it fails the size test, so nothing is reported.
  const std::string text = times("xyz", 3) + " " + times("hello world ", 3);
  auto found = find_adjacent_repetition(text);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->unit, "xyz");
  EXPECT_EQ(found->start, 0u);
  EXPECT_TRUE(analyse_transcript_quality(text).empty());
}

TEST(TranscriptQuality, ReplacementDiversityAndScripts) {
  std::string two = "ab\uFFFDcd\uFFFDef";
  EXPECT_TRUE(analyse_transcript_quality(two).empty());
  // Exactly 100 characters: three replacement characters among varied digits.
  std::string hundred = times("\uFFFD", 3);
  const char* digits = "0123456789 .,;:-+=*/";
  for (int i = 0; i < 97; ++i) hundred += digits[(i * 7 + i / 20) % 20];
  auto issues = analyse_transcript_quality(hundred);
  ASSERT_FALSE(issues.empty());
  EXPECT_EQ(quality_issue_text(issues.front()), "replacement_chars count=3 ratio=0.0300");

  EXPECT_TRUE(analyse_transcript_quality(std::string(99, 'q')).size() == 1);  // repetition only
  issues = analyse_transcript_quality(std::string(100, 'q'));
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(quality_issue_text(issues[0]), "adjacent_repetition unit=\"qqq\" run=33");
  EXPECT_EQ(quality_issue_text(issues[1]), "low_diversity unique_5gram_ratio=0.010");

  EXPECT_TRUE(analyse_transcript_quality("hello \u043c\u0438\u0440").empty());
  EXPECT_EQ(transcript_quality_warning("he\u043bllo"),
            "Quality issues detected (full text preserved): mixed_scripts distinct=2 no_boundary_transitions=2");
  issues = analyse_transcript_quality("\u65e5\u672c\u3054\u30ab\u30bf");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(quality_issue_text(issues[0]), "mixed_scripts distinct=3 no_boundary_transitions=2");
  EXPECT_EQ(quality_issue_text(AdjacentRepetition{"a\"\\\n\x01", 3}),
            "adjacent_repetition unit=\"a\\\"\\\\\\n\\u{1}\" run=3");
}

TEST(TranscriptQuality, Coverage) {
  EXPECT_EQ(transcript_truncation_warning(600, 500),
            "The transcript ends at 8:20 of a 10:00 recording (text kept as transcribed).");
  EXPECT_EQ(transcript_truncation_warning(100, 80), std::nullopt);
  EXPECT_EQ(transcript_truncation_warning(1000, 850), std::nullopt);
  EXPECT_EQ(transcript_truncation_warning(3725, 5),
            "The transcript ends at 0:05 of a 1:02:05 recording (text kept as transcribed).");
  EXPECT_EQ(clock_duration_text(-3), "0:00");
  EXPECT_EQ(clock_duration_text(59.5), "1:00");
  EXPECT_EQ(clock_duration_text(3599), "59:59");
}

TEST(DurationText, Short) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 s"}, {119, "119 s"}, {120, "2 min"}, {179, "2 min"}, {180, "3 min"}};
  for (const auto& [secs, text] : cases) EXPECT_EQ(format_duration_short(secs), text) << secs;
}

}  // namespace
}  // namespace qm::integrations::transcription
