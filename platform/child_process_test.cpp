#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/processes.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

using namespace std::chrono_literals;

bool proc_entry_exists(int pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

SpawnOptions sh(std::string script) {
  SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::move(script)};
  o.out = Stdio::pipe;
  o.err = Stdio::pipe;
  return o;
}

TEST(ChildProcess, StreamsGoToDescriptorsTheCallerKeeps) {
  testing::TempDir dir;
  const std::filesystem::path log = dir / "child.log";
  Fd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  ASSERT_TRUE(out);
  SpawnOptions o = sh("echo to-out; echo to-err >&2");
  o.out = o.err = Stdio::descriptor;
  o.out_descriptor = o.err_descriptor = out.get();
  auto child = Child::spawn(o);
  ASSERT_TRUE(child) << child.error().display();
  EXPECT_TRUE(child->wait().success());
  EXPECT_EQ(testing::TempDir::read(log), "to-out\nto-err\n");
  // A stream asked for a descriptor without one is refused at the start.
  o.err_descriptor = -1;
  EXPECT_FALSE(Child::spawn(o));
}

TEST(ChildProcess, CapturesOutputExitCodeArgumentsAndEnvironment) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("QM_CHILD_KEPT", "kept");
  env.set("QM_CHILD_GONE", "gone");
  SpawnOptions o =
      sh("printf '%s|%s|%s|%s|' \"$1\" \"$QM_CHILD_SET\" \"$QM_CHILD_KEPT\" \"${QM_CHILD_GONE-unset}\"; pwd; "
         "echo oops >&2; exit 3");
  o.args.push_back("sh");                // $0
  o.args.push_back("two words; $(no)");  // passed as one argument, never run
  o.env = {{"QM_CHILD_SET", "set"}, {"QM_CHILD_GONE", std::nullopt}};
  o.working_folder = dir.path();
  auto run = run_captured(o);
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_EQ(run->out, "two words; $(no)|set|kept|unset|" + std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(run->err, "oops\n");
  EXPECT_EQ(run->status, (ExitStatus{3, 0}));
  EXPECT_FALSE(run->timed_out);
}

TEST(ChildProcess, FeedsStandardInputAndFindsBareNamesOnPath) {
  SpawnOptions o;
  o.program = "cat";
  o.in = Stdio::pipe;
  o.out = Stdio::pipe;
  std::string big(300000, 'x');  // larger than a pipe's buffer both ways
  auto run = run_captured(o, 10s, big);
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_EQ(run->out.size(), big.size());
  EXPECT_TRUE(run->status.success());

  // A child that reads nothing and ends: the write fails quietly, no SIGPIPE.
  o.program = "true";
  auto early = run_captured(o, 10s, big);
  ASSERT_TRUE(early);
  EXPECT_TRUE(early->status.success());
}

TEST(ChildProcess, MissingProgramFailsWithTheSystemText) {
  SpawnOptions o;
  o.program = "/nonexistent/program";
  auto child = Child::spawn(o);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().message(), "No such file or directory (os error 2)");
  o.program = "qm-no-such-program-anywhere";
  EXPECT_FALSE(Child::spawn(o));
}

TEST(ChildProcess, TimeLimitKillsTheChildAndLeavesNoZombie) {
  SpawnOptions o = sh("echo started; exec sleep 30");
  auto run = run_captured(o, 300ms);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->status.signal, SIGKILL);
  EXPECT_EQ(run->out, "started\n");
}

TEST(ChildProcess, DropKillsAndReapsTerminateAsksFirst) {
  int pid = 0;
  {
    SpawnOptions o;
    o.program = "sleep";
    o.args = {"30"};
    auto child = Child::spawn(o);
    ASSERT_TRUE(child);
    pid = child->pid();
    EXPECT_TRUE(child->is_running());
    EXPECT_FALSE(child->wait_for(50ms));
    Child moved = std::move(*child);
    EXPECT_EQ(moved.pid(), pid);
  }
  EXPECT_FALSE(proc_entry_exists(pid));  // killed and reaped: no zombie

  // A child that traps SIGTERM ends on it; one that ignores it gets SIGKILL.
  auto polite = Child::spawn(sh("trap 'exit 7' TERM; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(polite);
  char c;
  ASSERT_EQ(::read(polite->stdout_pipe().get(), &c, 1), 1);
  EXPECT_EQ(polite->terminate_and_wait(5s), (ExitStatus{7, 0}));
  auto stubborn = Child::spawn(sh("trap '' TERM; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(stubborn);
  ASSERT_EQ(::read(stubborn->stdout_pipe().get(), &c, 1), 1);
  EXPECT_EQ(stubborn->terminate_and_wait(200ms).signal, SIGKILL);
  EXPECT_FALSE(proc_entry_exists(stubborn->pid()));
  EXPECT_FALSE(stubborn->is_running());
}

TEST(ChildProcess, SpawnedFromAShortLivedThreadOutlivesIt) {
  // The death signal follows the forking thread; children must not die with
  // the worker thread that asked for them.
  std::optional<Child> child;
  std::thread([&] {
    SpawnOptions o;
    o.program = "sleep";
    o.args = {"30"};
    auto c = Child::spawn(o);
    if (c) child.emplace(std::move(*c));
  }).join();
  ASSERT_TRUE(child);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(child->is_running());
}

TEST(ChildProcess, ChildEndsWhenItsParentIsKilled) {
  // Become the reaper of orphans for the test, so the grandchild comes back
  // to us and its end can be seen and reaped.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  SpawnOptions o;
  o.program = qm::build_paths::spawn_host();
  o.args = {"/bin/sleep", "30"};
  o.out = Stdio::pipe;
  auto host = Child::spawn(o);
  ASSERT_TRUE(host) << host.error().display();
  std::string line;
  char c;
  while (::read(host->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
  int grandchild = std::atoi(line.c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(host->kill_and_wait().signal, SIGKILL);
  int raw = 0;
  pid_t r = -1;
  for (int i = 0; i < 500 && r != grandchild; ++i) {
    r = ::waitpid(grandchild, &raw, WNOHANG);
    if (r != grandchild) std::this_thread::sleep_for(10ms);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(r, grandchild);
  EXPECT_TRUE(WIFSIGNALED(raw));
  EXPECT_EQ(WTERMSIG(raw), SIGKILL);
}

// What a child in a process namespace of its own started ends with it,
// killed; without one, it is left to run on.
TEST(ChildProcess, AChildsOwnProcessNamespaceEndsWhatItStartedWithIt) {
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "in a namespace of its own" : "in ours");
    SpawnOptions o = sh("sleep 300 & echo started; echo $$; wait");
    o.own_process_namespace = own;
    auto child = Child::spawn(o);
    ASSERT_TRUE(child) << child.error().display();
    std::string said;
    char c = 0;
    while (said.find('\n', said.find('\n') + 1) == std::string::npos && ::read(child->stdout_pipe().get(), &c, 1) == 1)
      said += c;
    // The shell's own id as it sees it: the namespace's first process is 1.
    EXPECT_EQ(said.substr(said.find('\n') + 1) == "1\n", own) << said;
    const auto below = descendants_of(child->pid());
    ASSERT_EQ(below.size(), 1u);
    auto sleeper = ProcessHandle::open(*below.begin());
    ASSERT_TRUE(sleeper);
    EXPECT_EQ(child->kill_and_wait().signal, SIGKILL);
    if (own) {
      for (int i = 0; i < 3000 && !sleeper->has_exited(); ++i) std::this_thread::sleep_for(10ms);
      EXPECT_TRUE(sleeper->has_exited());
    } else {
      EXPECT_FALSE(sleeper->has_exited());
      ASSERT_TRUE(sleeper->send_signal(SIGKILL));
    }
  }
}

// A child below a process that ends what it leaves: what it leaves without
// a parent is ended when it ends and when it is killed, its own end comes
// back as it was, and a program that cannot start says why as any does.
TEST(ChildProcess, AChildThatEndsWhatItLeavesEndsItsOrphans) {
  struct Case {
    const char* what;
    bool killed;
    ExitStatus ended;
  };
  const Case cases[] = {
      {"ending by itself", false, {.code = 3}},
      {"killed", true, {.signal = SIGKILL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpawnOptions o = sh("(sleep 300 >/dev/null & echo $!); read go; exit 3");
    o.in = Stdio::pipe;
    o.ends_what_it_leaves = true;
    auto child = Child::spawn(o);
    ASSERT_TRUE(child) << child.error().display();
    std::string line;
    char ch = 0;
    while (::read(child->stdout_pipe().get(), &ch, 1) == 1 && ch != '\n') line += ch;
    auto orphan = ProcessHandle::open(std::atoi(line.c_str()));
    ASSERT_TRUE(orphan) << line;
    if (c.killed) {
      EXPECT_EQ(child->kill_and_wait(), c.ended);
    } else {
      ASSERT_EQ(::write(child->stdin_pipe().get(), "\n", 1), 1);
      EXPECT_EQ(child->wait(), c.ended);
    }
    for (int i = 0; i < 3000 && !orphan->has_exited(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(orphan->has_exited());
    if (!orphan->has_exited()) orphan->send_signal(SIGKILL);
  }
  SpawnOptions missing;
  missing.program = "/nonexistent/program";
  missing.ends_what_it_leaves = true;
  auto none = Child::spawn(missing);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().display().find("No such file or directory"), std::string::npos) << none.error().display();
}

TEST(ChildProcess, ProgramLookup) {
  auto sh_path = find_on_search_path("sh");
  ASSERT_TRUE(sh_path);
  EXPECT_TRUE(sh_path->is_absolute());
  EXPECT_FALSE(find_on_search_path("qm-no-such-program-anywhere"));
  EXPECT_FALSE(find_on_search_path("../sh"));
  EXPECT_FALSE(find_program_beside_exe("qm-no-such-program-anywhere"));
  EXPECT_TRUE(find_program_beside_exe("qm_platform_tests"));
}

}  // namespace
}  // namespace qm::platform
