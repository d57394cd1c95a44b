// Loading SwiftLM into a served daemon state with the stand-in server found
// where the daemon looks for it: the start on port 5413 with its command
// line and log, /status while it warms up, the ready event, a second load,
// the unload and the drop of the last handle. These tests share SwiftLM's
// fixed port: ctest runs them one at a time, and each skips when another
// program holds the port.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/use_future.hpp>
#include <fstream>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/daemon/state/local_model_server.h"
#include "core-lib/daemon/state/local_model_use.h"
#include "core-lib/daemon/state/swiftlm_loader.h"
#include "core-lib/runtime/async.h"
#include "base/testing/log_capture.h"
#include "base/paths.h"
#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
namespace ollama = integrations::ollama;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool alive(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

class SwiftLmLoad : public qm::testing::ServedDaemon {
 protected:
  void SetUp() override {
    env_.set("HOME", (dir_.path() / "home").string());
    env_.set("SWIFTLM_STANDIN_READY_FILE", ready_.string());
    // The executable folder the walk starts from, the stand-in beside it.
    fs::create_directories(exe_folder_);
    fs::copy_file(build_paths::standin_swiftlm(), exe_folder_ / "SwiftLM");
  }
  // Skips the test when another program holds SwiftLM's port.
  bool port_taken() {
    auto probe = platform::listen_loopback({.port = ollama::kSwiftLmPort, .reuse_address = true});
    if (probe) return false;
    std::printf("skipped: port %u is taken (%s)\n", ollama::kSwiftLmPort, probe.error().display().c_str());
    return true;
  }
  Result<void> load(std::optional<fs::path> program, const std::string& model) {
    return runtime::asio::co_spawn(io_, ensure_swiftlm_loaded_from(state_, std::move(program), model, quick_),
                                   runtime::asio::use_future)
        .get();
  }
  bool warming_in_status() { return parsed(get("/status"))["swiftlm_warming"].as_bool(); }
  std::optional<std::uint32_t> held_pid() {
    auto slot = state_->swiftlm_sidecar.blocking_read();
    return *slot ? ollama::swiftlm_sidecar_pid(**slot) : std::nullopt;
  }

  fs::path exe_folder_ = dir_.path() / "E";
  fs::path ready_ = dir_.path() / "ready";
  SwiftLmWatchTimes quick_{.deadline = 120s, .pause = 50ms, .request_timeout = 2s};
};

TEST_F(SwiftLmLoad, StartsWarmsUpAnnouncesReadyAndTheUnloadStopsIt) {
  if (port_taken()) GTEST_SKIP() << "port 5413 is taken";
  record_local_model_unload(state_->local_engine, 1, "earlier");
  const auto program = ollama::locate_swiftlm_binary_from(exe_folder_);
  ASSERT_EQ(program, exe_folder_ / "SwiftLM");
  const std::uint64_t before = unix_now_secs();
  ASSERT_TRUE(load(program, "mlx-vision"));
  const auto pid = held_pid();
  ASSERT_TRUE(pid && alive(*pid));
  EXPECT_FALSE(local_model_unloaded_by_daemon(state_->local_engine));
  EXPECT_GE(state_->local_engine.last_ready_at.load(), before);

  // Warming while the stand-in loads (it loads until the ready file exists).
  EXPECT_TRUE(warming_in_status());
  const fs::path log = dir_.path() / "home/Library/Logs" / base::app_bundle_id() / "swiftlm-sidecar.log";
  ASSERT_TRUE(qm::testing::ServedDaemon::events_until("model-download-progress").size() >= 1);
  EXPECT_NE(slurp(log).find("SwiftLM stand-in started with: --model mlx-vision --host 127.0.0.1 --port 5413 --vision "
                            "--ctx-size 8192 --mem-limit " +
                            std::to_string(ollama::probe_swiftlm_mem_limit()) + "\n"),
            std::string::npos)
      << slurp(log);
  EXPECT_TRUE(warming_in_status());

  std::ofstream(ready_) << "ready";
  std::vector<std::string> ready;
  for (const std::string& e : events_until("swiftlm-ready"))
    if (e.starts_with("swiftlm-ready")) ready.push_back(e);
  EXPECT_EQ(ready, (std::vector<std::string>{R"(swiftlm-ready {"model":"mlx-vision","port":5413})"}));
  EXPECT_FALSE(warming_in_status());
  EXPECT_NE(slurp(log).find("[SwiftLM] Download: 100% (2.0 MB / 2.0 MB)\n"), std::string::npos) << slurp(log);

  // A second load finds it loaded and changes nothing.
  state_->local_engine.last_ready_at.store(7);
  ASSERT_TRUE(load(program, "another"));
  EXPECT_EQ(held_pid(), pid);
  EXPECT_EQ(state_->local_engine.last_ready_at.load(), 7u);
  EXPECT_FALSE(warming_in_status());

  // The unload stops it and says so.
  json::Value unloaded = parsed(post("/local-llm/unload", R"({"hold_minutes": 0, "reason": "music"})"));
  EXPECT_TRUE(unloaded["unloaded"]["swiftlm"].as_bool());
  EXPECT_FALSE(alive(*pid));
  EXPECT_EQ(held_pid(), std::nullopt);
  const auto stopped = events_until("swiftlm-unloaded");
  EXPECT_EQ(stopped.back(), R"(swiftlm-unloaded {"pid":)" + std::to_string(*pid) + R"(,"reason":"music"})");
  EXPECT_TRUE(local_model_unloaded_by_daemon(state_->local_engine));
}

TEST_F(SwiftLmLoad, TheLastHandleDroppedEndsTheServer) {
  if (port_taken()) GTEST_SKIP() << "port 5413 is taken";
  std::ofstream(ready_) << "ready";
  ASSERT_TRUE(load(ollama::locate_swiftlm_binary_from(exe_folder_), "m"));
  const auto pid = held_pid();
  ASSERT_TRUE(pid && alive(*pid));
  events_until("swiftlm-ready");
  qm::testing::LogCapture logs;
  state_->swiftlm_sidecar.blocking_write()->reset();
  EXPECT_FALSE(alive(*pid));
  EXPECT_EQ(logs.count("SwiftLM sidecar stopped"), 1);
}

TEST_F(SwiftLmLoad, NoProgramOrOneThatDoesNotStartChangesNothing) {
  state_->local_engine.last_ready_at.store(5);
  record_local_model_unload(state_->local_engine, 1, "earlier");
  auto missing = load(std::nullopt, "m");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "SwiftLM binary not bundled in this build");
  // A folder in the program's place is found, and cannot be started.
  fs::remove(exe_folder_ / "SwiftLM");
  fs::create_directories(exe_folder_ / "SwiftLM");
  auto refused = load(ollama::locate_swiftlm_binary_from(exe_folder_), "m");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with("SwiftLM spawn failed: Failed to start SwiftLM: "))
      << refused.error().display();
  EXPECT_EQ(held_pid(), std::nullopt);
  EXPECT_FALSE(state_->swiftlm_warming.load());
  EXPECT_EQ(state_->local_engine.last_ready_at.load(), 5u);
  EXPECT_TRUE(local_model_unloaded_by_daemon(state_->local_engine));
}

}  // namespace
}  // namespace qm::daemon
