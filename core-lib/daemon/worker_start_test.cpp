#include "core-lib/daemon/worker_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core-lib/daemon/state/transcription_service.h"
#include "core-lib/runtime/async.h"
#include "core-lib/workers/gpu_scheduler.h"

#include "core-lib/daemon/testing/console_capture.h"
#include "core-lib/daemon/testing/keep_until_exit.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

TEST(WorkerTable, SeventeenWorkersInStartOrderWithTheirFeatureRules) {
  const auto none = worker_names(models::AppFeatures{});
  ASSERT_EQ(none.size(), 17u);
  std::vector<std::string_view> always;
  for (const auto& [name, enabled] : none)
    if (enabled) always.push_back(name);
  EXPECT_EQ(always, (std::vector<std::string_view>{"media_watcher", "vault_sync", "reconciler", "questions_watcher",
                                                   "breadcrumb_processor"}));
  models::AppFeatures videos;
  videos.capture_videos = true;
  EXPECT_EQ(worker_names(videos)[3], (std::pair<std::string_view, bool>{"photo_watcher", true}));
  models::AppFeatures audio;
  audio.transcribe_audio = true;
  EXPECT_EQ(worker_names(audio)[4], (std::pair<std::string_view, bool>{"gpu_scheduler", true}));
  // The hourly utility round starts with the dreamer's rounds.
  models::AppFeatures agent;
  agent.claude_code = true;
  EXPECT_EQ(worker_names(agent)[11], (std::pair<std::string_view, bool>{"dreamer_cron", true}));
  EXPECT_EQ(worker_names(agent)[12], (std::pair<std::string_view, bool>{"utility_claude_cron", true}));
  EXPECT_TRUE(worker_known_here("utility_claude_cron"));
}

TEST(WorkerStart, ReportsWhatItCanAndRecordsTheStartedWorkers) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir.path() / "data").string());
  env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
  env.set("QM_CONFIG_DIR", (dir.path() / "vault" / ".tallyfern").string());
  env.set("TMPDIR", dir.path().string());
  env.set("QM_VOICE_MEMOS_DIR", (dir.path() / "memos").string());
  testing::ConsoleCapture console;
  auto state = new_daemon_state();
  auto events = state->subscribe();
  runtime::Runtime rt(1);

  models::AppConfig config;
  config.quillmoor_path = (dir.path() / "vault").string();
  config.features = models::AppFeatures{};
  config.features->capture_voice_memos = true;
  config.features->caption_photos = true;
  config.vlm_backend = models::VlmBackend::swiftlm;
  auto started = start_sidecars_and_workers(config, dir.path() / "vault" / "Registry", "alice", state, &rt);
  std::vector<std::string> names;
  for (const auto& handle : started) names.push_back(handle.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"voice_watcher", "media_watcher", "vault_sync", "gpu_scheduler", "reconciler",
                                      "questions_watcher", "breadcrumb_processor", "resource_monitor"}));
  EXPECT_EQ(state->worker_names.get(), names);
  // The GPU worker publishes its queue and the shared speech engine.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until &&
         (!*state->gpu_scheduler.blocking_read() || !*state->transcription_service.blocking_read()))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(*state->gpu_scheduler.blocking_read());
  EXPECT_TRUE(*state->transcription_service.blocking_read());
  // The resource monitor's first pass is written; it then sleeps, with no
  // blocking work left in flight when the runtime ends.
  const auto log = dir.path() / "data" / "Tallyfern" / "Logs" / "resources.log";
  while (std::chrono::steady_clock::now() < until && !std::filesystem::exists(log))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(log));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // Without a runtime nothing is spawned.
  config.features->caption_photos = false;
  config.features->capture_voice_memos = false;
  config.claude_backend = models::ClaudeBackend::ollama_cloud;
  EXPECT_TRUE(start_sidecars_and_workers(config, dir.path() / "vault" / "Registry", "alice", state, nullptr).empty());
  EXPECT_EQ(console.text(),
            // Captioning wants the model server (not part of this program); SwiftLM is reported.
            "  [sidecar] swiftlm \xe2\x80\x94 vlm_backend==swiftlm but not Apple Silicon; expecting upgrade migration "
            "to flip to ollama on next launch\n"
            "  [worker] voice_watcher \xe2\x80\x94 started\n"
            "  [worker] media_watcher \xe2\x80\x94 started\n"
            "  [worker] vault_sync \xe2\x80\x94 started\n"
            "  [worker] photo_watcher \xe2\x80\x94 disabled\n"
            "  [worker] gpu_scheduler \xe2\x80\x94 started\n"
            "  [worker] reconciler \xe2\x80\x94 started\n"
            "  [worker] geocoding_processor \xe2\x80\x94 disabled\n"
            "  [worker] metadata_enrichment_processor \xe2\x80\x94 disabled\n"
            "  [worker] time_logs_source_watcher \xe2\x80\x94 disabled\n"
            "  [worker] time_logs_watcher \xe2\x80\x94 disabled\n"
            "  [worker] time_rollup_processor \xe2\x80\x94 disabled\n"
            "  [worker] dreamer_cron \xe2\x80\x94 disabled\n"
            "  [worker] utility_claude_cron \xe2\x80\x94 disabled\n"
            "  [worker] rollup_watcher \xe2\x80\x94 disabled\n"
            "  [worker] rollup_processor \xe2\x80\x94 disabled\n"
            "  [worker] questions_watcher \xe2\x80\x94 started\n"
            "  [worker] breadcrumb_processor \xe2\x80\x94 started\n"
            "  [worker] resource_monitor \xe2\x80\x94 started\n"
            "  [sidecar] ollama \xe2\x80\x94 not started: photo captioning is off and the AI engine (OllamaCloud) does "
            "not run through Ollama; it starts on demand if that changes\n"
            "  [worker] voice_watcher \xe2\x80\x94 disabled\n"
            "  [worker] media_watcher \xe2\x80\x94 not available on this platform\n"
            "  [worker] vault_sync \xe2\x80\x94 not available on this platform\n"
            "  [worker] photo_watcher \xe2\x80\x94 disabled\n"
            "  [worker] gpu_scheduler \xe2\x80\x94 disabled\n"
            "  [worker] reconciler \xe2\x80\x94 not available on this platform\n"
            "  [worker] geocoding_processor \xe2\x80\x94 disabled\n"
            "  [worker] metadata_enrichment_processor \xe2\x80\x94 disabled\n"
            "  [worker] time_logs_source_watcher \xe2\x80\x94 disabled\n"
            "  [worker] time_logs_watcher \xe2\x80\x94 disabled\n"
            "  [worker] time_rollup_processor \xe2\x80\x94 disabled\n"
            "  [worker] dreamer_cron \xe2\x80\x94 disabled\n"
            "  [worker] utility_claude_cron \xe2\x80\x94 disabled\n"
            "  [worker] rollup_watcher \xe2\x80\x94 disabled\n"
            "  [worker] rollup_processor \xe2\x80\x94 disabled\n"
            "  [worker] questions_watcher \xe2\x80\x94 not available on this platform\n"
            "  [worker] breadcrumb_processor \xe2\x80\x94 not available on this platform\n");
  EXPECT_TRUE(state->workers_running.load());
  EXPECT_TRUE(state->worker_names.get().empty());
  auto first = events.try_recv();
  ASSERT_EQ(first.kind, runtime::Received<runtime::EventPtr>::item);
  EXPECT_EQ(runtime::event_json(**first.value), R"({"event":"daemon-workers-starting","payload":{}})");
  rt.stop();
  testing::keep_until_exit(state);
}

}  // namespace
}  // namespace qm::daemon
