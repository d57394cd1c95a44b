// Daemons of one vault started and killed in quick succession, the utility
// round each starts killed in its first milliseconds: nothing of any round's
// sandbox outlives the session that ran it, and no daemon ends a round it
// starts. A daemon ends at its start what an earlier one recorded and left
// running.
#include <signal.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/rfc3339.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/fence/sandbox_ends.h"
#include "core-lib/integrations/agents/session_names.h"
#include "daemon-program/daemon_process_fixture.h"
#include "daemon-program/testing/daemon_in_tmux.h"
#include "platform/files.h"
#include "platform/proc_files.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using daemon_process::onboarded_config;

class DaemonRestarts : public qm::testing::DaemonInTmux {
 protected:
  // A vault past its onboarding, whose workers (the utility round's among
  // them) start with the daemon.
  void SetUp() override {
    DaemonInTmux::SetUp();
    fs::create_directories(vault_ / "Registry" / "alice");
    std::ofstream(vault_ / ".tallyfern" / "config.json", std::ios::trunc)
        << codec::to_json_text(onboarded_config(vault_), json::Layout::pretty);
  }

  // The processes still running inside a sandbox of this test's.
  std::vector<std::int64_t> sandboxed_processes() const {
    std::vector<std::int64_t> out;
    for (const std::int64_t pid : platform::proc_pids()) {
      const auto environment =
          platform::read_regular_file(fs::path("/proc") / std::to_string(pid) / "environ", 1 << 20);
      const auto stat = platform::read_proc_stat(pid);
      if (environment && stat && stat->state != 'Z' &&
          environment->find(std::string(platform::kSandboxMarker) + "=1") != std::string::npos &&
          environment->find(tmp_.path().string()) != std::string::npos)
        out.push_back(pid);
    }
    return out;
  }

  std::optional<std::string> utility_session() const {
    auto names = agents::list_tmux_sessions();
    if (names)
      for (const std::string& name : *names)
        if (name.starts_with("tf-utility-")) return name;
    return std::nullopt;
  }
};

TEST_F(DaemonRestarts, LeaveNoSandboxOfARoundKilledAsItStarts) {
  if (auto ready = agents::agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  // A sandbox an earlier daemon recorded that no session holds (a process
  // of this test's stands for its first process): the first daemon ends it.
  platform::SpawnOptions sleeper;
  sleeper.program = "/bin/sleep";
  sleeper.args = {"600"};
  auto orphan = platform::Child::spawn(sleeper);
  ASSERT_TRUE(orphan) << orphan.error().display();
  ASSERT_TRUE(agents::sessions_folder());
  fs::create_directories(agents::sandbox_records_folder(agents::agents_fence_host()));
  const std::string orphans_round = "tf-dreamer-" + agents::vault_tag(vault_.string()) + "-1";
  std::ofstream(agents::sandbox_records_folder(agents::agents_fence_host()) /
                (orphans_round + std::string(agents::kSandboxRecordEnding)))
      << "daemon 999999999 1\nfirst " << orphan->pid() << " " << platform::read_proc_stat(orphan->pid())->started
      << "\n";
  start_daemon();
  EXPECT_TRUE(orphan->wait_for(30s).has_value()) << daemon_log();
  EXPECT_NE(daemon_log().find("the sandbox of " + orphans_round + " outlived its session"), std::string::npos)
      << daemon_log();
  accept_agents();
  kill_daemon();
  constexpr std::array kMoments = {0, 5, 10, 20, 50};
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("restart " + std::to_string(run));
    start_daemon();
    std::optional<std::string> round;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!(round = utility_session()) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(round) << daemon_log();
    std::this_thread::sleep_for(std::chrono::milliseconds(kMoments[run % kMoments.size()]));
    tmux({"kill-session", "-t", "=" + *round});
    const std::string said = daemon_log();
    kill_daemon();
    EXPECT_EQ(said.find("Killed tmux session"), std::string::npos) << said;
  }
  auto left = sandboxed_processes();
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!left.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
    left = sandboxed_processes();
  }
  EXPECT_TRUE(left.empty()) << left.size() << " processes of sandboxes outlived their sessions";
  for (const std::int64_t pid : left) (void)::kill(static_cast<pid_t>(pid), SIGKILL);
}

// The computer restarted: the multiplexer and every process of the person's
// session are gone, and so is the temporary folder (cleared at boot, as
// Debian's own rule clears /tmp); the record its daemon kept is left. The
// next daemon lists the session as ended with the computer's restart, by
// the time the computer came up, and not as running.
TEST_F(DaemonRestarts, ASessionGoneWithTheComputersRestartIsListedAsEnded) {
  ASSERT_TRUE(agents::sessions_folder());
  fs::create_directories(agents::sandbox_records_folder(agents::agents_fence_host()));
  const std::string yours = "tf-yours-" + agents::vault_tag(vault_.string()) + "-1000000";
  std::ofstream(agents::sandbox_records_folder(agents::agents_fence_host()) /
                (yours + std::string(agents::kSandboxRecordEnding)))
      << "daemon 999999999 1\npane 999999998 1\nfirst 999999997 1\n";
  fs::remove_all(agents::sessions_folder_path());
  const auto stat = platform::read_regular_file("/proc/stat", 1 << 20);
  ASSERT_TRUE(stat);
  const std::size_t at = stat->find("\nbtime ");
  ASSERT_NE(at, std::string::npos);
  const std::string boot = base::utc_seconds_text(std::stoll(stat->substr(at + 7)));
  start_daemon();
  json::Value listed;
  const auto ended = [&]() -> const json::Value* {
    listed = call("GET", "/dreamer/sessions");
    const json::Value* completed = listed.find("completed");
    if (completed == nullptr || !completed->is_array()) return nullptr;
    for (const json::Value& entry : completed->as_array())
      if (const json::Value* session = entry.find("session");
          session && session->is_string() && session->as_string().view() == yours)
        return &entry;
    return nullptr;
  };
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (ended() == nullptr && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  const json::Value* entry = ended();
  ASSERT_NE(entry, nullptr) << json::to_text(listed) << "\n" << daemon_log();
  EXPECT_EQ(entry->find("reason")->as_string().view(), agents::kEndedWithRestart);
  EXPECT_EQ(entry->find("at")->as_string().view(), boot);
  EXPECT_EQ(json::to_text(listed).find("\"session\":\"" + yours + "\",\"spawned_at\""), std::string::npos)
      << "listed as running: " << json::to_text(listed);
  EXPECT_FALSE(fs::exists(agents::sandbox_records_folder(agents::agents_fence_host()) /
                          (yours + std::string(agents::kSandboxRecordEnding))));
  kill_daemon();
}

}  // namespace
}  // namespace qm
