#include "base/asset_note_names.h"

#include <chrono>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "base/testing/log_capture.h"

namespace qm::base {
namespace {
namespace fs = std::filesystem;

std::string today_utc_folder() {
  const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const std::chrono::year_month_day ymd{days};
  return fmt::format("{:04}/{:02}/{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

TEST(AssetNoteNames, StemIsUtcTimeAndUpperCaseHashPrefix) {
  EXPECT_EQ(asset_note_stem("2024-05-06T11:30:15+02:00", "1a2b3c4d5e6f"), "20240506 093015-1A2B3C4D");
  EXPECT_EQ(asset_note_stem("2024-05-06T11:30:15+02:00", "ab12"), "20240506 093015-AB12");
  // Lenient readings: blank or 't' separator, fractions, "UTC" in any case.
  EXPECT_EQ(asset_note_stem("2024-05-06 09:30:15.250Z", "ff"), "20240506 093015-FF");
  EXPECT_EQ(asset_note_stem("2024-05-06t09:30:15utc", "ff"), "20240506 093015-FF");
  EXPECT_EQ(asset_note_stem("2024-05-06T09:30:15 UTC", "ff"), "20240506 093015-FF");
  EXPECT_EQ(asset_note_stem("2024-12-31T23:30:00-02:00", ""), "20250101 013000-");
}

TEST(AssetNoteNames, UnreadableCaptureTimeGivesTheCurrentTimeSilently) {
  testing::LogCapture logs;
  const std::string stem = asset_note_stem("yesterday", "abc");
  EXPECT_EQ(stem.size(), 19u);
  EXPECT_TRUE(stem.ends_with("-ABC"));
  EXPECT_TRUE(parse_asset_note_stem(stem));
  EXPECT_TRUE(logs.lines().empty());
}

TEST(AssetNoteNames, StemsReadBackIntoTimeAndRest) {
  using P = ParsedAssetNoteStem;
  EXPECT_EQ(parse_asset_note_stem("20240506 093015-1A2B3C4D"), (P{"2024-05-06T09:30:15Z", "1A2B3C4D"}));
  EXPECT_EQ(parse_asset_note_stem("20240506 093015abc-x"), (P{"2024-05-06T09:30:15Z", "x"}));
  EXPECT_EQ(parse_asset_note_stem("20240229 235959-a-b"), (P{"2024-02-29T23:59:59Z", "a-b"}));
  for (const char* bad :
       {"20240506 093015-", "20241306 093015-x", "20240532 093015-x", "20240506 253015-x", "20230229 093015-x",
        "20240506T093015-x", "2024050 093015-xx", "20240506 0930-15x", "2024-506 093015-x", "20240506 093015x"}) {
    EXPECT_FALSE(parse_asset_note_stem(bad)) << bad;
  }
  // What the stem writer makes, the reader takes back.
  EXPECT_EQ(parse_asset_note_stem(asset_note_stem("2031-01-02T03:04:05Z", "deadbeef99")),
            (P{"2031-01-02T03:04:05Z", "DEADBEEF"}));
}

TEST(AssetNoteNames, NotePathsAreFiledByTheUtcDay) {
  const fs::path base = "/vault/Registry";
  EXPECT_EQ(voice_asset_path(base, "2024-12-31T23:30:00-02:00", "20250101 013000-AB"),
            fs::path("/vault/Registry/voice/2025/01/01/20250101 013000-AB.md"));
  EXPECT_EQ(identity_voice_asset_path(base, "alice/local/work-pc", "2024-05-06T09:30:15Z", "s"),
            fs::path("/vault/Registry/alice/local/work-pc/voice/2024/05/06/s.md"));
  EXPECT_EQ(identity_media_asset_path(base, "alice/cloud/icloud", "2024-05-06T00:30:15+01:00", "s"),
            fs::path("/vault/Registry/alice/cloud/icloud/media/2024/05/05/s.md"));
}

TEST(AssetNoteNames, UnreadableCaptureTimeInAPathIsLoggedAndUsesToday) {
  testing::LogCapture logs;
  const fs::path p = voice_asset_path("/b", "yesterday", "s");
  EXPECT_EQ(p, fs::path("/b/voice/" + today_utc_folder() + "/s.md"));
  EXPECT_EQ(logs.at(log::Level::warn),
            std::vector<std::string>{"Failed to parse date 'yesterday', using current date"});
}

}  // namespace
}  // namespace qm::base
