#include "core-lib/daemon/routes/queue_view_routes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core/models/spoken_replies.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using testing::put_file;
using workers::GpuPriority;

class QueueViews : public testing::ServedDaemon {
 protected:
  fs::path photos() const { return vault_ / "Registry" / "alice" / "photos"; }
  // Photo notes p0… with the given visual status, p0 the newest.
  void write_photos(int count, std::string_view visual_status) {
    for (int i = 0; i < count; ++i)
      put_file(photos() / ("p" + std::to_string(i) + ".md"),
               "---\nstatus: done\nphoto_uuid: U" + std::to_string(i) + "\ncaptured_at: 2024-03-" +
                   std::to_string(20 - i) + "T10:00:00Z\nvisual_status: " + std::string(visual_status) +
                   "\n---\n\nA photo.\n");
  }
  void build_index() {
    open_index();
    auto built = index::rebuild_registry_index(*index_, index::no_progress());
    ASSERT_TRUE(built) << built.error().display();
  }
  std::shared_ptr<workers::GpuScheduler> install_scheduler() {
    auto gpu = std::make_shared<workers::GpuScheduler>();
    *state_->gpu_scheduler.blocking_write() = gpu;
    return gpu;
  }
  static json::Value parsed(const http::ClientReply& reply) { return *codec::read_from_text<json::Value>(reply.body); }
};

TEST_F(QueueViews, TheSchedulerViewSaysWhenThereIsNoScheduler) {
  EXPECT_EQ(
      get("/gpu-scheduler").body,
      R"x({"message":"GPU scheduler not started (workers off or disabled features)","ok":true,"running":false})x");
}

TEST_F(QueueViews, TheSchedulerViewCountsEveryQueuedJobShowsFiftyAndPassesTheRecentListThrough) {
  auto gpu = install_scheduler();
  for (int i = 0; i < 30; ++i)
    gpu->enqueue_with_priority(i, "m", vault_ / "Registry/voice" / ("v" + std::to_string(i) + ".md"),
                               models::GpuWorkType::whisper, GpuPriority::Normal);
  // A folder named "voice memos" is not the voice folder.
  for (int i = 0; i < 20; ++i)
    gpu->enqueue_with_priority(std::nullopt, "m", vault_ / "voice memos" / ("w" + std::to_string(i) + ".md"),
                               models::GpuWorkType::whisper, GpuPriority::Low);
  for (int i = 0; i < 8; ++i)
    gpu->enqueue_with_priority(std::nullopt, "vl", photos() / ("p" + std::to_string(i) + ".md"),
                               models::GpuWorkType::vlm, GpuPriority::Low);
  gpu->enqueue(std::nullopt, "t", photos() / "t0.md", models::GpuWorkType::triage);
  gpu->enqueue(std::nullopt, "t", photos() / "t1.md", models::GpuWorkType::triage);
  {
    auto history = state_->gpu_history.blocking_write();
    history->recent.push_front({.work_type = "whisper",
                                .model_name = "m",
                                .asset_path = "old.md",
                                .completed_at = "2025-01-01T00:00:00+00:00",
                                .wall_ms = 5,
                                .outcome = "stalled",
                                .reason = "odd",
                                .preview = {},
                                .photo_uuid = {},
                                .media_type = {}});
    history->recent.push_front({.work_type = "whisper",
                                .model_name = "m",
                                .asset_path = "new.md",
                                .completed_at = "2025-01-01T00:01:00+00:00",
                                .wall_ms = 7,
                                .outcome = "success",
                                .reason = {},
                                .preview = "words",
                                .photo_uuid = {},
                                .media_type = {}});
    history->completed_total = 1;
    history->failed_total = 2;
    history->skipped_total = 3;
  }
  json::Value v = parsed(get("/gpu-scheduler"));
  EXPECT_EQ(json::to_text(v["queue_size"]), "60");
  EXPECT_EQ(v["queue_items"].as_array().size(), 50u);
  EXPECT_EQ(json::to_text(v["whisper_pending"]), "50");
  EXPECT_EQ(json::to_text(v["whisper_voice_pending"]), "30");
  EXPECT_EQ(json::to_text(v["whisper_video_pending"]), "20");
  EXPECT_EQ(json::to_text(v["vlm_pending"]), "8");
  EXPECT_EQ(json::to_text(v["triage_pending"]), "2");
  EXPECT_EQ(json::to_text(v["session_success"]), "1");
  EXPECT_EQ(json::to_text(v["session_failed"]), "2");
  EXPECT_EQ(json::to_text(v["session_skipped"]), "3");
  EXPECT_TRUE(v["currently_processing"].is_null());
  EXPECT_EQ(json::to_text(v["running"]), "true");
  // The immediate triage jobs run first; the first item is one of them.
  EXPECT_EQ(json::to_text(v["queue_items"].as_array().front()["work_type"]), "\"triage\"");
  EXPECT_EQ(
      json::to_text(v["recent"].as_array()[0]),
      R"({"asset_path":"new.md","completed_at":"2025-01-01T00:01:00+00:00","media_type":null,"model_name":"m",)"
      R"("outcome":"success","photo_uuid":null,"preview":"words","reason":null,"wall_ms":7,"work_type":"whisper"})");
  EXPECT_EQ(json::to_text(v["recent"].as_array()[1]["asset_path"]), "\"old.md\"");
}

TEST_F(QueueViews, RetryCountsNeedAnOpenIndexAndCountTheFailedAssets) {
  EXPECT_EQ(get("/retry-counts").body, R"({"error":"Registry index unavailable","ok":false})");
  write_photos(2, "failed");
  build_index();
  EXPECT_EQ(get("/retry-counts").body, R"({"audio":0,"ok":true,"visual":2})");
}

TEST_F(QueueViews, PositionsPutTheQueueFirstThenTheIndexRowsNumberingEachPathOnce) {
  EXPECT_EQ(get("/queue/positions").body, R"({"audio":{},"visual":{}})");
  write_photos(3, "pending");
  build_index();
  // With an empty queue the index's own order, from 1: the newest first.
  const std::string p0 = (photos() / "p0.md").string(), p1 = (photos() / "p1.md").string(),
                    p2 = (photos() / "p2.md").string();
  json::Value v = parsed(get("/queue/positions"));
  EXPECT_EQ(json::to_text(v["visual"][p0]), "1");
  EXPECT_EQ(json::to_text(v["visual"][p2]), "3");
  auto gpu = install_scheduler();
  gpu->enqueue(std::nullopt, "vl", photos() / "p2.md", models::GpuWorkType::vlm);
  gpu->enqueue(std::nullopt, "m", vault_ / "memo.md", models::GpuWorkType::whisper);
  gpu->enqueue(std::nullopt, "t", photos() / "p1.md", models::GpuWorkType::triage);
  v = parsed(get("/queue/positions"));
  EXPECT_EQ(json::to_text(v["visual"]), "{\"" + p0 + "\":2,\"" + p1 + "\":3,\"" + p2 + "\":1}");
  EXPECT_EQ(json::to_text(v["audio"]), "{\"" + (vault_ / "memo.md").string() + "\":1}");
  json::Value audio_only = parsed(get("/queue/positions?only=audio"));
  EXPECT_EQ(json::to_text(audio_only["visual"]), "{}");
  EXPECT_EQ(json::to_text(audio_only["audio"]), json::to_text(v["audio"]));
  json::Value both = parsed(get("/queue/positions?only=visual"));
  EXPECT_EQ(both["visual"].as_object().size(), 3u);
}

// The reply is written from the numbered places: its bytes are those of the
// view's value (keys in byte order, escapes and all), and a failing index
// query still answers with the queue's places alone, untagged.
TEST_F(QueueViews, PositionsWrittenAsTextAreTheViewsBytes) {
  open_index();
  ASSERT_TRUE(index_->lock()->execute(R"sql(
    INSERT INTO registry_items (file_path, item_type, captured_at, audio_status, visual_status, status)
    VALUES ('/v/Café "q".md', 'voice_memo', 300, 'pending', NULL, 'done'),
           ('/v/b' || char(1) || '\.md', 'voice_memo', 200, 'pending', NULL, 'done'),
           ('/v/a.md', 'voice_memo', 100, 'pending', NULL, 'done'),
           ('/p/z.md', 'photo', 50, NULL, 'pending', 'done'),
           ('/p/ä.md', 'photo', 60, NULL, 'pending', 'done');
  )sql"));
  auto gpu = install_scheduler();
  gpu->enqueue(std::nullopt, "m", "/v/a.md", models::GpuWorkType::whisper);
  gpu->enqueue(std::nullopt, "vl", "/p/q.md", models::GpuWorkType::vlm);
  const auto view = [](std::map<std::string, std::int64_t> audio, std::map<std::string, std::int64_t> visual) {
    return json::to_text(codec::to_json_value(models::QueuePositionsView{.audio = audio, .visual = visual}));
  };
  const std::string odd = std::string("/v/b\x01") + "\\.md";
  EXPECT_EQ(get("/queue/positions").body, view({{"/v/a.md", 1}, {"/v/Café \"q\".md", 2}, {odd, 3}},
                                               {{"/p/q.md", 1}, {"/p/ä.md", 2}, {"/p/z.md", 3}}));
  EXPECT_EQ(get("/queue/positions?only=audio").body, view({{"/v/a.md", 1}, {"/v/Café \"q\".md", 2}, {odd, 3}}, {}));
  ASSERT_TRUE(index_->lock()->execute("DROP TABLE registry_items"));
  const http::ClientReply alone = get("/queue/positions");
  EXPECT_EQ(alone.body, view({{"/v/a.md", 1}}, {{"/p/q.md", 1}}));
  // Not the whole answer: no caller may keep it under the whole one's tag.
  EXPECT_EQ(alone.header("etag"), std::nullopt);
}

// Many waiting memos and photos, some of them queued too and some queued
// twice, many alike in every ranking key or missing some: the places
// written are those the whole maps gave, numbered from the queue and then
// from the index's ranks; so too when a capture time is not an integer and
// a write time not text, which only SQLite's own order ranks.
TEST_F(QueueViews, ManyPositionsWrittenAsReadAreTheWholeMapsBytes) {
  open_index();
  ASSERT_TRUE(index_->lock()->execute(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)
    INSERT INTO registry_items (file_path, item_type, captured_at, indexed_at, audio_status, visual_status, status,
                                voice_source)
    SELECT CASE i % 4 WHEN 0 THEN '/v/media/' WHEN 1 THEN '/v/Ä/' ELSE '/v/' END || (i * 7919 % 6007) ||
             CASE WHEN i % 5 = 0 THEN '"q".md' ELSE '.md' END,
           CASE WHEN i % 3 = 0 THEN 'video' ELSE 'voice_memo' END, CASE WHEN i % 11 <> 0 THEN i % 40 END,
           CASE WHEN i % 9 <> 0 THEN i % 3 END,
           'pending', CASE WHEN i % 3 = 0 THEN 'pending' END, 'done',
           CASE WHEN i % 7 = 0 THEN 'AppRecorded' END
    FROM n;
  )sql"));
  auto gpu = install_scheduler();
  std::vector<std::pair<std::string, bool>> queued;  // path, audio
  for (int i : {5, 17, 999, 17, 4000, 12}) queued.emplace_back("/v/" + std::to_string(i * 7919 % 6007) + ".md", true);
  queued.emplace_back("/v/not-in-the-index.md", true);
  for (int i : {3, 303, 3003}) queued.emplace_back("/v/" + std::to_string(i * 7919 % 6007) + ".md", false);
  for (const auto& [path, audio] : queued)
    gpu->enqueue(std::nullopt, "m", path, audio ? models::GpuWorkType::whisper : models::GpuWorkType::vlm);

  // Today's builder: the queue's snapshot numbered, then the index's ranks.
  const auto whole = [&](bool audio_only) {
    std::map<std::string, std::int64_t> audio, visual;
    std::int64_t next_audio = 1, next_visual = 1;
    for (const auto& item : gpu->snapshot()) {
      const std::string path(item.asset_path.view());
      if (item.work_type == "whisper") audio[path] = next_audio++;
      if (item.work_type == "vlm" && !audio_only) visual[path] = next_visual++;
    }
    auto tails = index::queue_positions(*index_);
    const auto number = [](std::map<std::string, std::int64_t>& into, std::int64_t& next,
                           const std::map<std::string, std::int64_t>& ranks) {
      std::vector<std::pair<std::int64_t, std::string>> order;
      for (const auto& [path, rank] : ranks) order.emplace_back(rank, path);
      std::sort(order.begin(), order.end());
      for (const auto& [rank, path] : order)
        if (into.try_emplace(path, next).second) ++next;
    };
    number(audio, next_audio, tails->audio);
    if (!audio_only) number(visual, next_visual, tails->visual);
    return json::to_text(codec::to_json_value(models::QueuePositionsView{.audio = audio, .visual = visual}));
  };
  const std::string expected = whole(false);
  ASSERT_GT(expected.size(), 128u * 1024);
  EXPECT_EQ(get("/queue/positions").body, expected);
  EXPECT_EQ(get("/queue/positions?only=audio").body, whole(true));
  ASSERT_TRUE(
      index_->lock()->execute("UPDATE registry_items SET captured_at = 12.5 WHERE rowid = 40;"
                              "UPDATE registry_items SET captured_at = 'soon' WHERE rowid = 41;"
                              "UPDATE registry_items SET indexed_at = x'01' WHERE rowid = 42;"));
  EXPECT_EQ(get("/queue/positions").body, whole(false));
}

// Asked again with the tag of its last answer, an unchanged queue and index
// answer 304 without the places; a change of either, or the other map's
// reply, moves the tag, and a changed answer's bytes are as before.
TEST_F(QueueViews, PositionsAskedAgainWithTheirTagAreAnsweredAtTheCostOfWhatChanged) {
  const auto get_unless = [&](std::string_view target, const std::string& tag) {
    http::ClientRequest r{
        .method = "GET", .target = std::string(target), .headers = {{"If-None-Match", tag}}, .body = {}};
    auto reply = http::loopback_request(port_, r, std::chrono::seconds(30));
    EXPECT_TRUE(reply) << reply.error().display();
    return reply ? *reply : http::ClientReply{};
  };
  EXPECT_EQ(get_unless("/queue/positions", "*").status, 200u) << "no index: no tag to match";
  EXPECT_EQ(get("/queue/positions").header("etag"), std::nullopt);
  open_index();
  ASSERT_TRUE(
      index_->lock()->execute("INSERT INTO registry_items (file_path, item_type, captured_at, audio_status, status) "
                              "VALUES ('/v/a.md', 'voice_memo', 100, 'pending', 'done')"));
  auto gpu = install_scheduler();
  const http::ClientReply first = get("/queue/positions");
  ASSERT_TRUE(first.header("etag"));
  std::string last = *first.header("etag");
  const http::ClientReply same = get_unless("/queue/positions", last);
  EXPECT_EQ(same.status, 304u);
  EXPECT_EQ(same.body, "");
  EXPECT_EQ(same.header("etag"), last);
  EXPECT_EQ(get_unless("/queue/positions?only=audio", last).status, 200u) << "the other map's reply has its own tag";

  struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"an item queued", [&] { gpu->enqueue(std::nullopt, "m", "/v/b.md", models::GpuWorkType::whisper); }},
      {"an item taken", [&] { ASSERT_TRUE(gpu->next()); }},
      {"a row written",
       [&] {
         ASSERT_TRUE(index_->lock()->execute(
             "INSERT INTO registry_items (file_path, item_type, captured_at, audio_status, status) "
             "VALUES ('/v/c.md', 'voice_memo', 50, 'pending', 'done')"));
       }},
      {"another scheduler in place", [&] { gpu = install_scheduler(); }},
  };
  for (const Change& c : changes) {
    c.make();
    const http::ClientReply again = get_unless("/queue/positions", last);
    EXPECT_EQ(again.status, 200u) << c.what;
    EXPECT_EQ(again.body, get("/queue/positions").body) << c.what;
    ASSERT_TRUE(again.header("etag")) << c.what;
    EXPECT_NE(*again.header("etag"), last) << c.what;
    last = *again.header("etag");
    EXPECT_EQ(get_unless("/queue/positions", last).status, 304u) << c.what;
  }
}

TEST_F(QueueViews, PowerStateIsAcUntilOneIsReportedAndAnEmptyResourceLogGivesEmptySeries) {
  EXPECT_EQ(get("/power-state").body, R"({"state":"ac"})");
  EXPECT_EQ(get("/resources/history").body, R"({"interval_secs":60,"series":[],"swap":[]})");
}

}  // namespace
}  // namespace qm::daemon
