// The warm-up and readiness watches of SwiftLM against the stand-in server
// on a port of the test's own: ready after "loading" answers, never ready,
// nothing listening, and the daemon stopping meanwhile.
#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>
#include <fstream>
#include <thread>

#include "codec/json_writer.h"
#include "core-lib/daemon/state/swiftlm_loader.h"
#include "core-lib/runtime/async.h"
#include "core-lib/runtime/testing/process_events.h"
#include "platform/child_process.h"
#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SwiftLmWatch : public ::testing::Test {
 protected:
  SwiftLmWatch() : port_(platform::free_loopback_port()) {
    state_->swiftlm_warming.store(true);
    state_->local_engine.last_ready_at.store(0);
    rx_.emplace(state_->subscribe());
  }
  // The stand-in on the watch's port; it "loads" until the ready file exists.
  void serve() {
    platform::SpawnOptions o;
    o.program = build_paths::standin_swiftlm();
    o.args = {"--model",    "m",    "--host",      "127.0.0.1", "--port", std::to_string(port_),
              "--ctx-size", "8192", "--mem-limit", "10000"};
    o.env = {{"SWIFTLM_STANDIN_READY_FILE", ready_.string()}, {"SWIFTLM_STANDIN_LOG", requests_.string()}};
    o.out = o.err = platform::Stdio::null;
    auto child = platform::Child::spawn(o);
    ASSERT_TRUE(child) << child.error().display();
    server_.emplace(std::move(*child));
  }
  bool answered(const std::string& line) { return slurp(requests_).find(line) != std::string::npos; }
  std::vector<std::string> ready_events() {
    std::vector<std::string> out;
    for (auto r = rx_->try_recv(); r.kind != runtime::Received<runtime::EventPtr>::empty; r = rx_->try_recv())
      if (r.kind == runtime::Received<runtime::EventPtr>::item && (*r.value)->event == "swiftlm-ready")
        out.push_back(json::to_text((*r.value)->payload));
    return out;
  }

  runtime::Runtime rt_{2};
  qm::testing::TempDir dir_;
  fs::path ready_ = dir_.path() / "ready";
  fs::path requests_ = dir_.path() / "requests";
  std::uint16_t port_;
  std::shared_ptr<DaemonState> state_ = new_daemon_state();
  std::optional<runtime::EventReceiver> rx_;
  std::optional<platform::Child> server_;
  SwiftLmWatchTimes quick_{.deadline = 60s, .pause = 50ms, .request_timeout = 2s};
};

TEST_F(SwiftLmWatch, LoadingAnswersThenReadyGiveOneEventEach) {
  serve();
  for (bool warm_up : {true, false}) {
    std::error_code ec;
    fs::remove(ready_, ec);
    fs::remove(requests_, ec);
    state_->swiftlm_warming.store(true);
    state_->local_engine.last_ready_at.store(0);
    auto watch = warm_up ? swiftlm_warm_up(state_, port_, "mlx-m", quick_)
                         : await_swiftlm_ready(state_, "restart", port_, quick_);
    auto done = runtime::asio::co_spawn(rt_.executor(), std::move(watch), runtime::asio::use_future);
    // Ready only once it has been asked while loading.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!answered("GET /health 503") && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(answered("GET /health 503"));
    EXPECT_TRUE(state_->swiftlm_warming.load());
    std::ofstream(ready_) << "ready";
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    // The stand-in logs a request once it has answered it: the watch may
    // end before the line is written.
    const auto logged = std::chrono::steady_clock::now() + 60s;
    while (!answered("GET /health 200") && std::chrono::steady_clock::now() < logged) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(answered("GET /health 200"));
    EXPECT_FALSE(state_->swiftlm_warming.load());
    EXPECT_GT(state_->local_engine.last_ready_at.load(), 0u);
    EXPECT_EQ(ready_events(),
              (std::vector<std::string>{
                  warm_up ? std::string(R"({"model":"mlx-m","port":)") + std::to_string(port_) + "}"
                          : std::string(R"({"mode":"restart","port":)") + std::to_string(port_) + "}"}));
  }
}

TEST_F(SwiftLmWatch, NeverReadyOrNothingListeningGivesUpAtTheDeadline) {
  const SwiftLmWatchTimes short_deadline{.deadline = 600ms, .pause = 50ms, .request_timeout = 2s};
  for (bool listening : {false, true}) {
    if (listening) serve();
    state_->swiftlm_warming.store(true);
    runtime::asio::co_spawn(rt_.executor(), swiftlm_warm_up(state_, port_, "m", short_deadline),
                            runtime::asio::use_future)
        .get();
    EXPECT_FALSE(state_->swiftlm_warming.load());
    EXPECT_EQ(state_->local_engine.last_ready_at.load(), 0u);
    EXPECT_TRUE(ready_events().empty());
  }
  EXPECT_TRUE(answered("GET /health 503"));
}

TEST_F(SwiftLmWatch, TheDaemonStoppingEndsItWithoutTouchingTheFlag) {
  serve();
  std::ofstream(ready_) << "ready";
  state_->shutting_down.store(true);
  for (bool warm_up : {true, false}) {
    auto watch =
        warm_up ? swiftlm_warm_up(state_, port_, "m", quick_) : await_swiftlm_ready(state_, "x", port_, quick_);
    runtime::asio::co_spawn(rt_.executor(), std::move(watch), runtime::asio::use_future).get();
    EXPECT_TRUE(state_->swiftlm_warming.load());
    EXPECT_TRUE(ready_events().empty());
  }
  EXPECT_FALSE(answered("GET /health"));
}

}  // namespace
}  // namespace qm::daemon
