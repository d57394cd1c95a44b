#include "core-lib/services/registry_index/voice_memos.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/testing/query_fixture.h"

namespace qm::index {
namespace {

using testing::QueryFixture;
using testing::ScopedTimeZone;

class VoiceMemos : public QueryFixture {};

TEST_F(VoiceMemos, EmptyIndexGivesEmptyList) {
  auto memos = list_voice_memos(*index);
  ASSERT_TRUE(memos) << memos.error().display();
  EXPECT_TRUE(memos->empty());
}

TEST_F(VoiceMemos, ListsMemosNewestFirstWithTheirColumns) {
  ScopedTimeZone zone("Asia/Tokyo");  // the capture time is written in UTC whatever the zone
  add_item({{"file_path", std::string("/v/undated.md")}, {"item_type", std::string("voice_memo")}});
  add_item({{"file_path", std::string("/v/full.md")},
            {"item_type", std::string("voice_memo")},
            {"captured_at", std::int64_t{1714551300}},
            {"transcription", std::string("hello")},
            {"audio_status", std::string("done")},
            {"status", std::string("done")},
            {"voice_source", std::string("AppRecorded")},
            {"source_file", std::string("/m/a.m4a")},
            {"transcript_only", std::int64_t{0}},
            {"transcription_error", std::string("none")},
            {"transcription_accepted", std::int64_t{1}},
            {"duration_secs", std::int64_t{12}},
            {"title", std::string("Walk")}});
  add_item({{"file_path", std::string("/v/older.md")},
            {"item_type", std::string("voice_memo")},
            {"captured_at", std::int64_t{1000}},
            {"duration_secs", 2.5}});
  add_item({{"file_path", std::string("/v/photo.md")},
            {"item_type", std::string("photo")},
            {"captured_at", std::int64_t{5000}}});
  add_item({{"file_path", std::string("/v/broken.md")},
            {"item_type", std::string("voice_memo")},
            {"captured_at", std::int64_t{2000}},
            {"duration_secs", std::string("long")}});

  auto memos = list_voice_memos(*index);
  ASSERT_TRUE(memos) << memos.error().display();
  ASSERT_EQ(memos->size(), 3u);

  VoiceMemoRow full{"/v/full.md", "2024-05-01T08:15:00+00:00",
                    "hello",      "done",
                    "done",       "AppRecorded",
                    "/m/a.m4a",   false,
                    "none",       true,
                    12.0,         "Walk"};
  EXPECT_EQ((*memos)[0], full);
  EXPECT_EQ((*memos)[1].file_path, "/v/older.md");
  EXPECT_EQ((*memos)[1].captured_at, "1970-01-01T00:16:40+00:00");
  EXPECT_EQ((*memos)[1].duration_secs, 2.5);

  const VoiceMemoRow& undated = (*memos)[2];
  EXPECT_EQ(undated.file_path, "/v/undated.md");
  EXPECT_EQ(undated.captured_at, std::nullopt);
  EXPECT_EQ(undated.status, "pending");
  EXPECT_EQ(undated.audio_status, std::nullopt);
  EXPECT_EQ(undated.transcript_only, std::nullopt);
  EXPECT_EQ(undated.transcription_accepted, std::nullopt);
}

}  // namespace
}  // namespace qm::index
