// Test support: a private tmux server, home folder, temporary folder and
// configuration for one test, with the stand-in agents on the search path.
// TMUX is unset and TMUX_TMPDIR points into a folder of the test's own, so the
// person's own tmux server is never touched; the fixture's tmux() speaks to
// the system's server there ("-L tallyfern"); the server is killed and every
// variable restored when the test ends. Agent launches, in the test and in
// the programs it starts, watch the first-run screens with quick polls
// (quick_launch_timing).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/fence/round_limits.h"
#include "core-lib/integrations/fence/round_plants.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/session_launch.h"
#include "core-lib/integrations/agents/testing/tmux_server_guard.h"
#include "core-lib/services/config/config_service.h"
#include "platform/child_process.h"
#include "platform/proc_files.h"
#include "platform/processes.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::agents::testing {

// A launch's first-run watch at test speed: the stand-in agents draw their
// first screen well within the half second after typing, and six quiet polls
// still end the watch.
inline LaunchTiming quick_launch_timing() {
  LaunchTiming quick;
  quick.after_typing = std::chrono::milliseconds(500);
  quick.poll = std::chrono::milliseconds(200);
  return quick;
}

// `top` and the folders above it that lie in the test program's own home,
// temporary folder or folder for sockets (those among them), nearest first. No folder
// above the program's own is ever changed: tests of other programs pass
// through those at the same time, and the program's home makes its folders
// where others may pass.
inline std::vector<std::filesystem::path> own_folders_from(const std::filesystem::path& top) {
  namespace fs = std::filesystem;
  std::vector<fs::path> own;
  for (const char* name : {"QM_TEST_PRIVATE_HOME", "TMPDIR", qm::testing::kSocketRootVariable})
    if (const char* folder = std::getenv(name); folder != nullptr && folder[0] == '/')
      own.push_back(fs::path(folder).lexically_normal());
  const auto within = [&](const fs::path& p) {
    return std::any_of(own.begin(), own.end(), [&](const fs::path& root) {
      return std::mismatch(root.begin(), root.end(), p.begin(), p.end()).first == root.end();
    });
  };
  std::vector<fs::path> folders;
  for (fs::path p = top.lexically_normal(); p.has_relative_path() && within(p); p = p.parent_path())
    folders.push_back(p);
  return folders;
}

// The owner and mode of every folder and file below each of `tops` (and
// of the folders above each that are the program's own), put back when this ends; what was
// made there since, by another user too, goes to this process's user. A
// test that opens folders or hands them to another user changes folders
// that outlive it (the program's own data folder, which every later test
// in the process shares, and the folders above it): this puts them back.
class KeptAccess {
 public:
  explicit KeptAccess(std::vector<std::filesystem::path> tops) : tops_(std::move(tops)) {
    namespace fs = std::filesystem;
    for (const fs::path& top : tops_) {
      for (const fs::path& p : own_folders_from(top)) keep(p);
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        keep(it->path());
    }
  }
  KeptAccess(KeptAccess&& other) noexcept
      : tops_(std::exchange(other.tops_, {})), kept_(std::exchange(other.kept_, {})) {}
  KeptAccess& operator=(KeptAccess&& other) noexcept {
    if (this != &other) {
      restore();
      tops_ = std::exchange(other.tops_, {});
      kept_ = std::exchange(other.kept_, {});
    }
    return *this;
  }
  KeptAccess(const KeptAccess&) = delete;
  KeptAccess& operator=(const KeptAccess&) = delete;
  ~KeptAccess() { restore(); }

 private:
  struct Kept {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };

  void keep(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) kept_.emplace(p, Kept{st.st_uid, st.st_gid, st.st_mode});
  }

  void restore() {
    namespace fs = std::filesystem;
    for (const fs::path& top : tops_) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (!kept_.contains(it->path())) (void)::lchown(it->path().c_str(), ::geteuid(), ::getegid());
    }
    // The owner first: a change of owner may clear a mode's set-id bits.
    for (const auto& [p, was] : kept_) {
      (void)::lchown(p.c_str(), was.uid, was.gid);
      if (!S_ISLNK(was.mode)) (void)::chmod(p.c_str(), was.mode & 07777);
    }
    tops_.clear();
    kept_.clear();
  }

  std::vector<std::filesystem::path> tops_;
  std::map<std::filesystem::path, Kept> kept_;
};

// Opens every folder and file below each of `tops` (and the folders above
// each that are the program's own) to every user: where a test runs a
// round as another user, only the fence then keeps it from what it must not
// touch. What it opened is closed again, and what the other user made there
// is the test's user's again, when the answer ends.
// An entry that goes meanwhile (a session's end record its tending takes
// away) is passed over, the rest opened all the same. The settings folder
// (QM_CONFIG_DIR), which every reading of the settings narrows to its
// owner again (a tending thread's too, at any moment of a round's start),
// is opened as a folder every user shares (sticky, as /tmp), which that
// reading leaves as it is.
[[nodiscard]] inline KeptAccess open_to_everyone(const std::vector<std::filesystem::path>& tops) {
  namespace fs = std::filesystem;
  KeptAccess kept(tops);
  const char* settings_text = std::getenv("QM_CONFIG_DIR");
  const fs::path settings = settings_text ? fs::path(settings_text).lexically_normal() : fs::path();
  for (const fs::path& top : tops) {
    std::error_code ec;
    std::error_code gone;
    for (const fs::path& p : own_folders_from(top))
      fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add, gone);
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_symlink(gone)) continue;
      const bool shared = !settings.empty() && it->path().lexically_normal() == settings;
      fs::permissions(it->path(), shared ? fs::perms::all | fs::perms::sticky_bit : fs::perms::all,
                      fs::perm_options::add, gone);
    }
    fs::permissions(top, fs::perms::all, fs::perm_options::add, gone);
  }
  return kept;
}

// A fenced command (sandboxed_command's) run as the user nobody (65534)
// through setpriv, its round's cgroups handed to that user as a delegated
// cgroup would be; run as it stands when `as_nobody` is false.
inline platform::SpawnOptions fenced_run_as(const std::vector<std::string>& argv, bool as_nobody) {
  platform::SpawnOptions run;
  run.program = argv.front();
  run.args.assign(argv.begin() + 1, argv.end());
  if (as_nobody) {
    for (std::size_t i = 0; i + 1 < argv.size(); ++i)
      if (argv[i] == "--cgroup") (void)::chown((argv[i + 1] + "/cgroup.procs").c_str(), 65534, 65534);
    run.args.insert(run.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", run.program});
    run.program = "setpriv";
  }
  run.out = run.err = platform::Stdio::pipe;
  return run;
}

// The processes of tmux panes' sessions (tmux makes each pane's first
// process the leader of a session of its own), each held by a handle. A
// session's id is its leader's, and once every process of the session has
// ended the id may go to a new session of another program: a process counts
// as one of a pane's session only while a process held already lives on in
// that session, which keeps the id from being given again.
class PaneSessions {
 public:
  // Each pane's first process while it leads its session, and the processes
  // of those sessions.
  explicit PaneSessions(const std::vector<long>& leaders) {
    for (const long leader : leaders) {
      auto handle = platform::ProcessHandle::open(leader);
      const auto stat = handle ? platform::read_proc_stat(leader) : std::nullopt;
      if (stat && stat->session == leader) held_[leader].push_back(std::move(*handle));
    }
    take_members();
  }
  // Takes every process now in one of the sessions.
  void take_members() {
    for (const std::int64_t pid : platform::proc_pids()) {
      const auto seen = platform::read_proc_stat(pid);
      if (!seen || !held_.contains(seen->session) || holds(pid)) continue;
      auto handle = platform::ProcessHandle::open(pid);
      const auto again = handle ? platform::read_proc_stat(pid) : std::nullopt;
      if (again && again->session == seen->session && lives_on_in(seen->session))
        held_[seen->session].push_back(std::move(*handle));
    }
  }
  void kill_all() const {
    for (const auto& [session, processes] : held_)
      for (const platform::ProcessHandle& process : processes) (void)process.send_signal(SIGKILL);
  }

 private:
  bool holds(std::int64_t pid) const {
    for (const auto& [session, processes] : held_)
      for (const platform::ProcessHandle& process : processes)
        if (process.pid() == pid && !process.has_exited()) return true;
    return false;
  }
  // Read before the process is asked whether it has ended: alive after the
  // read, the process was in the session when it was read.
  bool lives_on_in(std::int64_t session) const {
    for (const platform::ProcessHandle& process : held_.at(session)) {
      const auto stat = platform::read_proc_stat(process.pid());
      if (stat && stat->session == session && !process.has_exited()) return true;
    }
    return false;
  }

  std::map<std::int64_t, std::vector<platform::ProcessHandle>> held_;
};

class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    home_ = tmp_.path() / "home";
    vault_ = tmp_.path() / "vault";
    fs::create_directories(home_);
    // The stand-ins keep their scenario and log in ~/.standin, and the
    // agents' sandbox keeps the home folder read-only: the folder lives in
    // the vault's own temporary folder, which every round on the vault
    // writes, and ~/.standin leads there.
    fs::create_directories(vault_ / ".tmp" / "standin");
    fs::create_directory_symlink(vault_ / ".tmp" / "standin", home_ / ".standin");
    fs::create_directories(vault_ / ".tallyfern");
    // Every session's agent keeps its configuration, sign-in and state in
    // the rounds' own folder, never in the person's home.
    fs::create_directories(vault_ / ".tallyfern" / "claude");
    fs::create_directories(tmp_.path() / "t");
    env_.unset("TMUX");
    env_.unset("CLAUDE_CONFIG_DIR");
    env_.unset("CODEX_HOME");
    env_.set("TMUX_TMPDIR", tmux_dir_.path().string());
    env_.set("TMPDIR", (tmp_.path() / "t").string());
    env_.set("HOME", home_.string());
    env_.set("QM_CONFIG_DIR", (vault_ / ".tallyfern").string());
    const char* path = std::getenv("PATH");
    env_.set("PATH", std::string(qm::build_paths::standin_agents_dir()) + ":" + (path ? path : "/usr/bin:/bin"));
    if (auto tmux = platform::find_on_search_path("tmux")) tmux_program_ = tmux->string();
    // A test killed mid-way (ctest's time-out) runs no TearDown: the guard
    // ends the tmux server of the test's own folder when this process dies.
    if (!tmux_program_.empty()) server_stop_ = guard_tmux_server(tmux_program_);
    // Rounds start through the launcher of this build, which lies beside its daemon.
    set_round_limits_program(std::filesystem::path(qm::build_paths::daemon_program()).parent_path() /
                             kRoundLimitsProgram);
    set_vault_supervisor_program(std::filesystem::path(qm::build_paths::daemon_program()).parent_path() /
                                 kVaultSupervisorProgram);
    write_config("claude");
    const LaunchTiming quick = quick_launch_timing();
    set_launch_timing(quick);
    // The daemons and tool servers a test starts launch as quickly.
    env_.set("QM_AGENT_LAUNCH_WAIT_MS", std::to_string(quick.after_typing.count()));
    env_.set("QM_AGENT_LAUNCH_POLL_MS", std::to_string(quick.poll.count()));
  }

  void TearDown() override {
    set_launch_timing(std::nullopt);
    set_round_limits_program(std::nullopt);
    set_vault_supervisor_program(std::nullopt);
    // Ending the server hangs up each pane's session, which a program that
    // ignores the hangup outlives: every process of those sessions is ended
    // with it.
    PaneSessions pane_sessions(pane_session_ids());
    // Found before the test began: a test may take tmux off PATH, and its
    // server must still end with it.
    end_tmux_server(tmux_program_);
    pane_sessions.take_members();
    pane_sessions.kill_all();
    server_stop_.reset();  // the server is ended already
    // The cgroups of the test's rounds, which ended with the server.
    release_round_limits_named_with(vault_tag(vault_.string()));
    // And their records and watches: a list taken now, with no session
    // left, settles every round the test started, as the sweeper would.
    settle_round_plants({}, agents_fence_host(), round_listing_begins());
    config::invalidate_config_cache();
  }

  // Claude Code's state file, as the sessions' agent and the daemon read it.
  std::filesystem::path claude_state_file() const { return vault_ / ".tallyfern" / "claude" / ".claude.json"; }

  void write_config(std::string_view harness) {
    std::ofstream(vault_ / ".tallyfern" / "config.json")
        << R"({"onboarding_complete":false,"onboarding_step":0,"selected_assets":[],)"
        << R"("photos_permission_granted":false,"full_disk_access_granted":false,"quillmoor_path":")" << vault_.string()
        << R"(","agent_harness":")" << harness << R"("})";
    config::invalidate_config_cache();
  }

  void write_scenario(std::string_view agent, std::string_view json) {
    std::filesystem::create_directories(home_ / ".standin");
    std::ofstream(home_ / ".standin" / (std::string(agent) + ".json")) << json;
  }

  // The stand-in's log as parsed lines.
  std::vector<json::Value> standin_log(std::string_view agent) {
    std::vector<json::Value> out;
    std::ifstream in(home_ / ".standin" / (std::string(agent) + ".log"));
    for (std::string line; std::getline(in, line);)
      if (auto v = codec::read_from_text<json::Value>(line)) out.push_back(std::move(*v));
    return out;
  }
  // Every value logged under `key`, in order.
  std::vector<json::Value> logged(std::string_view agent, std::string_view key) {
    std::vector<json::Value> out;
    for (const json::Value& v : standin_log(agent))
      if (const json::Value* x = v.find(key)) out.push_back(*x);
    return out;
  }

  // tmux on the system's own server, where every session of the system lives.
  static std::string tmux(std::vector<std::string> args) { return tmux_on("tallyfern", std::move(args)); }
  // tmux on the server of that socket name (in the test's tmux folder).
  static std::string tmux_on(const std::string& server, std::vector<std::string> args) {
    platform::SpawnOptions opts;
    opts.program = "tmux";
    opts.args = {"-L", server};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.out = opts.err = platform::Stdio::pipe;
    auto run = platform::run_captured(opts, std::chrono::seconds(30));
    return run ? run->out : std::string();
  }

  // A session running `command` in the vault, made without the system's code.
  void raw_session(const std::string& name, const std::string& command) {
    tmux({"new-session", "-d", "-s", name, "-c", vault_.string(), "-x", "120", "-y", "40", command});
  }

  // A session that outlives a test's own: killing the only session ends the
  // tmux server, and a session made right after would race its exit. Tests
  // that kill a session and then make the next one hold the server first.
  void hold_server() { raw_session("tf-hold", "cat"); }

  // The plain pane text once `ready` holds for it; the last text otherwise.
  std::string wait_for_pane(const std::string& name, const std::function<bool(const std::string&)>& ready,
                            std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + limit;
    std::string text;
    do {
      text = tmux({"capture-pane", "-p", "-t", "=" + name + ":"});
      if (ready(text)) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "pane " << name << " never got ready; it shows:\n" << text;
    return text;
  }
  std::string wait_for_text(const std::string& name, const std::string& needle,
                            std::chrono::seconds limit = std::chrono::seconds(30)) {
    return wait_for_pane(
        name, [&](const std::string& t) { return t.find(needle) != std::string::npos; }, limit);
  }

  // Waits until the stand-in logged something under `key` `count` times.
  std::vector<json::Value> wait_for_logged(std::string_view agent, std::string_view key, std::size_t count = 1,
                                           std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + limit;
    std::vector<json::Value> got;
    do {
      got = logged(agent, key);
      if (got.size() >= count) return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << agent << " never logged " << key;
    return got;
  }

  // A round of this vault, fenced as every round is, running `line` in its pane.
  void start_fenced_round(const std::string& name, const std::string& line) {
    auto tmux = tmux_binary();
    ASSERT_TRUE(tmux);
    LaunchTiming quick = quick_launch_timing();
    quick.watch = std::chrono::milliseconds(300);
    auto started = start_fenced_agent_session(*tmux, name, vault_, "", line, AgentHome::claude, quick);
    ASSERT_TRUE(started) << started.error().display();
  }

  // The session of each pane's first process: tmux makes every pane a
  // session of its own.
  std::vector<long> pane_session_ids() const {
    platform::SpawnOptions opts;
    opts.program = tmux_program_;
    opts.args = {"-L", "tallyfern", "list-panes", "-a", "-F", "#{pane_pid}"};
    opts.out = platform::Stdio::pipe;
    opts.err = platform::Stdio::null;
    std::vector<long> ids;
    auto listed = platform::run_captured(opts, std::chrono::seconds(20));
    if (!listed) return ids;
    std::istringstream lines(listed->out);
    for (long pid = 0; lines >> pid;) ids.push_back(pid);
    return ids;
  }

  static std::string standin(std::string_view agent) {
    return std::string(qm::build_paths::standin_agents_dir()) + "/" + std::string(agent);
  }

  qm::testing::TempDir tmp_;
  // tmux's server socket is made there: a short path, whatever TMPDIR is.
  qm::testing::SocketTempDir tmux_dir_;
  std::optional<platform::Child> server_stop_;
  qm::testing::ScopedEnv env_;
  std::string tmux_program_ = "tmux";
  std::filesystem::path home_, vault_;
};

}  // namespace qm::agents::testing
