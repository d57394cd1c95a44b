// The person's own session through a real daemon, where the agents write
// the vault directly (no keeper): its agent counts in the notes. While its
// daemon runs, it runs, its window named for it. The daemon killed
// (SIGKILL, no clean-up) or stopped (SIGTERM), every process of the
// session's sandbox is held and its status line says it waits for the app,
// in the language the person chose last; a daemon started again moves out
// what appeared meanwhile, and only then does the count go on. A session
// the keeper serves goes on as the daemon dies; one no sandbox holds any
// more ends with its daemon.
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/integrations/agents/testing/sandbox_processes.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "daemon-program/daemon_process_fixture.h"
#include "daemon-program/testing/daemon_in_tmux.h"
#include "platform/child_process.h"
#include "platform/proc_files.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for an agent: counts in the notes, and notes the count at which
// it ever met a repository at Notes/p.
constexpr std::string_view kCountingAgent = R"(#!/bin/sh
n=0
while :; do
  n=$((n+1))
  echo $n > Notes/count.part && mv Notes/count.part Notes/count
  if [ -e Notes/p/.git ]; then echo $n > Notes/met-the-repository; fi
  sleep 0.01
done
)";

// A keeper's mount left by a test is taken away at its end, which ends
// the keeper.
struct KeeperGoes {
  fs::path mount;
  ~KeeperGoes() { agents::unmount_keeper_mount(mount); }
};

// A handle on the keeper serving at `mount` (its command ends with it), or
// none.
platform::Fd keeper_at(const fs::path& mount) {
  for (const std::int64_t pid : platform::proc_pids()) {
    const std::string command = platform::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    const std::string last = std::string(1, '\0') + mount.string() + '\0';
    if (command.find(agents::kVaultKeeperProgram) != std::string::npos && command.ends_with(last))
      return platform::Fd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
  }
  return {};
}
bool has_ended(const platform::Fd& process) {
  pollfd fd{process.get(), POLLIN, 0};
  return ::poll(&fd, 1, 0) == 1;
}

class PausedSessionsThroughTheDaemon : public qm::testing::DaemonInTmux {
 protected:
  void SetUp() override {
    DaemonInTmux::SetUp();
    if (auto ready = agents::agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
    choose_language("de");
    env_.set("QM_DAEMON_SWEEPER_POLL_MS", "500");
    const fs::path bin = tmp_.path() / "agent-bin";
    fs::create_directories(bin);
    std::ofstream(bin / "claude") << kCountingAgent;
    fs::permissions(bin / "claude", fs::perms::owner_all);
    env_.set("PATH", bin.string() + ":" + std::string(qm::build_paths::standin_agents_dir()) + ":/usr/bin:/bin");
    fs::create_directories(vault_ / "Notes");
  }

  // The person's language, as the window writes it into their settings.
  void choose_language(std::string_view language) {
    const fs::path settings = vault_ / ".tallyfern" / "config.json";
    std::ofstream(settings.string() + ".part")
        << R"({"onboarding_complete":false,"onboarding_step":0,"selected_assets":[],"locale":")" << language
        << R"(","photos_permission_granted":false,"full_disk_access_granted":false,"quillmoor_path":")"
        << vault_.string() << R"(","agent_harness":"claude"})";
    fs::rename(settings.string() + ".part", settings);
  }

  long count() const {
    std::ifstream in(vault_ / "Notes" / "count");
    long n = 0;
    in >> n;
    return n;
  }

  // A daemon whose agents write the vault as `keeping` says (empty: as the
  // daemon chooses), the agents allowed and the person's session started:
  // the session's name (empty where it did not start) and the daemon's status.
  // `args` go to the daemon, and `once_listening` runs as soon as it answers.
  std::pair<std::string, json::Value> start_session_kept(std::string_view keeping,
                                                         const std::vector<std::string>& args = {},
                                                         const std::function<void()>& once_listening = {}) {
    if (!keeping.empty()) env_.set("QM_DAEMON_VAULT_KEEPER", std::string(keeping));
    start_daemon(args);
    if (::testing::Test::HasFatalFailure()) return {};
    if (once_listening) once_listening();
    accept_agents();
    std::string session = start_own_session();
    if (session.empty()) return {};
    return {std::move(session), call("GET", "/status")};
  }

  // The daemon killed, the session goes on counting.
  bool goes_on_once_the_daemon_is_killed() {
    end_daemon(SIGKILL);
    const long at_kill = count();
    return agents::testing::comes_to_pass([&] { return count() > at_kill + 10; });
  }

  std::string start_own_session() {
    json::Value started = call("POST", "/dreamer/sessions/start", "{}");
    const json::Value* name = started.find("session");
    EXPECT_TRUE(name && name->is_string()) << json::to_text(started);
    if (!name || !name->is_string()) return {};
    const std::string session = name->as_string().str();
    EXPECT_TRUE(agents::testing::comes_to_pass([&] { return count() > 0; })) << daemon_log();
    return session;
  }

  // Every process below `top` held: stopped, or in a frozen cgroup (where a
  // cgroup could be had for it).
  static bool held_below(long top) {
    const auto frozen = [](std::int64_t pid) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
      for (std::string line; std::getline(in, line);) {
        const std::string path = line.substr(line.rfind(':') + 1);
        for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
          std::ifstream events(mount + path + "/cgroup.events");
          for (std::string event; std::getline(events, event);)
            if (line.starts_with("0::") && event == "frozen 1") return true;
        }
        std::ifstream state("/sys/fs/cgroup/freezer" + path + "/freezer.state");
        std::string word;
        if (line.find(":freezer:") != std::string::npos && state >> word && word == "FROZEN") return true;
      }
      return false;
    };
    bool any = false;
    for (const auto& p : agents::testing::processes_below(top)) {
      if (p.state == 'Z' || p.state == 'X') continue;
      if (p.state != 'T' && !frozen(p.pid)) return false;
      any = true;
    }
    return any;
  }

  long pane_process(const std::string& session) {
    return std::atol(tmux({"list-panes", "-t", "=" + session + ":", "-F", "#{pane_pid}"}).c_str());
  }

  std::string status_right(const std::string& session) {
    std::string shown = tmux({"show-options", "-q", "-v", "-t", "=" + session + ":", "status-right"});
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    return shown;
  }

  void end_daemon(int signal) {
    ASSERT_TRUE(daemon_);
    ASSERT_EQ(::kill(daemon_->pid(), signal), 0);
    daemon_->wait();
    daemon_.reset();
  }
};

TEST_F(PausedSessionsThroughTheDaemon, ADirectSessionWaitsWhileNoDaemonWatchesAndGoesOnOnceOneHasJudged) {
  const auto [session, status] = start_session_kept("direct");
  ASSERT_FALSE(session.empty());
  ASSERT_NE(status.find("vault_keeping"), nullptr) << json::to_text(status);
  EXPECT_TRUE(status.find("vault_keeping")->as_string().view().starts_with("direct")) << json::to_text(status);
  ASSERT_NE(status.find("sessions_held_by_watch"), nullptr) << json::to_text(status);
  EXPECT_EQ(status.find("sessions_held_by_watch")->as_u64(), 1u);
  const std::string shown_before = status_right(session);
  const long guard = pane_process(session);
  ASSERT_GT(guard, 1);
  EXPECT_TRUE(agents::testing::comes_to_pass([&] {
    return tmux({"display-message", "-p", "-t", "=" + session + ":", "#{window_name}"}) == session + "\n";
  })) << "the window is not named for the session";
  // While its daemon runs, it runs: nothing of it is held.
  const long running = count();
  ASSERT_TRUE(agents::testing::comes_to_pass([&] { return count() > running + 20; })) << daemon_log();
  EXPECT_FALSE(agents::testing::all_stopped_below(guard));

  const std::pair<int, std::string_view> ends[] = {{SIGKILL, "Angehalten, bis die App wieder läuft"},
                                                   {SIGTERM, "En pause jusqu’au retour de l’app"}};
  for (const auto& [signal, words] : ends) {
    SCOPED_TRACE(signal == SIGKILL ? "killed" : "stopped");
    end_daemon(signal);
    ASSERT_TRUE(agents::testing::comes_to_pass([&] { return held_below(guard); }))
        << "the session's sandbox was not held";
    const long at_pause = count();
    // Told once the sandbox is held, in the language chosen last.
    EXPECT_TRUE(agents::testing::comes_to_pass([&] { return status_right(session) == words; }))
        << status_right(session);
    // Meanwhile a repository whose settings run a program appears in the
    // notes: the agent, stopped, could not have made it, nor can it meet it.
    fs::create_directories(vault_ / "Notes" / "p" / ".git");
    std::ofstream(vault_ / "Notes" / "p" / ".git" / "config") << "[core]\n\tfsmonitor = /bin/false\n";
    ASSERT_TRUE(held_below(guard));
    EXPECT_EQ(count(), at_pause);

    start_daemon();
    ASSERT_TRUE(agents::testing::comes_to_pass([&] { return count() > at_pause; }))
        << "the session never went on: " << daemon_log();
    EXPECT_FALSE(fs::exists(vault_ / "Notes" / "p" / ".git")) << daemon_log();
    EXPECT_FALSE(fs::exists(vault_ / "Notes" / "met-the-repository"))
        << "the agent went on before what appeared meanwhile was moved out";
    EXPECT_TRUE(agents::testing::comes_to_pass([&] { return status_right(session) == shown_before; }))
        << status_right(session);
    EXPECT_EQ(pane_process(session), guard) << "the session was ended";
    fs::remove_all(vault_ / "Notes" / "p");
    // The person chooses French while the session runs.
    choose_language("fr");
  }

  // Written over by a process that has ended since, the announcement names
  // the running daemon again by its next settling of the rounds' plants.
  fs::path announcement;
  for (const auto& entry : fs::directory_iterator(tmp_.path() / "config" / "Tallyfern" / "private" / "watching"))
    if (entry.path().extension().empty()) announcement = entry.path();
  ASSERT_FALSE(announcement.empty());
  std::ofstream(announcement) << "4194000:12\n";
  EXPECT_TRUE(agents::testing::comes_to_pass([&] {
    std::ifstream in(announcement);
    std::string line;
    std::getline(in, line);
    return line.starts_with(std::to_string(daemon_->pid()) + ":");
  })) << daemon_log();
}

TEST_F(PausedSessionsThroughTheDaemon, ASessionTheKeeperServesGoesOnWithoutADaemon) {
  // The keeper outlives the daemon, as it should; it ends with its mount,
  // taken away at the test's end.
  const KeeperGoes keeper_goes{agents::vault_keeper_mount_point(vault_)};
  const auto [session, status] = start_session_kept("");
  ASSERT_FALSE(session.empty());
  const json::Value* keeping = status.find("vault_keeping");
  if (!keeping || keeping->as_string().view() != "keeper")
    GTEST_SKIP() << "the vault's keeper cannot run here: " << json::to_text(status);
  EXPECT_EQ(status.find("sessions_held_by_watch"), nullptr) << json::to_text(status);
  ASSERT_TRUE(goes_on_once_the_daemon_is_killed()) << "a kept session stopped with its daemon";
  // Nothing of it stayed behind to guard it: the pane's process is the
  // launcher that waits for its sandbox, whose child is the first process
  // of the sandbox's own PID namespace.
  const std::string pane = std::to_string(pane_process(session));
  const std::string child =
      platform::read_proc_file("/proc/" + pane + "/task/" + pane + "/children").value_or("").substr(0, 12);
  const std::string child_status =
      platform::read_proc_file("/proc/" + std::to_string(std::atol(child.c_str())) + "/status").value_or("");
  const auto ids = child_status.find("NSpid:");
  ASSERT_NE(ids, std::string::npos) << child_status;
  const std::string line = child_status.substr(ids, child_status.find('\n', ids) - ids);
  EXPECT_TRUE(line.ends_with("\t1") || line.ends_with(" 1")) << line;
}

// A mount namespace of a program of the person's made after the keeper
// mounted (a `unshare -m`, a flatpak starting): it holds a copy of every
// mount, the keeper's too. None where this machine lets none be made.
std::optional<platform::Child> copied_mount_namespace(const fs::path& mount) {
  if (!platform::find_on_search_path("unshare")) return std::nullopt;
  platform::SpawnOptions options;
  options.program = "unshare";
  options.args = {"--user", "--map-root-user", "--mount", "sleep", "infinity"};
  options.out = options.err = platform::Stdio::null;
  auto child = platform::Child::spawn(options);
  if (!child) return std::nullopt;
  const std::string own = fs::read_symlink("/proc/self/ns/mnt").string();
  const std::string folder = "/proc/" + std::to_string(child->pid());
  const bool holds = agents::testing::comes_to_pass([&] {
    std::error_code ec;
    const fs::path ns = fs::read_symlink(folder + "/ns/mnt", ec);
    return !ec && ns.string() != own &&
           platform::read_proc_file(folder + "/mountinfo").value_or("").find(" " + mount.string() + " ") !=
               std::string::npos;
  });
  if (!holds || !child->is_running()) return std::nullopt;
  return std::move(*child);
}

// However a daemon ends (told to, idle, its vault moved away), it takes
// along the keeper no sandbox holds any more, before its exit status is
// known, whatever other namespaces copied its mount; one that still serves
// a running session stays with it.
TEST_F(PausedSessionsThroughTheDaemon, AKeeperNoSandboxHoldsEndsWithItsDaemon) {
  enum class Road { told, idle, vault_moved };
  struct End {
    std::string_view name;
    Road road;
    bool session_ends;
    int status;
    bool copied = false;  // a namespace made meanwhile holds a copy of the keeper's mount
  };
  // The vault is put back after it moved, for the run after it.
  const End ends[] = {{"told to end, the session ended first", Road::told, true, 0},
                      {"idle, the session ended first", Road::idle, true, 0},
                      {"its vault moved, the session ended first", Road::vault_moved, true, 3},
                      {"idle, the session ended first, its mount copied meanwhile", Road::idle, true, 0, true},
                      {"told to end, the session runs on", Road::told, false, 0}};
  const fs::path mount = agents::vault_keeper_mount_point(vault_);
  const KeeperGoes keeper_goes{mount};
  env_.set("QM_DAEMON_IDLE_STEP_MS", "100");
  for (const End& end : ends) {
    SCOPED_TRACE(end.name);
    // Idle only once the test lets it: an event stream keeps it busy from
    // before its start-up goes on.
    std::optional<daemon_process::OpenRequest> stream;
    std::vector<std::string> args;
    if (end.road == Road::idle) {
      env_.set("QM_DAEMON_STARTUP_HOLD_MS", "600000");
      args = {"--idle-shutdown", "2"};
    } else {
      env_.unset("QM_DAEMON_STARTUP_HOLD_MS");
    }
    const auto [session, status] = start_session_kept("", args, [&] { stream.emplace(port_, "/progress"); });
    ASSERT_FALSE(session.empty());
    const json::Value* keeping = status.find("vault_keeping");
    if (!keeping || keeping->as_string().view() != "keeper")
      GTEST_SKIP() << "the vault's keeper cannot run here: " << json::to_text(status);
    const platform::Fd keeper = keeper_at(mount);
    ASSERT_TRUE(keeper) << "no keeper serves at " << mount;
    std::optional<platform::Child> copy;
    if (end.copied) {
      copy = copied_mount_namespace(mount);
      if (!copy) GTEST_SKIP() << "no mount namespace of another program's can be made here (unshare)";
    }
    if (end.session_ends) {
      const long pane = pane_process(session);
      const auto sandbox = agents::testing::processes_below(pane);
      ASSERT_FALSE(sandbox.empty());
      tmux({"kill-session", "-t", "=" + session});
      ASSERT_TRUE(agents::testing::comes_to_pass([&] {
        return std::all_of(sandbox.begin(), sandbox.end(), [](const auto& p) { return ::kill(p.pid, 0) != 0; });
      })) << "the session's sandbox did not end";
    }
    const fs::path moved = vault_.string() + "-moved";
    switch (end.road) {
      case Road::told:
        ASSERT_EQ(::kill(daemon_->pid(), SIGTERM), 0);
        break;
      case Road::idle:
        stream.reset();
        break;
      case Road::vault_moved:
        fs::rename(vault_, moved);
        break;
    }
    const std::optional<platform::ExitStatus> ended = daemon_->wait_for(std::chrono::seconds(90));
    if (end.road == Road::vault_moved) fs::rename(moved, vault_);
    ASSERT_TRUE(ended) << "the daemon did not end: " << daemon_log();
    EXPECT_EQ(ended->code, end.status) << daemon_log();
    daemon_.reset();
    EXPECT_EQ(has_ended(keeper), end.session_ends) << daemon_log();
    if (!end.session_ends) {
      const long at_end = count();
      EXPECT_TRUE(agents::testing::comes_to_pass([&] { return count() > at_end + 10; }))
          << "a kept session stopped with its daemon";
    }
  }
}

// Where no keeper can run, the supervisor of the sandbox's calls judges
// what the agent makes before it exists: the session needs no daemon's
// watch to go on.
TEST_F(PausedSessionsThroughTheDaemon, ASessionTheSupervisorHoldsGoesOnWithoutADaemon) {
  const auto [session, status] = start_session_kept("off");
  ASSERT_FALSE(session.empty());
  const json::Value* keeping = status.find("vault_keeping");
  ASSERT_NE(keeping, nullptr) << json::to_text(status);
  if (!keeping->as_string().view().starts_with("supervisor: "))
    GTEST_SKIP() << "this kernel cannot supervise the sandbox's calls: " << json::to_text(status);
  ASSERT_TRUE(goes_on_once_the_daemon_is_killed()) << "a supervised session stopped with its daemon";
}

}  // namespace
}  // namespace qm
