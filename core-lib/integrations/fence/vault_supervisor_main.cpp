// quillmoor_vault_supervisor: where no keeper can serve a sandbox (no
// /dev/fuse for this user, no fusermount3), the judge of every call of the
// sandbox's processes that makes, renames, links, removes or opens for
// writing a name, or changes an entry's mode, owner, times, extended
// attributes or flags (vault_supervisor_calls.h), by the keepers' own
// rules.
//
//   quillmoor_vault_supervisor --probe
//   quillmoor_vault_supervisor [--round] [--log FILE] [--session NAME] [--bound-fd N] --root DIR
//                              [--outside DIR]... -- COMMAND...
//   quillmoor_vault_supervisor --inside -- COMMAND...
//
// - --probe tries the whole road once: exit 0 when it holds, else 1 with
//   why on the standard error.
// - The second form becomes COMMAND (the sandbox's command line), with a
//   socket on descriptor 5, and leaves a child of its own that serves the
//   sandbox's calls until no process of it is left (or COMMAND ends). --root is the vault
//   (judged by its entries' paths below it), each --outside a folder of
//   the agents' outside it (judged by their full paths); --round judges in
//   the rounds' view, else in the person's own session's; --session names
//   the sandbox's session in each refusal told; with --bound-fd COMMAND
//   finds on descriptor N the read end of a pipe whose one writer is the
//   supervisor, to end with it (the round's launcher does), told there
//   once the sandbox's round ended under it.
// - The third form is the first program the sandbox runs: it puts the
//   sandbox's processes under the filter, hands its listener to the
//   supervisor on descriptor 5, closes that, and becomes COMMAND. Without a
//   supervisor there it runs nothing (exit 126).
// - The hang-up and stop signals of a terminal do not end the supervisor:
//   COMMAND gets them and ends, and the supervisor after it, so nothing an
//   agent saves as it ends is left unjudged. The supervisor reads the
//   sandbox's processes as the owner of their user namespace (bubblewrap
//   makes one), which a relational ptrace scope allows.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core-lib/integrations/fence/round_launcher.h"
#include "core-lib/integrations/fence/vault_supervisor_calls.h"

namespace {

namespace sv = qm::agents::supervision;

int usage() {
  fprintf(stderr,
          "usage: quillmoor_vault_supervisor --probe\n"
          "       quillmoor_vault_supervisor [--round] [--log FILE] [--session NAME] [--bound-fd N] --root DIR\n"
          "                                  [--outside DIR]... -- COMMAND...\n"
          "       quillmoor_vault_supervisor --inside -- COMMAND...\n");
  return 2;
}

// Where the supervisor's own descriptors wait until handed on.
constexpr int kHighFd = 64;

[[noreturn]] void run(char** command) {
  ::execvp(command[0], command);
  fprintf(stderr, "quillmoor_vault_supervisor: cannot run %s: %s\n", command[0], strerror(errno));
  _exit(127);
}

int inside(char** command) {
  struct stat st {};
  if (::fstat(sv::kSupervisorSocketFd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
    fprintf(stderr, "quillmoor_vault_supervisor: no supervisor to hand the sandbox's calls to\n");
    return 126;
  }
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    fprintf(stderr, "quillmoor_vault_supervisor: cannot keep new rights out: %s\n", strerror(errno));
    return 126;
  }
  const int listener = sv::install_notifying_filter();
  if (listener < 0) {
    fprintf(stderr, "quillmoor_vault_supervisor: the kernel refused the filter: %s\n", strerror(-listener));
    return 126;
  }
  if (const int bad = sv::hand_listener(sv::kSupervisorSocketFd, listener); bad) {
    fprintf(stderr, "quillmoor_vault_supervisor: cannot reach the supervisor: %s\n", strerror(-bad));
    return 126;
  }
  ::close(listener);
  ::close(sv::kSupervisorSocketFd);
  run(command);
}

int supervise(const sv::Supervision& how, int bound_fd, char** command) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    fprintf(stderr, "quillmoor_vault_supervisor: no socket pair: %s\n", strerror(errno));
    return 1;
  }
  // The pipe COMMAND ends with: its write end only in the supervisor.
  int bound[2] = {-1, -1};
  if (bound_fd >= 0 && ::pipe2(bound, O_CLOEXEC) != 0) {
    fprintf(stderr, "quillmoor_vault_supervisor: no pipe to bind the sandbox to: %s\n", strerror(errno));
    return 1;
  }
  // Above every descriptor COMMAND is handed, so that none is put over
  // another before it is handed on.
  for (int* end : {&pair[0], &pair[1], &bound[0], &bound[1]}) {
    if (*end < 0) continue;
    const int high = ::fcntl(*end, F_DUPFD_CLOEXEC, kHighFd);
    if (high < 0) {
      fprintf(stderr, "quillmoor_vault_supervisor: cannot move a descriptor: %s\n", strerror(errno));
      return 1;
    }
    ::close(*end);
    *end = high;
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    fprintf(stderr, "quillmoor_vault_supervisor: cannot fork: %s\n", strerror(errno));
    return 1;
  }
  if (child > 0) {
    // This process becomes COMMAND, keeping its number: whatever watches
    // the sandbox below it (the daemon's memory watch, the session's end)
    // finds it as it would without a supervisor.
    ::close(pair[0]);
    if (::dup2(pair[1], sv::kSupervisorSocketFd) < 0) return 126;
    if (pair[1] != sv::kSupervisorSocketFd) ::close(pair[1]);
    if (bound_fd >= 0) {
      ::close(bound[1]);
      if (::dup2(bound[0], bound_fd) < 0) return 126;
      if (bound[0] != bound_fd) ::close(bound[0]);
    }
    run(command);
  }
  // The supervisor: ends with COMMAND, and holds nothing of it open.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) _exit(0);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) ::signal(sig, SIG_IGN);
  ::close(pair[1]);
  const int socket = pair[0];
  // The pipe's write end is held open until this process ends, whatever
  // ends it: COMMAND's end of it then hangs up. Nothing else is kept.
  if (bound_fd >= 0) ::close(bound[0]);
  const int writer = bound[1];
  for (unsigned from = 3; from != 0;) {
    unsigned next = ~0U;
    for (const int kept : {socket, writer})
      if (kept >= static_cast<int>(from) && static_cast<unsigned>(kept) < next) next = static_cast<unsigned>(kept);
    if (next > from) ::close_range(from, next == ~0U ? ~0U : next - 1, 0);
    from = next == ~0U ? 0 : next + 1;
  }
  // The sandbox's first program hands its listener over; without one (the
  // command failed before it) nothing is served.
  const int listener = sv::take_listener(socket);
  ::close(socket);
  if (listener < 0) _exit(0);
  if (const int bad = sv::serve(listener, how); bad) {
    fprintf(stderr, "quillmoor_vault_supervisor: cannot serve: %s\n", strerror(-bad));
    _exit(1);
  }
  // No process of the sandbox is left, but the sandbox's outer process may
  // still be ending: the round's end is said on its pipe, which hangs up
  // with COMMAND's end (the parent-death signal), not before, so that a
  // sandbox that ended well is told so. A supervisor ended any other way
  // hangs up unsaid.
  if (writer >= 0) {
    const char word = qm::agents::launcher::kSupervisorRoundEnded;
    (void)!::write(writer, &word, 1);
    for (;;) ::pause();
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  sv::Supervision how;
  int bound_fd = -1;
  bool inside_mode = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--probe") {
      std::string why;
      if (sv::probe(why) == 0) return 0;
      fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    if (arg == "--inside")
      inside_mode = true;
    else if (arg == "--round")
      how.mode = qm::agents::keeping::Mode::round;
    else if (arg == "--person")
      how.mode = qm::agents::keeping::Mode::person;
    else if (arg == "--log" && i + 1 < argc)
      how.log_file = argv[++i];
    else if (arg == "--session" && i + 1 < argc)
      how.session = argv[++i];
    else if (arg == "--bound-fd" && i + 1 < argc) {
      char* end = nullptr;
      const long fd = strtol(argv[++i], &end, 10);
      if (!end || *end || fd <= sv::kSupervisorSocketFd || fd >= kHighFd) return usage();
      bound_fd = static_cast<int>(fd);
    } else if (arg == "--root" && i + 1 < argc)
      how.roots.push_back({argv[++i], ""});
    else if (arg == "--outside" && i + 1 < argc) {
      const std::string folder = argv[++i];
      how.roots.push_back({folder, folder});
    } else
      return usage();
  }
  if (i >= argc) return usage();
  if (inside_mode) return inside(argv + i);
  if (how.roots.empty()) return usage();
  // What the caller hands on (the sandbox's policy and options) is
  // COMMAND's: the supervisor reads none of it.
  return supervise(how, bound_fd, argv + i);
}
