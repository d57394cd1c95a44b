#include "core-lib/workers/gpu_scheduler.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

namespace qm::workers {
namespace {

using models::GpuWorkType;

std::vector<std::string> drain(GpuScheduler& gpu) {
  std::vector<std::string> order;
  while (auto item = gpu.next()) {
    order.push_back(item->asset_path.string());
    gpu.finish();
  }
  return order;
}

TEST(GpuScheduler, OrdersByPriorityThenKeyThenArrival) {
  GpuScheduler gpu;
  gpu.enqueue_with_priority(std::nullopt, "m", "low", GpuWorkType::vlm, GpuPriority::Low);
  gpu.enqueue_with_priority(std::nullopt, "m", "high-nokey-1", GpuWorkType::whisper, GpuPriority::High);
  gpu.enqueue_with_priority(5, "m", "high-key5", GpuWorkType::whisper, GpuPriority::High);
  gpu.enqueue_with_priority(std::nullopt, "m", "high-nokey-2", GpuWorkType::whisper, GpuPriority::High);
  gpu.enqueue_with_priority(9, "m", "high-key9", GpuWorkType::whisper, GpuPriority::High);
  gpu.enqueue_with_priority(5, "m", "high-key5-later", GpuWorkType::whisper, GpuPriority::High);
  gpu.enqueue_with_priority(std::nullopt, "m", "normal", GpuWorkType::triage, GpuPriority::Normal);
  gpu.enqueue(std::nullopt, "m", "now", GpuWorkType::whisper);
  std::vector<std::string> expected{"now",          "high-key9",    "high-key5", "high-key5-later",
                                    "high-nokey-1", "high-nokey-2", "normal",    "low"};
  auto snap = gpu.snapshot();
  ASSERT_EQ(snap.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(snap[i].asset_path, expected[i]);
  EXPECT_EQ(drain(gpu), expected);
  EXPECT_EQ(gpu.counts().processed, expected.size());
}

TEST(GpuScheduler, SameModelRunsTenThenHeadAndImmediateJumpsIn) {
  GpuScheduler gpu;
  // The head is model "b" (keyed), but once "a" is loaded it keeps running.
  for (int i = 0; i < 12; ++i)
    gpu.enqueue_with_priority(std::nullopt, "a", "a" + std::to_string(i), GpuWorkType::vlm, GpuPriority::Low);
  gpu.enqueue_with_priority(100, "b", "b0", GpuWorkType::vlm, GpuPriority::Low);
  gpu.enqueue_with_priority(std::nullopt, "a", "a-first", GpuWorkType::vlm, GpuPriority::High);
  ASSERT_EQ(gpu.next()->asset_path, "a-first");  // the head; last model now "a"
  gpu.finish();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(gpu.next()->asset_path, "a" + std::to_string(i));
  gpu.enqueue(std::nullopt, "c", "urgent", GpuWorkType::whisper);
  EXPECT_TRUE(gpu.head_is_immediate());
  EXPECT_EQ(gpu.next()->asset_path, "urgent");
  // "c" is now the last model, none left: the head ("b0", keyed) runs.
  EXPECT_EQ(gpu.next()->asset_path, "b0");
  GpuScheduler run;
  for (int i = 0; i < 12; ++i)
    run.enqueue_with_priority(std::nullopt, "a", "a" + std::to_string(i), GpuWorkType::vlm, GpuPriority::Low);
  run.enqueue_with_priority(50, "b", "b0", GpuWorkType::vlm, GpuPriority::Low);
  EXPECT_EQ(run.next()->asset_path, "b0");
  run.enqueue_with_priority(std::nullopt, "b", "b1", GpuWorkType::vlm, GpuPriority::Low);
  run.enqueue_with_priority(60, "a", "a-key", GpuWorkType::vlm, GpuPriority::Low);
  EXPECT_EQ(run.next()->asset_path, "b1");  // same model beats the keyed head
  auto rest = drain(run);
  ASSERT_EQ(rest.size(), 13u);
  EXPECT_EQ(rest[0], "a-key");
}

TEST(GpuScheduler, SameModelLimitOfTen) {
  GpuScheduler gpu;
  for (int i = 0; i < 12; ++i)
    gpu.enqueue_with_priority(std::nullopt, "a", "a" + std::to_string(i), GpuWorkType::vlm, GpuPriority::Low);
  gpu.enqueue_with_priority(std::nullopt, "b", "b", GpuWorkType::vlm, GpuPriority::High);
  gpu.enqueue_with_priority(std::nullopt, "b", "b-low", GpuWorkType::vlm, GpuPriority::Low);
  EXPECT_EQ(gpu.next()->asset_path, "b");  // run 1 of "b"
  EXPECT_EQ(gpu.next()->asset_path, "b-low");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(gpu.next()->asset_path, "a" + std::to_string(i));
  // Ten in a row for "a": the head is taken, which is "a10" anyway; run restarts at 1.
  EXPECT_EQ(gpu.next()->asset_path, "a10");
}

TEST(GpuScheduler, CountsAndQueuedPaths) {
  GpuScheduler gpu;
  GpuQueueCounts empty = gpu.counts();
  EXPECT_EQ(empty.queue_size, 0u);
  EXPECT_FALSE(gpu.next());
  EXPECT_TRUE(gpu.snapshot(50).empty());
  gpu.enqueue_with_priority(1, "w", "/v/voice/a.md", GpuWorkType::whisper, GpuPriority::High);
  gpu.enqueue_with_priority(1, "w", "/v/Voice/b.md", GpuWorkType::whisper, GpuPriority::High);
  gpu.enqueue_with_priority(1, "w", "/v/voices/c.md", GpuWorkType::whisper, GpuPriority::High);
  gpu.enqueue_with_priority(1, "m", "/v/photos/p.md", GpuWorkType::vlm, GpuPriority::Low);
  gpu.enqueue_with_priority(std::nullopt, "t", "/v/x.md", GpuWorkType::triage, GpuPriority::Normal);
  auto c = gpu.counts();
  EXPECT_EQ(c.queue_size, 5u);
  EXPECT_EQ(c.whisper, 3u);
  EXPECT_EQ(c.voice, 1u);
  EXPECT_EQ(c.video, 2u);
  EXPECT_EQ(c.vlm, 1u);
  EXPECT_EQ(c.triage, 1u);
  EXPECT_TRUE(gpu.is_queued("/v//photos/p.md"));
  EXPECT_FALSE(gpu.is_queued("/v/photos/q.md"));
  auto item = gpu.next();
  EXPECT_EQ(*gpu.counts().running, "whisper:/v/voice/a.md");
  EXPECT_EQ(gpu.running_path(), std::filesystem::path("/v/voice/a.md"));
  gpu.finish();
  EXPECT_FALSE(gpu.counts().running);
  EXPECT_FALSE(gpu.running_path());
  EXPECT_EQ(gpu.snapshot(0).size(), 0u);
  EXPECT_EQ(gpu.snapshot(2).size(), 2u);
  auto json = codec::to_json_text(gpu.snapshot(1)[0]);
  EXPECT_TRUE(json.starts_with(
      R"({"asset_path":"/v/Voice/b.md","work_type":"whisper","priority":"High","enqueued_at_ago_ms":)"))
      << json;
  EXPECT_TRUE(json.ends_with(R"(,"model_name":"w"})")) << json;
}

TEST(GpuScheduler, SnapshotOfSixtyListsTheFiftyThatRunFirst) {
  GpuScheduler gpu;
  for (int i = 0; i < 60; ++i) gpu.enqueue_with_priority(i, "m", std::to_string(i), GpuWorkType::vlm, GpuPriority::Low);
  auto snap = gpu.snapshot(50);
  ASSERT_EQ(snap.size(), 50u);
  EXPECT_EQ(snap.front().asset_path, "59");
  EXPECT_EQ(snap.back().asset_path, "10");
}

TEST(GpuScheduler, ExtremeSortKeysRunLargestFirstInSnapshotAndDrain) {
  GpuScheduler gpu;
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
  for (auto [key, name] : std::vector<std::pair<std::int64_t, std::string>>{
           {-1, "minus-one"}, {highest, "highest"}, {0, "zero"}, {lowest, "lowest"}, {1, "one"}})
    gpu.enqueue_with_priority(key, "m", name, GpuWorkType::vlm, GpuPriority::Normal);
  std::vector<std::string> expected{"highest", "one", "zero", "minus-one", "lowest"};
  auto snap = gpu.snapshot();
  ASSERT_EQ(snap.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(snap[i].asset_path, expected[i]);
  EXPECT_EQ(drain(gpu), expected);
}

TEST(GpuScheduler, CountsFollowTheItemsTaken) {
  GpuScheduler gpu;
  gpu.enqueue_with_priority(1, "w", "/v/voice/a.md", GpuWorkType::whisper, GpuPriority::High);
  gpu.enqueue_with_priority(1, "w", "/v/video/b.md", GpuWorkType::whisper, GpuPriority::Normal);
  gpu.enqueue_with_priority(1, "m", "/v/photos/p.md", GpuWorkType::vlm, GpuPriority::Low);
  gpu.enqueue_with_priority(std::nullopt, "t", "/v/x.md", GpuWorkType::triage, GpuPriority::Low);
  ASSERT_EQ(gpu.next()->asset_path, "/v/voice/a.md");
  auto c = gpu.counts();
  EXPECT_EQ(c.queue_size, 3u);
  EXPECT_EQ(c.whisper, 1u);
  EXPECT_EQ(c.voice, 0u);
  EXPECT_EQ(c.video, 1u);
  EXPECT_EQ(c.vlm, 1u);
  EXPECT_EQ(c.triage, 1u);
  gpu.finish();
  drain(gpu);
  c = gpu.counts();
  EXPECT_EQ(c.queue_size, 0u);
  EXPECT_EQ(c.whisper + c.voice + c.video + c.vlm + c.triage, 0u);
  EXPECT_EQ(c.processed, 4u);
}

}  // namespace
}  // namespace qm::workers
