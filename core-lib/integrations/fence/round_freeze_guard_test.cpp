// The guard a direct session's launcher stays as: the sandbox pauses the
// moment the process it relies on ends, stays paused (whatever SIGCONTs its
// user sends), and goes on once a live process is announced, as root and as
// another user, by signals, by the freezer of the session's own cgroup v2
// and by that of a cgroup the guard makes itself.
#include <gtest/gtest.h>
#include <linux/kcmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/integrations/fence/round_freeze_guard.h"
#include "core-lib/integrations/fence/round_limits.h"
#include "core-lib/integrations/agents/testing/sandbox_processes.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "platform/child_process.h"
#include "platform/proc_files.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/system_view.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A process that stands in for a daemon whose watch a session relies on.
struct StandInWatcher {
  platform::Child child;
  std::string named;  // "<pid>:<ticks>"
  static StandInWatcher start() {
    platform::SpawnOptions sleeper;
    sleeper.program = "/bin/sleep";
    sleeper.args = {"600"};
    auto child = platform::Child::spawn(sleeper);
    EXPECT_TRUE(child) << child.error().display();
    const auto stat = platform::read_proc_stat(child->pid());
    EXPECT_TRUE(stat);
    const std::string named = std::to_string(child->pid()) + ":" + std::to_string(stat ? stat->started : 0);
    return StandInWatcher{std::move(*child), named};
  }
};

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  return text;
}

long counted(const fs::path& file) {
  const std::string text = read_text(file);
  return text.empty() ? 0 : std::stol(text);
}

// A sandbox whose shell counts in a file as fast as it can, starting a
// program each time (a fork in between every look), beside a sleeper the
// person stopped by their own job control.
constexpr std::string_view kCounter =
    "d=$0; /bin/sleep 100000 & i=0; while :; do i=$((i+1)); echo $i > $d/count.part; /bin/mv $d/count.part "
    "$d/count; done";

// The cgroup v2 folder of a test's own, where one can be made (root, with
// the unified hierarchy mounted); removed at the end.
struct OwnCgroupV2 {
  std::optional<fs::path> folder;
  explicit OwnCgroupV2(bool wanted) {
    if (!wanted || ::geteuid() != 0) return;
    for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
      std::error_code ec;
      if (!fs::exists(fs::path(mount) / "cgroup.procs", ec) || !fs::exists(fs::path(mount) / "cgroup.subtree_control"))
        continue;
      const fs::path made = fs::path(mount) / ("qm-freeze-test-" + std::to_string(::getpid()));
      if (::mkdir(made.c_str(), 0755) == 0 && fs::exists(made / "cgroup.freeze")) {
        folder = made;
        return;
      }
      (void)::rmdir(made.c_str());
    }
  }
  ~OwnCgroupV2() {
    if (folder) (void)::rmdir(folder->c_str());
  }
  bool frozen() const {
    std::ifstream in(*folder / "cgroup.events");
    for (std::string line; std::getline(in, line);)
      if (line == "frozen 1") return true;
    return false;
  }
};

// The freezer state of the cgroup `pid` is in, in each hierarchy that has
// one (cgroup v2's, wherever it is mounted, and the v1 freezer's).
bool in_frozen_cgroup(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.starts_with("0::")) {
      for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        std::ifstream events(std::string(mount) + path + "/cgroup.events");
        for (std::string event; std::getline(events, event);)
          if (event == "frozen 1") return true;
      }
    } else if (controllers == "freezer") {
      std::ifstream state("/sys/fs/cgroup/freezer" + path + "/freezer.state");
      std::string word;
      if (state >> word && word == "FROZEN") return true;
    }
  }
  return false;
}

// Whether `child` runs in `parent`'s memory: a vfork's child before its
// exec, whose parent the kernel keeps waiting ('D', deaf to a stop) until
// the child has execed or ended.
bool shares_memory(std::int64_t parent, std::int64_t child) {
  return ::syscall(SYS_kcmp, static_cast<pid_t>(parent), static_cast<pid_t>(child), KCMP_VM, 0, 0) == 0;
}

// Whether every process below `top` is held: stopped, or in a frozen cgroup
// (whose processes sleep where the freeze found them), or waiting on a
// vfork's child that is held, or ended. The shell's vfork makes the last
// one: a stop that finds its child before the exec leaves the shell
// waiting where no stop can take it, and it can run nothing while the
// child is held.
bool all_held_below(std::int64_t top) {
  const auto below = testing::processes_below(top);
  const auto held = [](const testing::SeenProcess& p) { return p.state == 'T' || in_frozen_cgroup(p.pid); };
  const auto waits_on_held_vfork = [&](const testing::SeenProcess& p) {
    return p.state == 'D' && std::any_of(below.begin(), below.end(), [&](const testing::SeenProcess& c) {
             return c.parent == p.pid && held(c) && shares_memory(p.pid, c.pid);
           });
  };
  bool any = false;
  for (const auto& p : below) {
    if (p.state == 'Z' || p.state == 'X') continue;
    if (!held(p) && !waits_on_held_vfork(p)) return false;
    any = true;
  }
  return any;
}

// The guard's marks: a line each time it has read what changed and done
// what that asked.
std::size_t marks_in(const fs::path& file) {
  std::ifstream in(file);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// The processes below `top`, found through each one's children: a look at
// the sandbox alone, as quick however many processes the machine runs.
std::vector<std::int64_t> pids_below(std::int64_t top) {
  std::vector<std::int64_t> out, next = {top};
  while (!next.empty()) {
    const std::string tasks = "/proc/" + std::to_string(next.back()) + "/task";
    next.pop_back();
    for (const std::string& task : platform::proc_folder_names(tasks)) {
      std::ifstream in(tasks + "/" + task + "/children");
      for (std::int64_t child = 0; in >> child;) {
        out.push_back(child);
        next.push_back(child);
      }
    }
  }
  return out;
}

// A SIGCONT to every process below `top` but `spared`, as the person's own
// user may send, again and again until `rounds` have gone by. Each round
// looks at the sandbox afresh, and quickly: the rounds together stay well
// within the time after which the guard ends a sandbox it finds let go all
// along (a look at every process of a busy machine each round took
// longer than that).
void let_go_again_and_again(std::int64_t top, std::int64_t spared, int rounds) {
  ASSERT_FALSE(pids_below(top).empty());
  for (int round = 0; round < rounds; ++round)
    for (const std::int64_t pid : pids_below(top))
      if (pid != spared) ::kill(static_cast<pid_t>(pid), SIGCONT);
}

// The launcher's words for a guarded session relying on `watcher`, whose
// sandbox runs `script` (its $0 the test's folder `dir`, which it writes);
// `extra` options of the launcher's first.
std::vector<std::string> guarded_session(const fs::path& announcement, const std::string& watcher, const fs::path& dir,
                                         std::string_view script, const std::vector<std::string>& extra = {}) {
  const fs::path launcher = fs::path(build_paths::daemon_program()).parent_path() / kRoundLimitsProgram;
  std::vector<std::string> args = {launcher.string(), "--freeze-without-watch", announcement.string(), "--watcher",
                                   watcher};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"--", platform::find_on_search_path("bwrap").value_or("bwrap").string(), "--unshare-user",
                           "--unshare-pid", "--unshare-cgroup", "--die-with-parent"});
  qm::testing::add_system_view(args);
  args.insert(args.end(), {"--dev", "/dev", "--bind", dir.string(), dir.string(), "--", "/bin/sh", "-c",
                           std::string(script), dir.string()});
  return args;
}

// The session those words start (given to `program` first where one is
// named: setpriv's), once its sandbox counts; none where it does not.
std::optional<platform::Child> counting_session(const std::vector<std::string>& args, const fs::path& marks,
                                                const fs::path& dir, const std::vector<std::string>& program = {}) {
  platform::SpawnOptions run;
  if (!marks.empty()) run.env = {{freeze_guard::kMarksVariable, marks.string()}};
  std::vector<std::string> all = program;
  all.insert(all.end(), args.begin(), args.end());
  run.program = all.front();
  run.args.assign(all.begin() + 1, all.end());
  run.out = platform::Stdio::null;
  auto session = platform::Child::spawn(run);
  EXPECT_TRUE(session) << session.error().display();
  if (!session) return std::nullopt;
  EXPECT_TRUE(testing::comes_to_pass([&] { return counted(dir / "count") > 0 || !session->is_running(); }));
  EXPECT_TRUE(session->is_running()) << "the session ended";
  if (!session->is_running()) return std::nullopt;
  return std::move(*session);
}

// own_freezer: a cgroup the guard makes (v2 where it can), else signals;
// v1_freezer: the same where cgroup v2 is not mounted (taken away in a mount
// namespace of the test's own), so the guard makes one of the v1 freezer's.
enum class Way { own_freezer, v1_freezer, signals_as_another_user, session_cgroup_freezer };

class RoundFreezeGuard : public ::testing::TestWithParam<Way> {};

TEST_P(RoundFreezeGuard, PausesTheSandboxWhileNoWatchRunsAndGoesOnOnceOneIsAnnounced) {
  const auto bwrap = platform::find_on_search_path("bwrap");
  if (!bwrap) GTEST_SKIP() << "needs bubblewrap";
  const Way way = GetParam();
  if (way == Way::signals_as_another_user && (::geteuid() != 0 || !platform::find_on_search_path("setpriv")))
    GTEST_SKIP() << "runs as another user only as root, with setpriv";
  if (way == Way::v1_freezer &&
      (::geteuid() != 0 || !platform::find_on_search_path("unshare") ||
       !fs::exists("/sys/fs/cgroup/freezer/cgroup.procs") || !fs::exists("/sys/fs/cgroup/unified/cgroup.procs")))
    GTEST_SKIP() << "the v1 freezer beside cgroup v2 in /sys/fs/cgroup/unified only, as root, with unshare";
  OwnCgroupV2 cgroup(way == Way::session_cgroup_freezer);
  if (way == Way::session_cgroup_freezer && !cgroup.folder) GTEST_SKIP() << "no cgroup v2 folder can be made here";
  qm::testing::TempDir dir;
  const fs::path announcement = dir.path() / "watching" / "v0000";
  fs::create_directories(announcement.parent_path());
  const fs::path marks = dir.path() / "marks";
  std::optional<testing::KeptAccess> opened;
  if (way == Way::signals_as_another_user) opened = testing::open_to_everyone({dir.path()});

  StandInWatcher first = StandInWatcher::start();
  std::vector<std::string> extra;
  if (cgroup.folder) extra = {"--cgroup", cgroup.folder->string()};
  std::vector<std::string> as;
  if (way == Way::signals_as_another_user) as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  if (way == Way::v1_freezer)
    as = {"unshare",
          "--mount",
          "--propagation",
          "private",
          "/bin/sh",
          "-c",
          "umount /sys/fs/cgroup/unified && exec \"$@\"",
          "sh"};
  auto session =
      counting_session(guarded_session(announcement, first.named, dir.path(), kCounter, extra), marks, dir.path(), as);
  ASSERT_TRUE(session);
  const fs::path count = dir.path() / "count";
  // The cgroup the guard made for its sandbox, where it could make one.
  std::optional<fs::path> made;
  if (way == Way::own_freezer || way == Way::v1_freezer)
    for (const auto& p : testing::processes_below(session->pid())) {
      std::ifstream in("/proc/" + std::to_string(p.pid) + "/cgroup");
      for (std::string line; std::getline(in, line);)
        if (const std::size_t at = line.find("/tallyfern-sandbox-"); at != std::string::npos)
          for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified", "/sys/fs/cgroup/freezer"})
            if (fs::exists(mount + line.substr(line.rfind(':') + 1))) made = mount + line.substr(line.rfind(':') + 1);
    }
  if (way == Way::signals_as_another_user) {
    EXPECT_FALSE(made);
  }
  if (way == Way::v1_freezer) {
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->string().starts_with("/sys/fs/cgroup/freezer/")) << *made;
  }

  // The person stops a program of their own in there before the pause.
  const auto sleeper = [&]() -> std::int64_t {
    for (const auto& p : testing::processes_below(session->pid()))
      if (p.command == "sleep") return p.pid;
    return 0;
  };
  ASSERT_TRUE(testing::comes_to_pass([&] { return sleeper() != 0; }));
  const std::int64_t held = sleeper();
  ASSERT_EQ(::kill(static_cast<pid_t>(held), SIGSTOP), 0);
  ASSERT_TRUE(testing::comes_to_pass([&] { return platform::read_proc_stat(held)->state == 'T'; }));

  const auto paused = [&] {
    if (cgroup.folder) return cgroup.frozen();
    return all_held_below(session->pid());
  };
  first.child.kill_and_wait();
  ASSERT_TRUE(testing::comes_to_pass(paused)) << "the sandbox was not paused when its watcher ended";
  ASSERT_TRUE(testing::comes_to_pass([&] { return marks_in(marks) == 1; })) << marks_in(marks);
  const long at_pause = counted(count);
  // Nothing of it runs: what it counts stays, however often it is read.
  for (int look = 0; look < 50; ++look) ASSERT_EQ(counted(count), at_pause);
  ASSERT_TRUE(paused());
  EXPECT_TRUE(session->is_running());

  // An announcement of a process that is gone changes nothing, once the
  // guard has read it.
  StandInWatcher gone = StandInWatcher::start();
  const std::string gone_named = gone.named;
  gone.child.kill_and_wait();
  std::ofstream(announcement.string() + ".part") << gone_named << "\n";
  fs::rename(announcement.string() + ".part", announcement);
  ASSERT_TRUE(testing::comes_to_pass([&] { return marks_in(marks) == 2; })) << "the guard never read it";
  EXPECT_EQ(counted(count), at_pause) << "the sandbox ran on an announcement of a process that is gone";
  EXPECT_TRUE(paused());

  // Let go by its user again and again, it is held still: by the freezer,
  // which no signal undoes, or stopped again as soon as the guard sees it
  // (where a just-forked process may finish a step first).
  let_go_again_and_again(session->pid(), held, 200);
  ASSERT_TRUE(testing::comes_to_pass(paused)) << "the sandbox stayed let go";
  if (made || cgroup.folder) {
    EXPECT_EQ(counted(count), at_pause) << "a SIGCONT undid the freeze";
  }
  const long after_letting_go = counted(count);

  StandInWatcher second = StandInWatcher::start();
  std::ofstream(announcement.string() + ".part") << second.named << "\n";
  fs::permissions(announcement.string() + ".part", fs::perms::owner_read | fs::perms::others_read);
  fs::rename(announcement.string() + ".part", announcement);
  // (Two steps on: one a process forked just before the last stop may have
  // finished meanwhile.)
  ASSERT_TRUE(testing::comes_to_pass([&] { return counted(count) > after_letting_go + 2; }))
      << "the session did not go on";
  EXPECT_FALSE(paused());
  // What the person stopped stays stopped.
  EXPECT_EQ(platform::read_proc_stat(held)->state, 'T');

  // The guard follows the announced process now: its end pauses it again.
  second.child.kill_and_wait();
  ASSERT_TRUE(testing::comes_to_pass(paused));
  // A guard ends with its session, and its session with it; the cgroup it
  // made goes with them.
  ASSERT_EQ(::kill(session->pid(), SIGHUP), 0);
  const platform::ExitStatus ended = session->wait();
  EXPECT_FALSE(ended.success());
  EXPECT_TRUE(testing::comes_to_pass([&] { return !fs::exists("/proc/" + std::to_string(held)); }));
  if (made) {
    EXPECT_FALSE(fs::exists(*made)) << *made;
  }
}

INSTANTIATE_TEST_SUITE_P(EachWay, RoundFreezeGuard,
                         ::testing::Values(Way::own_freezer, Way::v1_freezer, Way::signals_as_another_user,
                                           Way::session_cgroup_freezer),
                         [](const auto& info) {
                           return info.param == Way::own_freezer               ? "own_freezer_or_signals"
                                  : info.param == Way::v1_freezer              ? "v1_freezer"
                                  : info.param == Way::signals_as_another_user ? "signals_as_another_user"
                                                                               : "session_cgroup_freezer";
                         });

// A session goes on while any announced watch lives: the guard follows the
// newest announcement of a live process at once, so the end of the process
// it relied on before pauses nothing; the end of the one it follows does.
TEST(RoundFreezeGuardFollowing, RunsWhileTheNewestAnnouncedWatchLives) {
  const auto bwrap = platform::find_on_search_path("bwrap");
  if (!bwrap) GTEST_SKIP() << "needs bubblewrap";
  qm::testing::TempDir dir;
  const fs::path announcement = dir.path() / "watching" / "v0000";
  fs::create_directories(announcement.parent_path());
  const fs::path marks = dir.path() / "marks";
  const auto announce = [&](const std::string& named) {
    std::ofstream(announcement.string() + ".part") << named << "\n";
    fs::rename(announcement.string() + ".part", announcement);
  };
  StandInWatcher starter = StandInWatcher::start();
  StandInWatcher daemon = StandInWatcher::start();
  auto session =
      counting_session(guarded_session(announcement, starter.named, dir.path(), kCounter), marks, dir.path());
  ASSERT_TRUE(session);
  const fs::path count = dir.path() / "count";

  announce(daemon.named);
  ASSERT_TRUE(testing::comes_to_pass([&] { return marks_in(marks) == 1; }));
  starter.child.kill_and_wait();
  // Told again of the one it follows, it still runs, and goes on running.
  announce(daemon.named);
  ASSERT_TRUE(testing::comes_to_pass([&] { return marks_in(marks) == 2; }));
  const long later = counted(count);
  EXPECT_TRUE(testing::comes_to_pass([&] { return counted(count) > later + 10; })) << "paused with a watch announced";
  EXPECT_FALSE(all_held_below(session->pid()));

  daemon.child.kill_and_wait();
  ASSERT_TRUE(testing::comes_to_pass([&] { return all_held_below(session->pid()); }));
  ASSERT_EQ(::kill(session->pid(), SIGHUP), 0);
  (void)session->wait();
}

// Processes of the sandbox that let the others go as fast as they can (a
// SIGCONT to every process they see) while they are being stopped are
// stopped too, or, where they cannot be held still, the sandbox is ended:
// nothing of it runs on either way.
TEST(RoundFreezeGuardAgainstItsSandbox, OneThatLetsTheOthersGoIsStoppedToo) {
  const auto bwrap = platform::find_on_search_path("bwrap");
  if (!bwrap) GTEST_SKIP() << "needs bubblewrap";
  qm::testing::TempDir dir;
  const fs::path announcement = dir.path() / "watching" / "v0000";
  fs::create_directories(announcement.parent_path());
  StandInWatcher watcher = StandInWatcher::start();
  auto session = counting_session(
      guarded_session(announcement, watcher.named, dir.path(),
                      "d=$0; for k in 1 2 3; do (while :; do kill -CONT -1; done) & done; i=0; while :; do i=$((i+1)); "
                      "echo $i > $d/count.part; /bin/mv $d/count.part $d/count; done"),
      fs::path(), dir.path());
  ASSERT_TRUE(session);
  const fs::path count = dir.path() / "count";
  watcher.child.kill_and_wait();
  const auto held_or_ended = [&] {
    return all_held_below(session->pid()) || testing::processes_below(session->pid()).empty();
  };
  ASSERT_TRUE(testing::comes_to_pass(held_or_ended)) << "the sandbox was neither stopped nor ended";
  const long at_pause = counted(count);
  for (int look = 0; look < 200; ++look) {
    ASSERT_EQ(counted(count), at_pause);
    ASSERT_TRUE(held_or_ended());
  }
  if (session->is_running()) {
    ASSERT_EQ(::kill(session->pid(), SIGHUP), 0);
  }
  (void)session->wait();
}

// Where neither the process it would rely on nor an announced one lives,
// the session does not start; a launcher not asked to guard forks nothing.
TEST(RoundFreezeGuardStart, NoSessionStartsWithNoWatchToRelyOn) {
  qm::testing::TempDir dir;
  const fs::path launcher = fs::path(build_paths::daemon_program()).parent_path() / kRoundLimitsProgram;
  StandInWatcher gone = StandInWatcher::start();
  const std::string named = gone.named;
  gone.child.kill_and_wait();
  platform::SpawnOptions run;
  run.program = launcher;
  run.args = {"--freeze-without-watch", (dir.path() / "v0000").string(), "--watcher", named, "--", "/bin/echo", "ran"};
  run.out = run.err = platform::Stdio::pipe;
  auto refused = platform::run_captured(run, 30s);
  ASSERT_TRUE(refused) << refused.error().display();
  EXPECT_EQ(refused->status.code, 125) << refused->out << refused->err;
  EXPECT_EQ(refused->out, "");
  EXPECT_NE(refused->err.find("no daemon watches what this session writes"), std::string::npos) << refused->err;

  run.args = {"--", "/bin/sh", "-c", "echo $PPID"};
  auto plain = platform::run_captured(run, 30s);
  ASSERT_TRUE(plain) << plain.error().display();
  // No guard stays: the program's parent is the first process of the
  // sandbox's own PID namespace.
  EXPECT_EQ(plain->out, "1\n") << plain->err;
}

}  // namespace
}  // namespace qm::agents
