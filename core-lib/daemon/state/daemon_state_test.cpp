#include "core-lib/daemon/state/daemon_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/testing/log_capture.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

// A fresh local data folder for the token file, restored afterwards.
class DaemonStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  qm::testing::TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(DaemonStateTest, AFreshStateHasTheInitialValues) {
  testing::LogCapture log;
  auto state = new_daemon_state();
  EXPECT_EQ(state->subscriber_count(), 0u);
  EXPECT_EQ(**state->startup_stage.try_read(), std::optional<std::string>("Starting\u2026"));
  EXPECT_FALSE(state->workers_running.load());
  EXPECT_FALSE(state->shutting_down.load());
  EXPECT_EQ(state->heartbeat_age_secs(), 0u);
  EXPECT_EQ(**state->registry_index->try_read(), nullptr);
  EXPECT_EQ(**state->gpu_scheduler.try_read(), nullptr);
  EXPECT_TRUE((*state->gpu_history.try_read())->recent.empty());
  EXPECT_EQ(state->local_engine.held_until.load(), 0u);
  EXPECT_GT(state->local_engine.last_ready_at.load(), 0u);
  EXPECT_FALSE(state->gpu_wake->try_take());
  EXPECT_TRUE(state->worker_names.get().empty());
  EXPECT_FALSE(state->voice_memos_live->try_lock().value()->watching);
}

TEST_F(DaemonStateTest, UptimeCountsFromTheStateAndNeverGoesBelowZero) {
  testing::LogCapture log;
  auto state = new_daemon_state();
  EXPECT_GT(state->created_secs, 0u);
  EXPECT_EQ(daemon_uptime_secs_at(*state, state->created_secs + 90), 90u);
  EXPECT_EQ(daemon_uptime_secs_at(*state, state->created_secs - 3600), 0u);  // clock set back
  EXPECT_EQ(daemon_uptime_secs_at(*state, 0), 0u);

  auto rx = subscribe_daemon_events(*state);
  state->event_emitter->emit("model-download-progress", json::Value::object());
  EXPECT_EQ(rx.try_recv().kind, runtime::Received<runtime::EventPtr>::item);
}

TEST_F(DaemonStateTest, TheTokenIsRandomHexInAPrivateFile) {
  testing::LogCapture log;
  auto a = new_daemon_state();
  auto b = new_daemon_state();
  EXPECT_EQ(a->fda_token.size(), 64u);
  EXPECT_EQ(a->fda_token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a->fda_token, b->fda_token);
  // The file holds the token of the state built last, readable by its owner alone.
  EXPECT_EQ(qm::testing::TempDir::read(fda_token_path()), b->fda_token);
  struct stat st {};
  ASSERT_EQ(::stat(fda_token_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(log.count("FDA token written to "), 2);

  // A link planted where the file goes is replaced, never written through.
  const std::filesystem::path elsewhere = dir_.write("elsewhere", "theirs");
  std::filesystem::remove(fda_token_path());
  std::filesystem::create_symlink(elsewhere, fda_token_path());
  auto c = new_daemon_state();
  EXPECT_EQ(qm::testing::TempDir::read(elsewhere), "theirs");
  EXPECT_FALSE(std::filesystem::is_symlink(fda_token_path()));
  EXPECT_EQ(qm::testing::TempDir::read(fda_token_path()), c->fda_token);
}

TEST_F(DaemonStateTest, SubscribersFollowTheBusAndLateOnesMissEarlierEvents) {
  testing::LogCapture log;
  auto state = new_daemon_state();
  state->event_emitter->emit("before", json::Value::object());
  {
    auto rx = state->subscribe();
    EXPECT_EQ(state->subscriber_count(), 1u);
    state->event_emitter->emit("registry-updated", json::Value::object());
    auto r = rx.try_recv();
    ASSERT_EQ(r.kind, runtime::Received<runtime::EventPtr>::item);
    EXPECT_EQ((*r.value)->event, "registry-updated");
    EXPECT_EQ(rx.try_recv().kind, runtime::Received<runtime::EventPtr>::empty);
  }
  EXPECT_EQ(state->subscriber_count(), 0u);
}

}  // namespace
}  // namespace qm::daemon
