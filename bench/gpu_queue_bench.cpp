// The GPU work queue with 10,000 queued items (taking the next item, the
// snapshot of the status replies, the counts) and the transcription scanner's
// pass over an index of 100,000 notes of which 1% wait for a transcript, and
// the whole GET /gpu-scheduler reply over that queue.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <filesystem>
#include <fstream>

#include "codec/json_writer.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/routes/queue_view_routes.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core-lib/workers/gpu_scheduler_loop.h"
#include "platform/testing/temp_dir.h"

namespace {

using qm::workers::GpuPriority;
using qm::workers::GpuScheduler;

void fill(GpuScheduler& gpu, int n) {
  for (int i = 0; i < n; ++i) {
    const auto priority = static_cast<GpuPriority>(i % 4 == 0 ? 0 : i % 3);
    gpu.enqueue_with_priority(i % 5 == 0 ? std::nullopt : std::optional<std::int64_t>(i),
                              fmt::format("model-{}", i % 3), fmt::format("/vault/Registry/voice/{}.md", i),
                              qm::models::GpuWorkType::whisper, priority);
  }
}

void BM_NextGpuWork(benchmark::State& state) {
  GpuScheduler gpu;
  fill(gpu, 10'000);
  for (auto _ : state) {
    auto item = gpu.next();
    gpu.finish();
    // Keep the queue at 10,000 items.
    gpu.enqueue_with_priority(item->sort_key, item->model_name, item->asset_path, item->work_type, item->priority);
    benchmark::DoNotOptimize(item);
  }
}
BENCHMARK(BM_NextGpuWork)->Unit(benchmark::kMicrosecond);

void BM_QueueSnapshot(benchmark::State& state) {
  GpuScheduler gpu;
  fill(gpu, 10'000);
  const auto limit = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(gpu.snapshot(limit));
}
BENCHMARK(BM_QueueSnapshot)->Arg(50)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void BM_QueueCounts(benchmark::State& state) {
  GpuScheduler gpu;
  fill(gpu, 10'000);
  for (auto _ : state) benchmark::DoNotOptimize(gpu.counts());
}
BENCHMARK(BM_QueueCounts)->Unit(benchmark::kMicrosecond);

// The whole GET /gpu-scheduler reply, made and written as text, over 10,000
// queued items and a full recent list.
void BM_GpuSchedulerReply(benchmark::State& state) {
  auto daemon = qm::daemon::new_daemon_state();
  auto gpu = std::make_shared<GpuScheduler>();
  fill(*gpu, 10'000);
  *daemon->gpu_scheduler.blocking_write() = gpu;
  {
    auto history = daemon->gpu_history.blocking_write();
    for (int i = 0; i < 30; ++i)
      history->recent.push_back({.work_type = "whisper",
                                 .model_name = "model-1",
                                 .asset_path = fmt::format("/vault/Registry/voice/{}.md", i),
                                 .completed_at = "2025-01-01T00:00:00+00:00",
                                 .wall_ms = 1200,
                                 .outcome = "success",
                                 .reason = {},
                                 .preview = std::string(160, 'x'),
                                 .photo_uuid = {},
                                 .media_type = {}});
  }
  for (auto _ : state) benchmark::DoNotOptimize(qm::json::to_text(qm::daemon::gpu_scheduler_view(*daemon)));
}
BENCHMARK(BM_GpuSchedulerReply)->Unit(benchmark::kMicrosecond);

void BM_WhisperScanPass(benchmark::State& state) {
  qm::testing::TempDir dir;
  const auto registry = dir.path() / "Registry";
  std::filesystem::create_directories(registry / "voice");
  auto opened = qm::index::open_registry_index_at(registry, dir.path() / "cache" / "index.sqlite");
  if (!opened) {
    state.SkipWithError(opened.error().display().c_str());
    return;
  }
  {
    auto db = (*opened)->lock();
    (void)db->execute("BEGIN");
    (void)db->execute(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
        "INSERT INTO registry_items (file_path, item_type, audio_status, captured_at, indexed_at) "
        "SELECT '{}/voice/' || i || '.md', 'voice_memo', CASE WHEN i % 100 = 0 THEN 'pending' ELSE 'done' END, "
        "i, '2024-01-01 00:00:00' FROM n",
        registry.string()));
    (void)db->execute("COMMIT");
  }
  for (int i = 0; i < 100'000; i += 100)
    std::ofstream(registry / "voice" / fmt::format("{}.md", i))
        << "---\nstatus: pending\naudio_status: pending\n---\n\n_Pending transcription..._\n";
  qm::models::AppConfig config = qm::models::default_app_config();
  qm::models::AppFeatures features;
  features.transcribe_audio = true;
  features.capture_voice_memos = true;
  config.features = features;
  qm::workers::GpuLoopContext ctx;
  ctx.registry = registry;
  ctx.index = std::make_shared<qm::runtime::AsyncRwLock<qm::index::RegistryIndexHandle>>(*opened);
  for (auto _ : state) {
    ctx.gpu = std::make_shared<GpuScheduler>();
    benchmark::DoNotOptimize(qm::workers::scan_whisper_pass(ctx, config));
  }
}
BENCHMARK(BM_WhisperScanPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
