// The finder with real processes: a daemon started from the program, adopted
// by a later run, a stale or foreign port file ignored, and the started
// daemon ending itself once idle.
#include "daemon-program/cli/daemon_finder.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core-lib/daemon/port_file.h"
#include "core-lib/services/config/config_service.h"
#include "platform/child_process.h"
#include "platform/loopback_listener.h"
#include "platform/processes.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/known_process.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::cli {
namespace {
namespace fs = std::filesystem;

// A loopback listener that is not a daemon: the kernel takes connections on
// its behalf, and it never answers one.
struct Squatter {
  platform::LoopbackListener listener = platform::listen_loopback({.backlog = 8, .nonblocking = true}).value();
  std::uint16_t port = listener.port();
  // The connections made to it so far, each taken once.
  int connections() const {
    int n = 0;
    while (true) {
      int c = listener.accept();
      if (c < 0) return n;
      ::close(c);
      ++n;
    }
  }
};

class Finder : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", (tmp_ / "home").string());
    env_.set("XDG_DATA_HOME", (tmp_ / "data").string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    env_.set("QM_CONFIG_DIR", (tmp_ / "vault" / ".tallyfern").string());
    env_.set("QM_DAEMON_IDLE_STEP_MS", "100");
    fs::create_directories(tmp_ / "vault" / ".tallyfern");
    config::invalidate_config_cache();
    settings_.program = qm::build_paths::daemon_program();
    settings_.default_port = Squatter().port;  // a port nobody listens on
    settings_.probe_timeout = std::chrono::milliseconds(1500);
  }
  void TearDown() override {
    for (const platform::ProcessHandle& daemon : daemons_) (void)daemon.send_signal(SIGKILL);
    config::invalidate_config_cache();
  }
  // Daemons of this test's vault, stopped when the test ends. They end
  // themselves once idle, and their ids may be others' by then: each is
  // held by a handle taken while it is certainly one of them.
  void remember() {
    const auto ours = [&](const platform::ProcessFacts& p) {
      return p.cmdline.size() > 1 && p.cmdline[1] == "daemon" && p.cwd &&
             p.cwd->string().starts_with(tmp_.path().string());
    };
    for (const platform::ProcessFacts& p : platform::process_snapshot())
      if (ours(p))
        if (auto daemon = testing::handle_if_still(p.pid, ours)) daemons_.push_back(std::move(*daemon));
  }

  testing::ScopedEnv env_;
  testing::TempDir tmp_;
  FinderSettings settings_;
  std::vector<platform::ProcessHandle> daemons_;
};

TEST_F(Finder, InsideAnAgentsSandboxNoDaemonIsStarted) {
  env_.set("QM_SANDBOXED", "1");
  auto refused = ensure_daemon(2, settings_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), kNoDaemonFromSandbox);
  remember();
  EXPECT_TRUE(daemons_.empty());
  EXPECT_FALSE(find_live_daemon());

  // Nor through the program's own daemon command.
  platform::SpawnOptions run;
  run.program = qm::build_paths::daemon_program();
  run.args = {"daemon", "--once"};
  run.out = run.err = platform::Stdio::pipe;
  auto ran = platform::run_captured(run, std::chrono::seconds(60));
  ASSERT_TRUE(ran);
  EXPECT_FALSE(ran->status.success());
  EXPECT_NE(ran->err.find(kDaemonNotInSandbox), std::string::npos) << ran->err;
  EXPECT_FALSE(fs::exists(daemon::daemon_port_file_path()));
}

TEST_F(Finder, StartsAdoptsAndLetsAnIdleDaemonEnd) {
  // A port file naming a port held by something that is not a daemon.
  Squatter squatter;
  fs::create_directories(daemon::daemon_port_file_path().parent_path());
  ASSERT_TRUE(daemon::write_daemon_port_file(squatter.port));

  auto started = ensure_daemon(2, settings_);
  ASSERT_TRUE(started) << started.error().display();
  remember();
  EXPECT_TRUE(started->spawned);
  EXPECT_FALSE(started->opened_app);
  EXPECT_NE(started->port, squatter.port);
  EXPECT_EQ(started->base_url, "http://127.0.0.1:" + std::to_string(started->port));
  EXPECT_EQ(daemon::read_daemon_port(), started->port);
  // The silent holder was waited on once, not again before the start.
  EXPECT_EQ(squatter.connections(), 1);

  auto adopted = ensure_daemon(2, settings_);
  ASSERT_TRUE(adopted) << adopted.error().display();
  EXPECT_EQ(adopted->port, started->port);
  EXPECT_FALSE(adopted->spawned);

  // Nobody subscribes and nothing runs: it ends itself and takes its port file along.
  for (int i = 0; i < 300 && find_live_daemon(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(find_live_daemon());
  EXPECT_FALSE(fs::exists(daemon::daemon_port_file_path()));
}

TEST_F(Finder, AStalePortFileIsReplacedByAStartedDaemon) {
  std::uint16_t dead = Squatter().port;  // closed again at once
  fs::create_directories(daemon::daemon_port_file_path().parent_path());
  ASSERT_TRUE(daemon::write_daemon_port_file(dead));
  auto started = ensure_daemon(std::nullopt, settings_);
  ASSERT_TRUE(started) << started.error().display();
  remember();
  EXPECT_TRUE(started->spawned);
  EXPECT_NE(started->port, dead);
}

TEST_F(Finder, ADaemonThatNeverAnswersIsReportedAfterTheWait) {
  settings_.program = "/bin/true";  // starts, writes no port file, ends
  settings_.spawn_wait = std::chrono::milliseconds(600);
  auto none = ensure_daemon(30, settings_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "Failed to spawn daemon: Daemon failed to start within 0 seconds");
}

TEST(FinderFiles, IntrospectionPortFile) {
  testing::TempDir tmp;
  testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", (tmp / "data").string());
  env.set("HOME", (tmp / "home").string());
  env.set("QM_CONFIG_DIR", (tmp / "vault" / ".tallyfern").string());
  config::invalidate_config_cache();
  const fs::path file = daemon::daemon_port_file_path().parent_path() / "native_introspection.port";
  fs::create_directories(file.parent_path());
  const std::pair<std::string_view, std::uint16_t> cases[] = {{" +21999\n", 21999}, {"-5", 21620}, {"70000", 21620},
                                                              {"abc", 21620},       {"", 21620},   {"+", 21620}};
  for (auto [text, port] : cases) {
    std::ofstream(file) << text;
    EXPECT_EQ(introspection_port(), port) << text;
  }
  fs::remove(file);
  EXPECT_EQ(introspection_port(), 21620);
  config::invalidate_config_cache();
}

}  // namespace
}  // namespace qm::cli
