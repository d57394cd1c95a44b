#include "core-lib/services/registry_index/voice_memos.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/testing/query_fixture.h"

namespace qm::index {
namespace {

using testing::QueryFixture;
using testing::Row;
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

// Memos of many batches: runs of the same capture second, undated ones,
// one with a capture value that is text, photos between them.
class VoiceMemoBatches : public VoiceMemos {
 protected:
  void SetUp() override {
    for (int i = 0; i < 700; ++i) {
      Row row{{"file_path", "/v/" + std::to_string(i * 7919 % 1000) + ".md"}, {"item_type", std::string("voice_memo")}};
      if (i % 2 != 0) row.emplace_back("captured_at", std::int64_t{1000 + i / 40});
      add_item(row);
      add_item({{"file_path", "/p/" + std::to_string(i) + ".md"},
                {"item_type", std::string("photo")},
                {"captured_at", std::int64_t{1000 + i / 40}}});
    }
    add_item({{"file_path", std::string("/v/text-time.md")},
              {"item_type", std::string("voice_memo")},
              {"captured_at", std::string("soon")}});
    add_item({{"file_path", std::string("/v/real-time.md")},
              {"item_type", std::string("voice_memo")},
              {"captured_at", 1005.5}});
  }

  std::vector<std::string> paths_in_one_statement() {
    auto db = index->lock();
    auto memos = list_voice_memos(*db);
    EXPECT_TRUE(memos) << memos.error().display();
    std::vector<std::string> paths;
    for (const VoiceMemoRow& m : *memos) paths.push_back(m.file_path);
    return paths;
  }
};

TEST_F(VoiceMemoBatches, GiveTheMemosOfOneStatementInItsOrder) {
  const std::vector<std::string> whole = paths_in_one_statement();
  ASSERT_EQ(whole.size(), 701u) << "the memo whose capture is text is left out, as a row that cannot be read";
  std::vector<VoiceMemoRow> batched;
  auto listed = for_each_voice_memo(*index, [&](VoiceMemoRow&& m) {
    batched.push_back(std::move(m));
    return true;
  });
  ASSERT_TRUE(listed) << listed.error().display();
  auto db = index->lock();
  auto in_one = list_voice_memos(*db);
  ASSERT_TRUE(in_one);
  EXPECT_EQ(batched, *in_one);
  // Same-second memos by path; undated ones last.
  EXPECT_LT((*in_one)[1].file_path, (*in_one)[2].file_path);
  EXPECT_EQ(in_one->back().captured_at, std::nullopt);
}

TEST_F(VoiceMemoBatches, ChangesWhileTheListIsReadGiveNoMemoTwiceAndLoseNone) {
  const std::vector<std::string> before = paths_in_one_statement();
  std::map<std::string, int> given;
  int seen = 0;
  std::vector<std::string> removed;
  auto listed = for_each_voice_memo(*index, [&](VoiceMemoRow&& m) {
    ++given[m.file_path];
    // The index is free while a memo is handed on: rows are added before
    // and after the place reached, and one not yet given is removed.
    if (++seen % 100 == 0) {
      add_item({{"file_path", "/v/new-" + std::to_string(seen) + ".md"},
                {"item_type", std::string("voice_memo")},
                {"captured_at", std::int64_t{seen % 200 == 0 ? 5000 : 1001}}});
      const std::string& later = before[before.size() - static_cast<std::size_t>(seen) / 100];
      auto db = index->lock();
      EXPECT_TRUE(db->execute("DELETE FROM registry_items WHERE file_path = '" + later + "'"));
      removed.push_back(later);
    }
    return true;
  });
  ASSERT_TRUE(listed) << listed.error().display();
  for (const std::string& path : before) {
    if (std::find(removed.begin(), removed.end(), path) != removed.end()) continue;
    EXPECT_EQ(given[path], 1) << path;
  }
  for (const auto& [path, times] : given) EXPECT_EQ(times, 1) << path;
}

// Each memo is read into the room of one given before it: a memo with
// nothing after one with every column, or after a row that could not be
// read, keeps none of their values.
TEST_F(VoiceMemos, EachMemoHoldsOnlyItsOwnValues) {
  const auto expected = [](int i) {
    VoiceMemoRow m;
    m.file_path = "/v/" + std::to_string(100000 + i) + ".md";
    m.captured_at = utc_rfc3339(2000000 - i);
    m.status = "pending";
    if (i % 2 == 0) {
      m.transcription = "words of " + std::to_string(i);
      m.audio_status = "done";
      m.status = "done";
      m.voice_source = "AppRecorded";
      m.source_file = "/m/" + std::to_string(i) + ".m4a";
      m.transcript_only = i % 4 == 0;
      m.transcription_error = "err";
      m.transcription_accepted = true;
      m.duration_secs = i + 0.5;
      m.title = "title " + std::to_string(i);
    }
    return m;
  };
  std::vector<VoiceMemoRow> want;
  for (int i = 0; i < 600; ++i) {
    const VoiceMemoRow m = expected(i);
    Row row{{"file_path", m.file_path},
            {"item_type", std::string("voice_memo")},
            {"captured_at", std::int64_t{2000000 - i}}};
    if (i % 2 == 0)
      for (const auto& [column, value] : Row{{"transcription", *m.transcription},
                                             {"audio_status", *m.audio_status},
                                             {"status", m.status},
                                             {"voice_source", *m.voice_source},
                                             {"source_file", *m.source_file},
                                             {"transcript_only", std::int64_t{i % 4 == 0}},
                                             {"transcription_error", *m.transcription_error},
                                             {"transcription_accepted", std::int64_t{1}},
                                             {"duration_secs", *m.duration_secs},
                                             {"title", *m.title}})
        row.emplace_back(column, value);
    add_item(row);
    want.push_back(m);
    // A row that cannot be read, just after this memo: left out.
    if (i % 7 == 0)
      add_item({{"file_path", m.file_path + "x"},
                {"item_type", std::string("voice_memo")},
                {"captured_at", std::int64_t{2000000 - i}},
                {"title", std::string("stale")},
                {"duration_secs", std::string("long")}});
  }
  std::vector<VoiceMemoRow> batched;
  auto listed = for_each_voice_memo(*index, [&](VoiceMemoRow&& m) {
    batched.push_back(m);  // copied, as a writer of the list reads it
    return true;
  });
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_EQ(batched, want);
  auto db = index->lock();
  auto in_one = list_voice_memos(*db);
  ASSERT_TRUE(in_one) << in_one.error().display();
  EXPECT_EQ(*in_one, want);
}

TEST_F(VoiceMemoBatches, StopsWhereTheVisitSaysSo) {
  int visited = 0;
  auto listed = for_each_voice_memo(*index, [&](VoiceMemoRow&&) { return ++visited < 300; });
  ASSERT_TRUE(listed);
  EXPECT_EQ(visited, 300);
}

}  // namespace
}  // namespace qm::index
