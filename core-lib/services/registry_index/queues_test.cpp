#include "core-lib/services/registry_index/queues.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core-lib/services/registry_index/test_support.h"

namespace qm::index {
namespace {

using testing::LogCapture;
using testing::TempIndex;

std::vector<std::string> paths_of(const std::vector<PendingItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.file_path);
  return out;
}

TEST(PendingAudioItems, OrdersByClassThenCaptureThenWriteTime) {
  TempIndex t;
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, audio_status, voice_source, captured_at, indexed_at) VALUES
      ('/r/voice/plain-old.md', 'voice_memo', 'pending', 'MediaFolder', 100, '2024-01-01 00:00:00'),
      ('/r/voice/plain-new.md', 'voice_memo', 'pending', NULL, 200, '2024-01-01 00:00:00'),
      ('/r/voice/plain-undated.md', 'voice_memo', 'pending', NULL, NULL, '2024-01-01 00:00:00'),
      ('/r/Media/app.md', 'voice_memo', 'pending', 'AppRecorded', 50, '2024-01-01 00:00:00'),
      ('/r/Media/clip.md', 'video', 'pending', NULL, 10, '2024-01-01 00:00:00'),
      ('/r/photos/clip.md', 'video', 'pending', NULL, 999, '2024-01-01 00:00:00'),
      ('/r/voice/same-a.md', 'voice_memo', 'pending', NULL, 150, '2024-01-01 00:00:01'),
      ('/r/voice/same-b.md', 'voice_memo', 'pending', NULL, 150, '2024-01-01 00:00:02'),
      ('/r/voice/done.md', 'voice_memo', 'done', NULL, 500, '2024-01-01 00:00:00'),
      ('/r/photos/p.md', 'photo', 'pending', NULL, 500, '2024-01-01 00:00:00');
  )sql");
  LogCapture log;
  auto all = pending_audio_items(*t.index, false);
  ASSERT_TRUE(all);
  EXPECT_EQ(paths_of(*all), (std::vector<std::string>{
                                "/r/Media/app.md",        // app-recorded, even under Media
                                "/r/Media/clip.md",       // media folder, any letter case
                                "/r/voice/plain-new.md",  // other memos, newest first
                                "/r/voice/same-b.md",     // same time: written later first
                                "/r/voice/same-a.md", "/r/voice/plain-old.md",
                                "/r/voice/plain-undated.md",  // no capture time last
                                "/r/photos/clip.md",          // other videos
                            }));
  EXPECT_EQ((*all)[6].captured_at, std::nullopt);
  EXPECT_EQ(log.count("Registry index: found 8 pending audio items in "), 1);

  auto app = pending_audio_items(*t.index, true);
  EXPECT_EQ(paths_of(*app), std::vector<std::string>{"/r/Media/app.md"});
}

TEST(PendingVisualItems, HoldsBackItemsUntilTheirRetryTimeHasPassed) {
  TempIndex t;
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, visual_status, captured_at, caption_retry_after) VALUES
      ('/r/photos/a.md', 'photo', 'pending', 300, NULL),
      ('/r/media/b.md', 'video', 'pending', 100, NULL),
      ('/r/photos/undated.md', 'photo', 'pending', NULL, NULL),
      ('/r/photos/soon.md', 'photo', 'pending', 200, unixepoch() + 60),
      ('/r/photos/later.md', 'photo', 'pending', 200, unixepoch() + 3600),
      ('/r/photos/past.md', 'photo', 'pending', 250, unixepoch() - 1),
      ('/r/voice/m.md', 'voice_memo', 'pending', 400, NULL);
  )sql");
  auto items = pending_visual_items(*t.index);
  ASSERT_TRUE(items);
  EXPECT_EQ(paths_of(*items),
            (std::vector<std::string>{"/r/media/b.md", "/r/photos/a.md", "/r/photos/past.md", "/r/photos/undated.md"}));
  auto positions = queue_positions(*t.index);
  ASSERT_TRUE(positions);
  EXPECT_EQ(positions->visual,
            (std::map<std::string, std::int64_t>{
                {"/r/media/b.md", 1}, {"/r/photos/a.md", 2}, {"/r/photos/past.md", 3}, {"/r/photos/undated.md", 4}}));
}

TEST(QueuePositions, FollowTheQueuesAndCoverItemsInBoth) {
  TempIndex t;
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, audio_status, visual_status, voice_source, captured_at) VALUES
      ('/r/photos/v.md', 'video', 'pending', 'pending', NULL, 10),
      ('/r/voice/m.md', 'voice_memo', 'pending', NULL, 'AppRecorded', 5);
  )sql");
  auto positions = queue_positions(*t.index);
  ASSERT_TRUE(positions);
  EXPECT_EQ(positions->audio, (std::map<std::string, std::int64_t>{{"/r/voice/m.md", 1}, {"/r/photos/v.md", 2}}));
  EXPECT_EQ(positions->visual, (std::map<std::string, std::int64_t>{{"/r/photos/v.md", 1}}));
}

// Thousands of waiting rows whose keys only the whole value tells apart:
// capture times at both ends of their range and below zero, many alike in
// every key; names alike in their first eight bytes or more, one the
// beginning of another, bytes past ASCII. The places handed on, in the
// paths' order, are those of the window's numbering; so too once a folder
// holds a path beside a folder within it.
TEST(QueuePlaces, LargeQueuesAreNumberedAsTheWindowNumbersThem) {
  TempIndex t;
  t.exec(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
    INSERT INTO registry_items (file_path, item_type, captured_at, indexed_at, audio_status, visual_status,
                                voice_source)
    SELECT '/r/' || CASE i % 3 WHEN 0 THEN 'media' WHEN 1 THEN 'voice' ELSE 'vö' END || '/' ||
             CASE i % 4 WHEN 0 THEN 'recording_' || (i * 7919 % 5003) WHEN 1 THEN 'recording-' || i
             WHEN 2 THEN 'é' || i ELSE 'r' || i END || CASE WHEN i % 6 = 0 THEN '' ELSE '.md' END,
           CASE WHEN i % 5 = 0 THEN 'video' WHEN i % 5 = 1 THEN 'photo' ELSE 'voice_memo' END,
           CASE i % 7 WHEN 0 THEN NULL WHEN 1 THEN -9223372036854775808 WHEN 2 THEN 9223372036854775807
             WHEN 3 THEN -(i % 5) ELSE i % 9 END,
           CASE WHEN i % 11 <> 0 THEN '2024-01-0' || (i % 3) END,
           CASE WHEN i % 5 <> 1 THEN 'pending' END, CASE WHEN i % 5 < 2 THEN 'pending' END,
           CASE WHEN i % 13 = 0 THEN 'AppRecorded' END
    FROM n;
  )sql");
  const auto expect_window_places = [&](std::string_view when) {
    SCOPED_TRACE(when);
    auto window = queue_positions(*t.index);
    ASSERT_TRUE(window);
    for (QueueKind kind : {QueueKind::audio, QueueKind::visual}) {
      const auto& expected = kind == QueueKind::audio ? window->audio : window->visual;
      ASSERT_GT(expected.size(), 1500u);
      std::vector<std::pair<std::string, std::int64_t>> places;
      auto db = t.index->lock();
      auto r = for_each_queue_place(*db, kind, {}, 0, [&](std::string_view path, std::int64_t place) {
        places.emplace_back(path, place);
        return true;
      });
      ASSERT_TRUE(r) << r.error().display();
      const std::vector<std::pair<std::string, std::int64_t>> want(expected.begin(), expected.end());
      ASSERT_EQ(places.size(), want.size());
      const auto [got, wanted] = std::mismatch(places.begin(), places.end(), want.begin());
      if (got != places.end())
        ADD_FAILURE() << "at " << got - places.begin() << ": " << got->first << " " << got->second << ", not "
                      << wanted->first << " " << wanted->second;
    }
  };
  expect_window_places("sibling folders");
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, captured_at, audio_status, visual_status) VALUES
      ('/r/voice', 'video', 3, 'pending', 'pending'), ('/r/voice.md', 'video', 3, 'pending', 'pending'),
      ('/r/voicf', 'video', 3, 'pending', 'pending'), ('/r/voic', 'video', 3, 'pending', 'pending'),
      ('/r/', 'video', 3, 'pending', 'pending'), ('loose.md', 'video', 3, 'pending', 'pending');
  )sql");
  expect_window_places("a folder beside one within it");
}

TEST(ItemsPendingTriage, WaitForEitherResultAndNoTriageYet) {
  TempIndex t;
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, audio_status, visual_status, triage_status, captured_at) VALUES
      ('/a.md', 'voice_memo', 'done', 'pending', NULL, 1),
      ('/b.md', 'photo', NULL, 'done', NULL, 2),
      ('/c.md', 'photo', NULL, 'done', '', 3),
      ('/d.md', 'voice_memo', 'pending', NULL, NULL, 4),
      ('/e.md', 'time_entry', 'done', NULL, NULL, 5);
  )sql");
  auto items = items_pending_triage(*t.index);
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<std::string>{"/b.md", "/a.md"}));
}

TEST(PhotosPendingOcr, LibraryPhotosWithoutRecognisedText) {
  TempIndex t;
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, photo_uuid, ocr_text, captured_at) VALUES
      ('/old.md', 'photo', 'U1', NULL, 1),
      ('/new.md', 'photo', 'U2', NULL, 2),
      ('/empty.md', 'photo', 'U3', '', 3),
      ('/nouuid.md', 'photo', NULL, NULL, 4),
      ('/video.md', 'video', 'U4', NULL, 5);
  )sql");
  EXPECT_EQ(*photos_pending_ocr(*t.index, 500), (std::vector<OcrCandidate>{{"/new.md", "U2"}, {"/old.md", "U1"}}));
  EXPECT_EQ(*photos_pending_ocr(*t.index, 1), (std::vector<OcrCandidate>{{"/new.md", "U2"}}));
}

TEST(FailedItems, ByKindNewestFirst) {
  TempIndex t;
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, audio_status, visual_status, captured_at) VALUES
      ('/m.md', 'voice_memo', 'failed', NULL, 1),
      ('/v.md', 'video', 'failed', 'failed', 2),
      ('/p.md', 'photo', 'failed', 'failed', 3);
  )sql");
  EXPECT_EQ(*failed_audio_items(*t.index), (std::vector<FailedItem>{{"/v.md", "video"}, {"/m.md", "voice_memo"}}));
  EXPECT_EQ(*failed_visual_items(*t.index), (std::vector<FailedItem>{{"/p.md", "photo"}, {"/v.md", "video"}}));
}

// The plan SQLite gives a statement: its detail lines, joined.
std::string plan_of(TempIndex& t, std::string_view sql) {
  auto db = t.index->lock();
  auto stmt = db->prepare("EXPLAIN QUERY PLAN " + std::string(sql));
  if (!stmt) return "<error> " + stmt.error().display();
  std::string plan;
  for (auto row = stmt->step(); row && *row; row = stmt->step()) plan += std::string(stmt->raw_text(3)) + "\n";
  return plan;
}

// The failed rows are read through their own indexes alone (they hold the
// columns read, so no row of the table is visited) at any size, with the
// planner's statistics or without them, and in an index file made before
// those indexes were (its statistics gathered without them): opening it adds
// them.
TEST(FailedItems, ReadThroughTheIndexOfFailedRows) {
  TempIndex t;
  t.exec(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
    INSERT INTO registry_items (file_path, item_type, audio_status, visual_status, captured_at)
    SELECT '/r/' || i || '.md', CASE i % 3 WHEN 0 THEN 'photo' WHEN 1 THEN 'voice_memo' ELSE 'video' END,
           CASE WHEN i % 50 = 0 THEN 'failed' ELSE 'done' END, CASE WHEN i % 70 = 0 THEN 'failed' ELSE 'done' END, i
    FROM n;
  )sql");
  const auto uses = [&](std::string_view sql, std::string_view index) {
    const std::string plan = plan_of(t, sql);
    return plan.find("SEARCH registry_items USING COVERING INDEX " + std::string(index) + " (") != std::string::npos
               ? ::testing::AssertionSuccess()
               : ::testing::AssertionFailure() << plan;
  };
  const auto both = [&](const char* when) {
    EXPECT_TRUE(uses(kFailedAudioSql, "idx_audio_failed")) << when;
    EXPECT_TRUE(uses(kFailedVisualSql, "idx_visual_failed")) << when;
  };
  both("without statistics");
  t.exec("ANALYZE");
  both("with statistics");
  t.exec("DROP INDEX idx_audio_failed; DROP INDEX idx_visual_failed; ANALYZE");
  t.reopen();
  both("in an older index file, reopened");
  EXPECT_EQ(failed_audio_items(*t.index)->size(), 40u);
  EXPECT_EQ(failed_visual_items(*t.index)->size(), 28u);
}

TEST(PhotoItemsInRange, CountsTheHalfOpenSpanAndListsWaitingCaptions) {
  TempIndex t;
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, visual_status, captured_at) VALUES
      ('/start.md', 'photo', 'pending', 100),
      ('/mid.md', 'video', 'processing', 150),
      ('/failed.md', 'photo', 'failed', 160),
      ('/none.md', 'photo', NULL, 170),
      ('/upper.md', 'photo', 'PENDING', 180),
      ('/end.md', 'photo', 'pending', 200),
      ('/memo.md', 'voice_memo', 'pending', 150),
      ('/undated.md', 'photo', 'pending', NULL);
  )sql");
  auto summary = photo_items_in_range(*t.index, 100, 200);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->total, 5u);
  EXPECT_EQ(summary->waiting.size(), 2u);
  for (const auto& w : summary->waiting) EXPECT_TRUE(w.file_path == "/start.md" || w.file_path == "/mid.md");
}

TEST(Queues, DropRowsTheyCannotReadAndAnswerEmptyOnAnEmptyIndex) {
  TempIndex t;
  EXPECT_TRUE(pending_audio_items(*t.index, false)->empty());
  EXPECT_EQ(photo_items_in_range(*t.index, 0, 1000)->total, 0u);
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, audio_status, captured_at) VALUES
      ('/good.md', 'voice_memo', 'pending', 1),
      ('/bad.md', 'voice_memo', 'pending', 'yesterday');
  )sql");
  EXPECT_EQ(paths_of(*pending_audio_items(*t.index, false)), std::vector<std::string>{"/good.md"});
}

}  // namespace
}  // namespace qm::index
