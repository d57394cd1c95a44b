// Test helper: ends what a test starts however the test ends. A server a
// test runs through a wrapper (xvfb-run's Xvfb, dbus-run-session's bus, a
// window manager) is a grandchild the test's own end never reaches: killing
// the wrapper, or the test being killed, leaves it running.
//
//   qm_group_guard PROGRAM ARGS...
//     runs the program in a process group of its own and, when the program
//     ends, when the guard is told to stop (SIGTERM, SIGINT, SIGHUP), or when
//     its parent dies (even by SIGKILL), ends every process left in that
//     group: SIGTERM, then SIGKILL after a short grace. Exits with the
//     program's code (128 + its signal), or 128 + the signal it was stopped
//     with.
//   qm_group_guard --when-parent-ends PROGRAM ARGS...
//     waits; when its parent dies it runs the program (a server's own stop,
//     "tmux -L name kill-server") and ends. Stopped by a signal, it ends
//     without running it: the test stopped the server itself.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/proc_files.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kGrace = 2s;

// Whether a process of the group runs still. The group's leader, the
// guard's child, is never reaped before the group's end is done: a zombie,
// it keeps its id (the group's) from going to another process, which could
// lead a new group of its own that a signal to this one would reach. So the
// group is never empty to kill(-group, 0), and its members are looked for
// in /proc; one that has ended and waits for its parent is gone.
bool group_runs(pid_t group) {
  for (const std::int64_t pid : qm::platform::proc_pids()) {
    const auto stat = qm::platform::read_proc_stat(pid);
    if (stat && stat->group == group && stat->state != 'Z') return true;
  }
  return false;
}

// True once no process of the group runs (or `limit` passed first).
bool group_gone_within(pid_t group, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (!group_runs(group)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// The leader unreaped, every signal to -group reaches the group's own
// processes and no other.
void end_group(pid_t group) {
  if (!group_runs(group)) return;
  ::kill(-group, SIGTERM);
  if (group_gone_within(group, kGrace)) return;
  ::kill(-group, SIGKILL);
  (void)group_gone_within(group, kGrace);
}

// The child's side of a start: its signals as a fresh program has them.
[[noreturn]] void exec_program(char** argv, const sigset_t& before) {
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::execvp(argv[0], argv);
  _exit(127);
}

int run_when_parent_ends(char** argv, const sigset_t& waited, const sigset_t& before) {
  int sig = 0;
  ::sigwait(&waited, &sig);
  // Only the parent's end (PR_SET_PDEATHSIG) reparents the guard.
  if (sig != SIGUSR1) return 0;
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) exec_program(argv, before);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int run_in_group(char** argv, const sigset_t& waited, const sigset_t& before) {
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::setpgid(0, 0);
    exec_program(argv, before);
  }
  // Both sides set the group, so that neither a signal nor the end below
  // can come before it.
  ::setpgid(child, child);
  int code = 1;
  for (;;) {
    int sig = 0;
    ::sigwait(&waited, &sig);
    if (sig == SIGCHLD) {
      // Its end is read, and the child left unreaped (see group_runs).
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != child)
        continue;
      code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
      break;
    }
    // Told to stop, or the parent died: the program first, then the rest.
    code = 128 + (sig == SIGUSR1 ? SIGTERM : sig);
    ::kill(child, SIGTERM);
    break;
  }
  end_group(child);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const bool when_parent_ends = argc > 1 && std::strcmp(argv[1], "--when-parent-ends") == 0;
  char** program = argv + (when_parent_ends ? 2 : 1);
  if (*program == nullptr) return 2;
  sigset_t waited, before;
  ::sigemptyset(&waited);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1}) ::sigaddset(&waited, sig);
  ::sigprocmask(SIG_BLOCK, &waited, &before);
  // The parent's death says itself as SIGUSR1. A parent that died before
  // this line has reparented the guard already: it ends at once.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
  if (::getppid() != parent || parent == 1) ::raise(SIGUSR1);
  return when_parent_ends ? run_when_parent_ends(program, waited, before) : run_in_group(program, waited, before);
}
