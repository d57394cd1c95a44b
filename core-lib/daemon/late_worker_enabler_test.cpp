#include "core-lib/daemon/late_worker_enabler.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <fstream>
#include <thread>

#include "core-lib/daemon/testing/console_capture.h"
#include "core-lib/daemon/testing/keep_until_exit.h"
#include "core-lib/runtime/async.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LateWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", (dir_.path() / "home").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    env_.set("QM_CONFIG_DIR", (dir_.path() / "vault" / ".tallyfern").string());
    env_.set("TMPDIR", dir_.path().string());
    env_.unset("QM_VOICE_MEMOS_DIR");
    fs::create_directories(dir_.path() / "vault" / ".tallyfern");
  }

  // The configuration with these features; its time moves on so that the
  // configuration cache sees each change.
  void features(models::AppFeatures f) {
    models::AppConfig config;
    config.quillmoor_path = (dir_.path() / "vault").string();
    config.features = f;
    const fs::path file = dir_.path() / "vault" / ".tallyfern" / "config.json";
    std::ofstream(file, std::ios::trunc) << codec::to_json_text(config, json::Layout::pretty);
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(++writes_));
  }
  std::string said() const { return console_.text(); }
  bool eventually(const std::function<bool()>& ready) const {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end && !ready()) std::this_thread::sleep_for(10ms);
    return ready();
  }
  static std::size_t count(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  testing::ConsoleCapture console_;  // the enabler's lines
  int writes_ = 0;
};

TEST_F(LateWorkers, StartsWhatIsTurnedOnReportsEachNameOnceAndEndsOnShutdown) {
  features({});
  auto state = new_daemon_state();
  runtime::Runtime rt(2);
  models::AppConfig config;
  config.quillmoor_path = (dir_.path() / "vault").string();
  const workers::WorkerContext context = worker_context(config, dir_.path() / "vault" / "Registry", "", *state, &rt);
  state->worker_names.set({"resource_monitor"});
  auto ended = std::make_shared<std::atomic<bool>>(false);
  boost::asio::co_spawn(rt.executor(),
                        late_worker_enabler(state, context, {"resource_monitor"},
                                            LateWorkerOptions{.poll = 20ms, .timers = {}, .out = console_.file()}),
                        [ended](std::exception_ptr) { ended->store(true); });

  models::AppFeatures on;
  on.transcribe_audio = true;
  on.capture_voice_memos = true;
  features(on);
  const std::string started = "  [worker] gpu_scheduler \xe2\x80\x94 started (enabled after daemon start)\n";
  const std::string voice = "  [worker] voice_watcher \xe2\x80\x94 started (enabled after daemon start)\n";
  ASSERT_TRUE(eventually([&] { return said().find(started) != std::string::npos; })) << said();
  // The hourly breadcrumb import is always on: it starts in the same pass.
  const std::vector<std::string> all = {"breadcrumb_processor", "gpu_scheduler", "media_watcher",
                                        "questions_watcher",    "reconciler",    "resource_monitor",
                                        "vault_sync",           "voice_watcher"};
  EXPECT_TRUE(eventually([&] {
    std::vector<std::string> names = state->worker_names.get();
    std::ranges::sort(names);
    return names == all;
  }));
  EXPECT_TRUE(eventually([&] { return static_cast<bool>(*state->gpu_scheduler.blocking_read()); }));

  // Turned off again: said once, and the scheduler keeps running; a name
  // that never ran is not reported.
  features({});
  const std::string disabled =
      "  [worker] gpu_scheduler \xe2\x80\x94 now disabled in config, but already running; it "
      "keeps going until the next daemon start\n";
  ASSERT_TRUE(eventually([&] { return said().find(disabled) != std::string::npos; })) << said();
  features(on);
  std::this_thread::sleep_for(200ms);
  features({});
  std::this_thread::sleep_for(200ms);
  const std::string text = said();
  EXPECT_EQ(count(text, started), 1u) << text;
  EXPECT_EQ(count(text, voice), 1u) << text;
  EXPECT_EQ(count(text, disabled), 1u) << text;
  EXPECT_EQ(count(text, "voice_watcher \xe2\x80\x94 now disabled"), 1u) << text;
  EXPECT_TRUE(*state->gpu_scheduler.blocking_read());

  state->shutting_down.store(true);
  EXPECT_TRUE(eventually([&] { return ended->load(); }));
  rt.stop();
  testing::keep_until_exit(state);
}

TEST_F(LateWorkers, AFolderFeatureTurnedOnGetsItsFoldersWithoutARestart) {
  features({});
  auto state = new_daemon_state();
  runtime::Runtime rt(2);
  models::AppConfig config;
  config.quillmoor_path = (dir_.path() / "vault").string();
  const workers::WorkerContext context = worker_context(config, dir_.path() / "vault" / "Registry", "", *state, &rt);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  boost::asio::co_spawn(
      rt.executor(),
      late_worker_enabler(state, context, {}, LateWorkerOptions{.poll = 20ms, .timers = {}, .out = console_.file()}),
      [ended](std::exception_ptr) { ended->store(true); });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(dir_.path() / "vault" / "Notes"));
  models::AppFeatures logs;
  logs.capture_time_logs = true;
  features(logs);
  EXPECT_TRUE(eventually([&] { return fs::is_directory(dir_.path() / "vault" / "Notes" / "parsed-time-logs"); }));
  state->shutting_down.store(true);
  EXPECT_TRUE(eventually([&] { return ended->load(); }));
  rt.stop();
  testing::keep_until_exit(state);
}

}  // namespace
}  // namespace qm::daemon
