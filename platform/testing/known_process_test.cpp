// A signal to a process known by its id reaches it only while it is still
// the process meant: not one whose facts are another's, not one that ended.
#include "platform/testing/known_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qm::testing {
namespace {

// `sleep 60` with a mark of this test in its environment.
pid_t start_sleep(const std::string& mark) {
  std::string program = "sleep", seconds = "60", entry = mark;
  char* argv[] = {program.data(), seconds.data(), nullptr};
  char* envp[] = {entry.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, envp), 0);
  // The spawn returns once the child is past its exec's point of no return,
  // before its arguments and environment are in place for /proc to show:
  // its facts are read once they are.
  while (pid > 0 && facts_now(pid).cmdline != std::vector<std::string>{"sleep", "60"}) {
    const auto stat = platform::read_proc_stat(pid);
    if (!stat || stat->state == 'Z') break;  // it could not run: the test's checks say so
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pid;
}

TEST(KnownProcess, ASignalGoesOnlyToTheProcessMeantWhileItRuns) {
  const std::string mark = "QM_KNOWN_PROCESS_TEST=" + std::to_string(::getpid());
  const ProcessMeant sleeper = [&](const platform::ProcessFacts& p) {
    return p.cmdline == std::vector<std::string>{"sleep", "60"} && p.exe && p.exe->filename() == "sleep" &&
           environment_has(p.pid, mark);
  };

  // Facts that are another's: left running.
  const pid_t other = start_sleep("QM_KNOWN_PROCESS_TEST=someone else");
  ASSERT_GT(other, 0);
  EXPECT_FALSE(signal_if_still(other, SIGTERM, sleeper));
  EXPECT_FALSE(handle_if_still(other, sleeper));
  EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "a process that is not the one meant was signalled";
  ::kill(other, SIGKILL);
  ASSERT_EQ(::waitpid(other, nullptr, 0), other);

  // The one meant, running: signalled.
  const pid_t meant = start_sleep(mark);
  ASSERT_GT(meant, 0);
  EXPECT_TRUE(signal_if_still(meant, SIGTERM, sleeper));
  int status = 0;
  ASSERT_EQ(::waitpid(meant, &status, 0), meant);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // Ended and reaped: nothing is sent, and the call returns.
  EXPECT_FALSE(signal_if_still(meant, SIGKILL, sleeper));
  EXPECT_FALSE(handle_if_still(meant, sleeper));
}

TEST(KnownProcess, AHandleTakenWhileItRanStaysOnItAfterItEnds) {
  const std::string mark = "QM_KNOWN_PROCESS_TEST=" + std::to_string(::getpid());
  const pid_t pid = start_sleep(mark);
  ASSERT_GT(pid, 0);
  auto handle = handle_if_still(pid, [&](const platform::ProcessFacts& p) { return environment_has(p.pid, mark); });
  ASSERT_TRUE(handle);
  EXPECT_FALSE(handle->has_exited());
  ::kill(pid, SIGKILL);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  // Its id is free now and may be another's: the handle still names the
  // ended process, and a signal through it goes nowhere.
  EXPECT_TRUE(handle->has_exited());
  EXPECT_TRUE(handle->send_signal(SIGKILL));
}

}  // namespace
}  // namespace qm::testing
