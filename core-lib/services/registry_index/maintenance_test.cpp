#include "core-lib/services/registry_index/maintenance.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"

namespace qm::index {
namespace {

using testing::LogCapture;
using testing::TempIndex;

TEST(ResetStaleProcessing, CountsEachStatusAndCheckpointsOnlyWhenSomethingChanged) {
  TempIndex t;
  LogCapture log;
  EXPECT_EQ(*reset_stale_processing(*t.index), 0u);
  EXPECT_EQ(log.count("Reset stale processing entries: audio=0, visual=0, status=0 (total=0) in "), 1);
  EXPECT_EQ(log.count("SQLite WAL checkpoint complete"), 0);

  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, status, audio_status, visual_status) VALUES
      ('/a.md', 'voice_memo', 'processing', 'processing', NULL),
      ('/b.md', 'photo', 'done', 'done', 'processing');
  )sql");
  log.clear();
  EXPECT_EQ(*reset_stale_processing(*t.index), 3u);
  EXPECT_EQ(log.count("Reset stale processing entries: audio=1, visual=1, status=1 (total=3) in "), 1);
  EXPECT_EQ(log.count("SQLite WAL checkpoint complete"), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items WHERE 'processing' IN (status, audio_status, "
                        "visual_status)"),
            0);
}

TEST(ResetStaleProcessing, StopsAtTheFirstFailingStatement) {
  TempIndex t;
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, status, audio_status, visual_status) VALUES
      ('/a.md', 'video', 'processing', 'processing', 'processing');
    CREATE TRIGGER refuse_visual BEFORE UPDATE OF visual_status ON registry_items
      BEGIN SELECT RAISE(ABORT, 'visual refused'); END;
  )sql");
  auto r = reset_stale_processing(*t.index);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "visual refused");
  EXPECT_EQ(t.query_text("SELECT audio_status || ',' || visual_status || ',' || status FROM registry_items"),
            "pending,processing,processing");
}

TEST(CheckpointIfDue, AtMostOnceEveryThirtySeconds) {
  TempIndex t;
  LogCapture log;
  using namespace std::chrono;
  const auto t0 = steady_clock::now();
  auto checkpoints_at = [&](steady_clock::duration after) {
    log.clear();
    checkpoint_if_due(*t.index, *t.index->lock(), t0 + after);
    return log.count("SQLite WAL checkpoint complete");
  };
  EXPECT_EQ(checkpoints_at(0s), 1);  // the first write after opening
  EXPECT_EQ(checkpoints_at(10s), 0);
  EXPECT_EQ(checkpoints_at(29900ms), 0);
  EXPECT_EQ(checkpoints_at(30s), 1);
  EXPECT_EQ(checkpoints_at(59s), 0);
  EXPECT_EQ(checkpoints_at(60s), 1);
}

}  // namespace
}  // namespace qm::index
