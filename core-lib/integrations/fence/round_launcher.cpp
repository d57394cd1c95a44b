#include "core-lib/integrations/fence/round_launcher.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "core-lib/integrations/fence/round_freeze_guard.h"

namespace qm::agents::launcher {

namespace {

constexpr int kFailed = 125;
constexpr int kCallPolicyFd = 3;
constexpr int kSandboxOptionsFd = 4;

void write_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path, errno);
  const ssize_t n = ::write(fd, text.data(), text.size());
  const int err = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) die("cannot write " + path, n < 0 ? err : EIO);
}

unsigned long long number(const char* option, const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = strtoull(text, &end, 10);
  if (errno || !end || *end || end == text) die(std::string(option) + " takes a number, not \"" + text + "\"");
  return value;
}

// Opens `path` (never through a link) on descriptor `at`, left open for the
// program this launcher becomes.
void open_on(const char* path, int at, const char* what) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) die(std::string("cannot open ") + path, errno);
  if (fd != at) {
    if (::dup2(fd, at) < 0) die(std::string("cannot hand on ") + what, errno);
    ::close(fd);
  }
}

void own_user_namespace() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER) != 0) die("cannot make the round's user namespace", errno);
  // From inside, a namespace's own process may map its own user and group
  // alone (root too): bubblewrap's namespace inside maps no more anyway.
  write_file("/proc/self/setgroups", "deny\n");
  write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n");
  write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
}

// Where argv from `at` is "/usr/bin/env [-u NAME]... -- [NAME=VALUE]...
// PROGRAM...", its environment applied and the index of PROGRAM; else `at`
// (env runs as given).
int apply_env_prefix(int argc, char** argv, int at) {
  if (strcmp(argv[at], "/usr/bin/env") != 0) return at;
  int i = at + 1;
  std::vector<const char*> unset;
  for (; i + 1 < argc && strcmp(argv[i], "-u") == 0; i += 2) unset.push_back(argv[i + 1]);
  if (i >= argc || strcmp(argv[i], "--") != 0) return at;
  ++i;
  std::vector<std::pair<std::string, std::string>> set;
  for (; i < argc && strchr(argv[i], '=') != nullptr; ++i) {
    const char* equals = strchr(argv[i], '=');
    if (equals == argv[i]) return at;
    set.emplace_back(std::string(argv[i], static_cast<std::size_t>(equals - argv[i])), std::string(equals + 1));
  }
  if (i >= argc) return at;
  for (const char* name : unset)
    if (!*name || strchr(name, '=') != nullptr) return at;
  for (const char* name : unset)
    if (::unsetenv(name) != 0) die(std::string("cannot unset ") + name, errno);
  for (const auto& [name, value] : set)
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) die("cannot set " + name, errno);
  return i;
}

// The exit status a shell would show for `status` of waitpid.
int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kFailed;
}

// The supervisor's pipe hung up without its word: said in the end record
// (where one is kept) before the sandbox ends, so that this end is the
// supervisor's whichever end the daemon sees first.
[[noreturn]] void end_without_supervisor(int record) {
  if (record >= 0) {
    const std::string said = std::string(kSupervisorHungUp) + "\n";
    (void)!::write(record, said.data(), said.size());
  }
  fprintf(stderr, "quillmoor_round_limits: the supervisor of the sandbox's writes ended: the sandbox ends too\n");
  _exit(kFailed);
}

// The first process of the sandbox's PID namespace: starts the program and
// reaps whatever the namespace leaves to it, until the program ends (its
// status is this one's) or `held`'s write end is gone (every holder ended).
// Either way its end is the namespace's: the kernel kills what is left.
// `bound`, where given, is the supervisor's pipe: its word lets the
// sandbox end by itself, its hang-up without it ends the sandbox now.
[[noreturn]] void be_first_process(int held, int bound, int record, char** program) {
  sigset_t child_ended;
  sigemptyset(&child_ended);
  sigaddset(&child_ended, SIGCHLD);
  if (::sigprocmask(SIG_BLOCK, &child_ended, nullptr) != 0) die("cannot wait for the sandbox", errno);
  const int ended = ::signalfd(-1, &child_ended, SFD_CLOEXEC | SFD_NONBLOCK);
  if (ended < 0) die("cannot wait for the sandbox", errno);
  struct pollfd holders[2] = {{held, POLLIN, 0}, {bound, POLLIN, 0}};
  // Its holder gone already: nothing starts. (No supervisor has its word
  // before the sandbox has started under it.)
  if (::poll(holders, bound >= 0 ? 2 : 1, 0) != 0) {
    if (holders[0].revents == 0) end_without_supervisor(record);
    _exit(kFailed);
  }
  const pid_t sandbox = ::fork();
  if (sandbox < 0) die("cannot start the sandbox", errno);
  if (sandbox == 0) {
    ::sigprocmask(SIG_UNBLOCK, &child_ended, nullptr);
    ::execvp(program[0], program);
    die(std::string("cannot run ") + program[0], errno);
  }
  for (;;) {
    struct pollfd fds[3] = {{held, POLLIN, 0}, {ended, POLLIN, 0}, {bound, POLLIN, 0}};
    if (::poll(fds, bound >= 0 ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      die("cannot wait for the sandbox", errno);
    }
    // Nothing is ever written: readable means its last writer is gone.
    if (fds[0].revents != 0) _exit(kFailed);
    struct signalfd_siginfo info;
    while (::read(ended, &info, sizeof info) > 0) {}
    for (int status = 0;;) {
      const pid_t reaped = ::waitpid(-1, &status, WNOHANG);
      if (reaped <= 0) break;
      if (reaped == sandbox) _exit(status_code(status));
    }
    // A supervisor ends by itself once the sandbox has: the sandbox's own
    // end is looked for first, above, for its status.
    if (bound >= 0 && fds[2].revents != 0) {
      char word = 0;
      const ssize_t n = ::read(bound, &word, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || word != kSupervisorRoundEnded) end_without_supervisor(record);
      // Its round ended: the sandbox's own end follows, with its status.
      ::close(bound);
      bound = -1;
    }
  }
}

}  // namespace

[[noreturn]] void die(const std::string& what, int err) {
  if (err)
    fprintf(stderr, "quillmoor_round_limits: %s: %s\n", what.c_str(), strerror(err));
  else
    fprintf(stderr, "quillmoor_round_limits: %s\n", what.c_str());
  _exit(kFailed);
}

int launch_round(const LaunchOptions& given, int argc, char** argv, int at) {
  const std::vector<std::string>& cgroups = given.cgroups;
  const char* const processes = given.processes;
  const char* const data = given.data;
  const char* const instances = given.instances;
  const char* const watches = given.watches;
  const char* const policy = given.policy;
  const char* const options = given.options;
  const char* const pid_file = given.pid_file;
  const char* const ends_with = given.ends_with;
  const char* const freeze_file = given.freeze_file;
  const char* const watcher = given.watcher;
  const char* const waiting = given.waiting;
  const char* const settings = given.settings;
  const char* const tmux = given.tmux;
  if (at >= argc) die("no program to run");

  // Numbers are read before anything changes, so a wrong one changes nothing.
  const unsigned long long most_processes = processes ? number("--processes", processes) : 0;
  const unsigned long long most_data = data ? number("--data", data) : 0;
  if (instances) (void)number("--inotify-instances", instances);
  if (watches) (void)number("--inotify-watches", watches);
  int bound = -1;
  if (ends_with) {
    const unsigned long long fd = number("--ends-with-fd", ends_with);
    struct stat st {};
    if (fd < 3 || fd > 1024 || ::fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode))
      die(std::string("--ends-with-fd ") + ends_with + " names no pipe");
    bound = static_cast<int>(fd);
    // Kept by this process and its first one alone: bubblewrap is started
    // without it.
    if (::fcntl(bound, F_SETFD, FD_CLOEXEC) != 0) die("cannot keep the supervisor's pipe", errno);
  }
  // The end record, emptied now (a session of the name before may have
  // left one), past the descriptors handed to bubblewrap.
  int record = -1;
  if (given.end_record) {
    if (bound < 0) die("--end-record needs --ends-with-fd");
    const int fd = ::open(given.end_record, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) die(std::string("cannot write ") + given.end_record, errno);
    // Held share-locked while any process of the launcher lives, so that
    // no sweep of records takes it from a sandbox that may still end.
    if (::flock(fd, LOCK_SH) != 0) die(std::string("cannot hold ") + given.end_record, errno);
    record = ::fcntl(fd, F_DUPFD_CLOEXEC, kSandboxOptionsFd + 1);
    if (record < 0) die(std::string("cannot write ") + given.end_record, errno);
    ::close(fd);
  }

  // The pane's hangup ends this process (and so the sandbox), whatever its
  // starter left ignored.
  (void)::signal(SIGHUP, SIG_DFL);

  // The pipe that binds the sandbox to the pane's process: made before the
  // guard's fork, so that where a guard stays it is the one holder.
  // Its ends lie past the descriptors handed to bubblewrap, which replace
  // whatever is open where they go.
  int held[2];
  if (::pipe2(held, O_CLOEXEC) != 0) die("cannot bind the sandbox to its pane", errno);
  for (int& end : held) {
    const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, kSandboxOptionsFd + 1);
    if (moved < 0) die("cannot bind the sandbox to its pane", errno);
    ::close(end);
    end = moved;
  }

  if (freeze_file) {
    namespace guard = qm::agents::freeze_guard;
    const auto relied_on = watcher ? guard::parse_watcher(watcher) : std::nullopt;
    if (!relied_on) die("--freeze-without-watch needs --watcher PID:TICKS");
    guard::Plan plan;
    plan.announcement = freeze_file;
    plan.watcher = *relied_on;
    plan.cgroups = cgroups;
    if (waiting && tmux) {
      // The pane's own server and pane, as tmux told them to its process.
      const char* server = ::getenv("TMUX");
      const char* pane = ::getenv("TMUX_PANE");
      if (server && pane) {
        const std::string socket(server);
        plan.waiting_words = waiting;
        if (settings) plan.settings = settings;
        plan.tmux = tmux;
        plan.tmux_socket = socket.substr(0, socket.find(','));
        plan.tmux_pane = pane;
      }
    }
    if (!guard::become_guarded(plan)) {
      if (errno == ESRCH) die("no daemon watches what this session writes: it does not start");
      die(std::string("cannot guard the session (its announcements in ") + freeze_file + ")", errno);
    }
    // Here only in the guard's child: the guard holds the pipe alone.
    ::close(held[1]);
    held[1] = -1;
  }

  // The program's environment is made before any limit holds: what it
  // allocates then never meets the round's own data ceiling.
  const int program = apply_env_prefix(argc, argv, at);

  const std::string self = std::to_string(::getpid()) + "\n";
  for (const std::string& folder : cgroups) write_file(folder + "/cgroup.procs", self);

  const bool own_users = instances || watches || processes || ::getuid() != 0;
  if (own_users) {
    own_user_namespace();
    if (instances) write_file("/proc/sys/user/max_inotify_instances", std::string(instances) + "\n");
    if (watches) write_file("/proc/sys/user/max_inotify_watches", std::string(watches) + "\n");
    if (processes) {
      const struct rlimit limit = {static_cast<rlim_t>(most_processes), static_cast<rlim_t>(most_processes)};
      if (::setrlimit(RLIMIT_NPROC, &limit) != 0) die("cannot set RLIMIT_NPROC", errno);
    }
  }

  if (data) {
    const struct rlimit limit = {static_cast<rlim_t>(most_data), static_cast<rlim_t>(most_data)};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) die("cannot set RLIMIT_DATA", errno);
  }

  if (policy) open_on(policy, kCallPolicyFd, "the call policy");
  if (options) {
    open_on(options, kSandboxOptionsFd, "the sandbox's options");
    // Open, the file is needed no more; the daemon's sweep removes one
    // this could not.
    (void)::unlink(options);
  }
  if (pid_file) {
    const int fd = ::open(pid_file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) die(std::string("cannot write ") + pid_file, errno);
    const std::string text = std::to_string(::getpid()) + "\n";
    const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(text.size())) die(std::string("cannot write ") + pid_file, EIO);
  }
  // A handle on this process, for its child to see whether it still runs
  // once it holds to it: its id is not known inside the new namespace.
  const int launcher = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  if (launcher < 0) die("cannot bind the sandbox to its launcher", errno);
  if (::unshare(CLONE_NEWPID) != 0) die("cannot make the sandbox's PID namespace", errno);
  const pid_t first = ::fork();
  if (first < 0) die("cannot start the sandbox's PID namespace", errno);
  if (first == 0) {
    if (held[1] >= 0) ::close(held[1]);
    // A guard that pauses the sandbox stops this process too, and a stopped
    // process reads no pipe: this one is killed with its parent as well
    // (which dies with the guard), whatever state it is in. Set, then
    // checked, so a parent that ended before it was set is seen.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die("cannot bind the sandbox to its launcher", errno);
    struct pollfd parent = {launcher, POLLIN, 0};
    if (::poll(&parent, 1, 0) != 0) _exit(kFailed);
    ::close(launcher);
    be_first_process(held[0], bound, record, argv + program);
  }
  ::close(launcher);
  if (record >= 0) ::close(record);
  ::close(held[0]);
  for (int status = 0;;) {
    if (::waitpid(first, &status, 0) == first) return status_code(status);
    if (errno != EINTR) die("cannot wait for the sandbox", errno);
  }
}

}  // namespace qm::agents::launcher
