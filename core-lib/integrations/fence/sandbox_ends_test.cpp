#include "core-lib/integrations/fence/sandbox_ends.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/fence/round_launcher.h"
#include "core-lib/integrations/fence/round_plants.h"
#include "core-lib/integrations/fence/vault_supervisor.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "base/rfc3339.h"
#include "platform/child_process.h"
#include "platform/proc_files.h"
#include "platform/testing/temp_dir.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SandboxEndsTest : public testing::TmuxTest {
 protected:
  void TearDown() override {
    TmuxTest::TearDown();
    // The rounds started here ended with the server: settled as the
    // sweeper would, so no later test finds their watches.
    settle_round_plants({}, agents_fence_host(), round_listing_begins());
    forget_sandbox_ends();
  }
  static bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    return done();
  }
  static std::string record_of(const std::string& session) {
    return qm::testing::TempDir::read(sandbox_records_folder(agents_fence_host()) /
                                      (session + std::string(kSandboxRecordEnding)));
  }
};

// A round's sandbox is recorded, its first process with it, while it runs,
// and the record goes once its end is seen.
TEST_F(SandboxEndsTest, ARunningSandboxIsRecordedUntilItEnds) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  hold_server();
  const std::string name = "tf-dreamer-recorded-" + std::to_string(::getpid());
  start_fenced_round(name, "exec sleep 600");
  ASSERT_TRUE(wait_until([&] { return record_of(name).find("\nfirst ") != std::string::npos; })) << record_of(name);
  EXPECT_TRUE(record_of(name).starts_with("daemon " + std::to_string(::getpid()) + " ")) << record_of(name);
  tmux({"kill-session", "-t", "=" + name});
  EXPECT_TRUE(wait_until([&] { return sandbox_end_ns(name).has_value(); }));
  EXPECT_FALSE(fs::exists(sandbox_records_folder(agents_fence_host()) / (name + std::string(kSandboxRecordEnding))));
}

// What a daemon at its start does with each record earlier daemons left:
// ends a sandbox no session holds (its first process, and a pane's process
// that outlived its session), follows one a live session still runs, and
// leaves alone those of a daemon still running and of another vault.
TEST_F(SandboxEndsTest, ADaemonEndsWhatEarlierDaemonsLeftRunning) {
  ASSERT_TRUE(sessions_folder());
  fs::create_directories(sandbox_records_folder(agents_fence_host()));
  const auto sleeper = [] {
    platform::SpawnOptions o;
    o.program = "/bin/sleep";
    o.args = {"600"};
    auto child = platform::Child::spawn(o);
    EXPECT_TRUE(child) << child.error().display();
    return std::move(*child);
  };
  const auto named = [](std::int64_t pid) {
    return std::to_string(pid) + " " + std::to_string(platform::read_proc_stat(pid)->started) + "\n";
  };
  // A daemon that has ended: a process gone, with a start no process has.
  const std::string gone_daemon = "daemon 999999999 1\n";
  const std::string tag = *current_vault_tag();
  const std::string stem = "tf-dreamer-" + tag + "-";
  struct Case {
    std::string session;
    std::string record;
    bool ends;
  };
  platform::Child orphan = sleeper(), outliving_pane = sleeper(), live_pane = sleeper(), ours = sleeper(),
                  elsewhere = sleeper();
  const std::vector<Case> cases = {
      {stem + "1", gone_daemon + "pane 999999998 1\nfirst " + named(orphan.pid()), true},
      {stem + "2", gone_daemon + "pane " + named(outliving_pane.pid()), true},
      {stem + "3", gone_daemon + "pane " + named(live_pane.pid()), false},
      {stem + "4", "daemon " + named(::getpid()) + "first " + named(ours.pid()), false},
      {"tf-dreamer-v00000000-5", gone_daemon + "first " + named(elsewhere.pid()), false},
  };
  std::vector<platform::Child*> processes = {&orphan, &outliving_pane, &live_pane, &ours, &elsewhere};
  for (const Case& c : cases)
    std::ofstream(sandbox_records_folder(agents_fence_host()) / (c.session + std::string(kSandboxRecordEnding)))
        << c.record;

  const std::vector<SessionPane> panes = {{stem + "3", live_pane.pid()}, {stem + "2", 1}};
  EXPECT_EQ(end_sandboxes_outliving_their_sessions(panes, agents_fence_host()), 2u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].session);
    const bool ended = wait_until([&] { return !processes[i]->is_running(); }, cases[i].ends ? 10s : 0s);
    EXPECT_EQ(ended, cases[i].ends);
    EXPECT_EQ(fs::exists(sandbox_records_folder(agents_fence_host()) /
                         (cases[i].session + std::string(kSandboxRecordEnding))),
              !cases[i].ends);
  }
  // The live session's sandbox is this daemon's to follow now.
  EXPECT_TRUE(wait_until([&] { return record_of(stem + "3").starts_with("daemon " + named(::getpid())); }))
      << record_of(stem + "3");
}

// A record whose sandbox had already ended when the daemon came (the
// computer restarted, or the daemon and the multiplexer were killed): the
// session is listed as ended, with the computer's restart where it started
// before the computer did, by the time the computer came up; one whose
// launcher said its supervisor hung up first, as ended with it.
TEST_F(SandboxEndsTest, ASandboxThatEndedUnseenIsListedAsEndedWithItsTime) {
  ASSERT_TRUE(sessions_folder());
  fs::create_directories(sandbox_records_folder(agents_fence_host()));
  const std::string tag = *current_vault_tag();
  const std::string now = std::to_string(std::time(nullptr));
  const std::string before_boot = "tf-yours-" + tag + "-1000000", since_boot = "tf-dreamer-nightly-" + tag + "-" + now,
                    supervisor_first = "tf-dreamer-weekly-" + tag + "-" + now;
  std::ofstream(supervisor_end_record(supervisor_first, agents_fence_host()))
      << std::string(launcher::kSupervisorHungUp) << "\n";
  const std::string gone = "daemon 999999999 1\npane 999999998 1\nfirst 999999997 1\n";
  for (const std::string& session : {before_boot, since_boot, supervisor_first})
    std::ofstream(sandbox_records_folder(agents_fence_host()) / (session + std::string(kSandboxRecordEnding))) << gone;

  EXPECT_EQ(end_sandboxes_outliving_their_sessions({}, agents_fence_host()), 0u);
  const auto ended = ended_sessions_snapshot();
  const auto of = [&](const std::string& session) {
    const auto it = std::find_if(ended.begin(), ended.end(), [&](const auto& c) { return c.session == session; });
    return it == ended.end() ? CompletedSession{} : *it;
  };
  const std::string boot_line =
      qm::testing::TempDir::read("/proc/stat").substr(qm::testing::TempDir::read("/proc/stat").find("\nbtime ") + 7);
  const std::int64_t boot = std::stoll(boot_line.substr(0, boot_line.find('\n')));
  EXPECT_EQ(of(before_boot).reason, kEndedWithRestart);
  EXPECT_EQ(of(before_boot).at, base::utc_seconds_text(boot));
  EXPECT_EQ(of(since_boot).reason, kEndedUnwatched);
  EXPECT_FALSE(of(since_boot).at.empty());
  EXPECT_EQ(of(supervisor_first).reason, kEndedKeeperGone);
  fs::remove(supervisor_end_record(supervisor_first, agents_fence_host()));
  for (const std::string& session : {before_boot, since_boot, supervisor_first})
    EXPECT_FALSE(
        fs::exists(sandbox_records_folder(agents_fence_host()) / (session + std::string(kSandboxRecordEnding))))
        << session;
}

}  // namespace
}  // namespace qm::agents
