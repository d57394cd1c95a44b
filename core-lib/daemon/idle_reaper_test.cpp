#include "core-lib/daemon/idle_reaper.h"

#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <future>

#include "core-lib/runtime/async.h"
#include "base/testing/log_capture.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

using namespace std::chrono_literals;

// Steps of 10 ms stand for the 5-second checks; the "process end" is a flag.
class IdleReaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_DATA_HOME", dir_.path().string());
    env_.set("QM_CONFIG_DIR", (dir_ / "config").string());
  }
  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  testing::LogCapture log_;
};

TEST_F(IdleReaperTest, ASubscriberKeepsTheDaemonAliveAndItsEndStartsTheCountAgain) {
  runtime::Runtime rt(1);
  auto state = new_daemon_state();
  std::optional<runtime::EventReceiver> stream(state->subscribe());
  std::atomic<bool> ended{false};
  IdleReaperSteps steps{10ms, [&] { ended = true; }};
  auto reaper = runtime::asio::co_spawn(rt.executor(), idle_reaper(state, 0, 1, steps), runtime::asio::use_future);
  // Many checks pass while the stream is open; the daemon stays.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(ended);
  EXPECT_FALSE(state->shutting_down.load());
  state->transcription_active->store(true);
  stream.reset();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(ended);  // a running transcription keeps it too
  state->transcription_active->store(false);
  reaper.get();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(state->shutting_down.load());
}

TEST_F(IdleReaperTest, EndsQuietlyWhenAnotherCauseIsShuttingDown) {
  runtime::Runtime rt(1);
  auto state = new_daemon_state();
  state->shutting_down.store(true);
  bool ended = false;
  runtime::asio::co_spawn(rt.executor(), idle_reaper(state, 60, 1, {10ms, [&] { ended = true; }}),
                          runtime::asio::use_future)
      .get();
  EXPECT_FALSE(ended);
}

TEST(IdleThreshold, ZeroMeansOneSecond) {
  EXPECT_EQ(idle_threshold(0), std::chrono::seconds(1));
  EXPECT_EQ(idle_threshold(60), std::chrono::seconds(60));
}

}  // namespace
}  // namespace qm::daemon
