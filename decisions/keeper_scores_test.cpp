#include "decisions/keeper_scores.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::decisions {
namespace {

TEST(AssetNoteRichness, PointsPerProcessedLine) {
  testing::TempDir dir;
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"", 0},
      {"caption: ab", 40},
      {"caption: a", 0},
      {"visual_status: done \ntriage_status:", 25},
      {"---\r\nvisual_status: done\r\naudio_status: done\r\n---\r\n", 30},
      {"transcription: a\ntranscription: ab\npeople: \npeople: x\nlocation_name: \nlocation_name: a", 15},
      {"caption: a long caption\ncaption: again and again", 80},
      {std::string(50, '\n') + "caption: too late", 0},
      {std::string(49, '\n') + "caption: just in", 40},
      {"caption: \xff\xfe broken", 0},
  };
  for (const auto& [text, points] : cases) {
    EXPECT_EQ(asset_note_richness(dir.write("note.md", text)), points) << text;
  }
  EXPECT_EQ(asset_note_richness(dir / "missing.md"), 0u);
  EXPECT_EQ(asset_note_richness(dir.path()), 0u);
}

TEST(VoiceMemoKeeper, ScoresAndCaptureDay) {
  EXPECT_EQ(voice_memo_keeper_score({.transcript_len = 25000}), 10000u);
  EXPECT_EQ(voice_memo_keeper_score({.transcript_len = -5}), 0u);
  EXPECT_EQ(voice_memo_keeper_score({.accepted = true}), 50000u);
  EXPECT_EQ(voice_memo_keeper_score({.transcript_len = 1, .accepted = true, .audio_done = true, .only_txt = true}),
            100001u);

  EXPECT_FALSE(path_has_capture_day("a/1970/01/01/x", std::nullopt));
  EXPECT_FALSE(path_has_capture_day("1970/01/01/x", 0));
  EXPECT_TRUE(path_has_capture_day("a/1970/01/01/x", 0));
  EXPECT_TRUE(path_has_capture_day("a/1969/12/31/x", -1));
  EXPECT_TRUE(path_has_capture_day("Media/2024/03/07/a.m4a", 1709769600 + 86399));
  EXPECT_FALSE(path_has_capture_day("Media\\2024\\03\\07\\a.m4a", 1709769600));
  EXPECT_FALSE(path_has_capture_day("/99999/01/01/", 3'093'527'980'800LL));
}

TEST(DominantValue, CountAndShare) {
  EXPECT_EQ(dominant_value({{"Oslo", 3}, {"Bergen", 1}}, 12), "Oslo");
  EXPECT_EQ(dominant_value({{"Oslo", 2}}, 4), std::nullopt);
  EXPECT_EQ(dominant_value({{"Oslo", 3}}, 13), std::nullopt);
  EXPECT_EQ(dominant_value({}, 4), std::nullopt);
  EXPECT_EQ(dominant_value({{"Oslo", 3}}, 0), std::nullopt);
}

}  // namespace
}  // namespace qm::decisions
