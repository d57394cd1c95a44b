// Runs a test command (ctest) and fails when a process it started outlives
// it: as a child subreaper it inherits every orphan the command's tests leave
// (a double fork, a daemon, a program deaf to the hangup of its tmux pane),
// so what is still its child once the command has ended was left behind.
//
//   qm_outlive_check ctest -j8 ...    the command's status, or 1 when a
//                                     process outlived it (each named, then
//                                     ended)
//
// A leftover is given a short grace to end by itself (a server that is
// already closing), then named with its command line and killed.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc_files.h"

namespace {

// The processes whose parent is this one.
std::vector<pid_t> children_of_self() {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  for (const std::int64_t pid : qm::platform::proc_pids()) {
    auto stat = qm::platform::read_proc_stat(pid);
    if (stat && stat->parent == self && stat->state != 'Z') out.push_back(static_cast<pid_t>(pid));
  }
  return out;
}

std::string command_line(pid_t pid) {
  std::string text = qm::platform::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
  for (char& c : text)
    if (c == '\0') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void reap_ended() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qm_outlive_check COMMAND [ARGS...]\n");
    return 2;
  }
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("qm_outlive_check: cannot become the tests' subreaper");
    return 2;
  }
  const pid_t command = ::fork();
  if (command < 0) {
    std::perror("qm_outlive_check: fork");
    return 2;
  }
  if (command == 0) {
    ::execvp(argv[1], argv + 1);
    std::perror("qm_outlive_check: exec");
    _exit(127);
  }
  // The command's own signals reach it directly; an interrupt of the run
  // interrupts this process too, and the orphans are then ended as below.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_IGN);
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended == command) break;
    if (ended < 0 && errno != EINTR) {
      std::perror("qm_outlive_check: wait");
      return 2;
    }
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  // A grace for what is already ending, polled on its state.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<pid_t> left = children_of_self();
  while (!left.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reap_ended();
    left = children_of_self();
  }
  if (left.empty()) return code;

  std::fprintf(stderr, "qm_outlive_check: these processes started by the tests outlived them:\n");
  for (const pid_t pid : left) std::fprintf(stderr, "  %d %s\n", static_cast<int>(pid), command_line(pid).c_str());
  // Killing one orphans its own children to this process in turn.
  for (int pass = 0; pass < 50 && !left.empty(); ++pass) {
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reap_ended();
    left = children_of_self();
  }
  return code == 0 ? 1 : code;
}
