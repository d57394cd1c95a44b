// The guard a direct session's launcher stays as: the sandbox pauses the
// moment the process it relies on ends, stays paused, and goes on once a
// live process is announced, as root and as another user, by signals and by
// the cgroup v2 freezer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core-lib/integrations/agents/round_limits.h"
#include "core-lib/integrations/agents/testing/sandbox_processes.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "platform/child_process.h"
#include "platform/proc_files.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"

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

enum class Way { signals, signals_as_another_user, cgroup_freezer };

class RoundFreezeGuard : public ::testing::TestWithParam<Way> {};

TEST_P(RoundFreezeGuard, PausesTheSandboxWhileNoWatchRunsAndGoesOnOnceOneIsAnnounced) {
  const auto bwrap = platform::find_on_search_path("bwrap");
  if (!bwrap) GTEST_SKIP() << "needs bubblewrap";
  const Way way = GetParam();
  if (way == Way::signals_as_another_user && (::geteuid() != 0 || !platform::find_on_search_path("setpriv")))
    GTEST_SKIP() << "runs as another user only as root, with setpriv";
  OwnCgroupV2 cgroup(way == Way::cgroup_freezer);
  if (way == Way::cgroup_freezer && !cgroup.folder) GTEST_SKIP() << "no cgroup v2 folder can be made here";
  qm::testing::TempDir dir;
  const fs::path announcement = dir.path() / "watching" / "v0000";
  fs::create_directories(announcement.parent_path());
  std::optional<testing::KeptAccess> opened;
  if (way == Way::signals_as_another_user) opened = testing::open_to_everyone({dir.path()});

  StandInWatcher first = StandInWatcher::start();
  const fs::path launcher = fs::path(build_paths::daemon_program()).parent_path() / kRoundLimitsProgram;
  platform::SpawnOptions run;
  std::vector<std::string> args = {launcher.string(), "--freeze-without-watch", announcement.string(), "--watcher",
                                   first.named};
  if (cgroup.folder) args.insert(args.end(), {"--cgroup", cgroup.folder->string()});
  args.insert(args.end(), {"--", bwrap->string(), "--unshare-user", "--unshare-pid", "--die-with-parent", "--ro-bind",
                           "/", "/", "--dev", "/dev", "--bind", dir.path().string(), dir.path().string(), "--",
                           "/bin/sh", "-c", std::string(kCounter), dir.path().string()});
  if (way == Way::signals_as_another_user) {
    run.program = "setpriv";
    run.args = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    run.args.insert(run.args.end(), args.begin(), args.end());
  } else {
    run.program = args.front();
    run.args.assign(args.begin() + 1, args.end());
  }
  run.out = platform::Stdio::null;
  auto session = platform::Child::spawn(run);
  ASSERT_TRUE(session) << session.error().display();
  const fs::path count = dir.path() / "count";
  ASSERT_TRUE(testing::comes_to_pass([&] { return counted(count) > 0 || !session->is_running(); }));
  ASSERT_TRUE(session->is_running()) << "the session ended: " << session->exit_status()->code;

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
    return testing::all_stopped_below(session->pid());
  };
  first.child.kill_and_wait();
  ASSERT_TRUE(testing::comes_to_pass(paused)) << "the sandbox was not paused when its watcher ended";
  const long at_pause = counted(count);
  // Nothing of it runs: what it counts stays, however often it is read.
  for (int look = 0; look < 50; ++look) ASSERT_EQ(counted(count), at_pause);
  ASSERT_TRUE(paused());
  EXPECT_TRUE(session->is_running());

  // An announcement of a process that is gone changes nothing.
  StandInWatcher gone = StandInWatcher::start();
  const std::string gone_named = gone.named;
  gone.child.kill_and_wait();
  std::ofstream(announcement.string() + ".part") << gone_named << "\n";
  fs::rename(announcement.string() + ".part", announcement);
  for (int look = 0; look < 50; ++look) ASSERT_EQ(counted(count), at_pause);

  StandInWatcher second = StandInWatcher::start();
  std::ofstream(announcement.string() + ".part") << second.named << "\n";
  fs::permissions(announcement.string() + ".part", fs::perms::owner_read | fs::perms::others_read);
  fs::rename(announcement.string() + ".part", announcement);
  ASSERT_TRUE(testing::comes_to_pass([&] { return counted(count) > at_pause; })) << "the session did not go on";
  EXPECT_FALSE(paused());
  // What the person stopped stays stopped.
  EXPECT_EQ(platform::read_proc_stat(held)->state, 'T');

  // The guard follows the announced process now: its end pauses it again.
  second.child.kill_and_wait();
  ASSERT_TRUE(testing::comes_to_pass(paused));
  // A guard ends with its session, and its session with it.
  ASSERT_EQ(::kill(session->pid(), SIGHUP), 0);
  const platform::ExitStatus ended = session->wait();
  EXPECT_FALSE(ended.success());
  EXPECT_TRUE(testing::comes_to_pass([&] { return !fs::exists("/proc/" + std::to_string(held)); }));
}

INSTANTIATE_TEST_SUITE_P(EachWay, RoundFreezeGuard,
                         ::testing::Values(Way::signals, Way::signals_as_another_user, Way::cgroup_freezer),
                         [](const auto& info) {
                           return info.param == Way::signals                   ? "signals"
                                  : info.param == Way::signals_as_another_user ? "signals_as_another_user"
                                                                               : "cgroup_freezer";
                         });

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
  const fs::path launcher = fs::path(build_paths::daemon_program()).parent_path() / kRoundLimitsProgram;
  platform::SpawnOptions run;
  run.program = launcher;
  run.args = {"--freeze-without-watch",
              announcement.string(),
              "--watcher",
              watcher.named,
              "--",
              bwrap->string(),
              "--unshare-user",
              "--unshare-pid",
              "--die-with-parent",
              "--ro-bind",
              "/",
              "/",
              "--dev",
              "/dev",
              "--bind",
              dir.path().string(),
              dir.path().string(),
              "--",
              "/bin/sh",
              "-c",
              "d=$0; for k in 1 2 3; do (while :; do kill -CONT -1; done) & done; i=0; while :; do i=$((i+1)); "
              "echo $i > $d/count.part; /bin/mv $d/count.part $d/count; done",
              dir.path().string()};
  run.out = platform::Stdio::null;
  auto session = platform::Child::spawn(run);
  ASSERT_TRUE(session) << session.error().display();
  const fs::path count = dir.path() / "count";
  ASSERT_TRUE(testing::comes_to_pass([&] { return counted(count) > 0 || !session->is_running(); }));
  watcher.child.kill_and_wait();
  const auto held_or_ended = [&] {
    return testing::all_stopped_below(session->pid()) || testing::processes_below(session->pid()).empty();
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
