#include "core-lib/integrations/agents/round_freeze_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <utility>

#include "platform/proc_files.h"

namespace qm::agents::freeze_guard {
namespace {

// As wide as the daemon's own notices there: beside tmux's left part and
// the window list it fits a pane of 80 columns.
constexpr std::string_view kStatusColumns = "50";
// Passes of the stop that yield the processor only; after them each waits a
// millisecond (a process held in the kernel for long, a disk that hangs).
constexpr int kYieldingPasses = 1000;
// How many times in a row a pass sends its stops.
constexpr int kStopBurst = 4;
// After this many passes (about two seconds) a sandbox still not held is
// ended: a pause takes a few passes.
constexpr int kMostPasses = kYieldingPasses + 2000;

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool signal_pidfd(int fd, int signal) { return ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0; }

std::optional<std::uint64_t> started_of(pid_t pid) {
  const auto stat = platform::read_proc_stat(pid);
  if (!stat || stat->started == 0) return std::nullopt;
  return stat->started;
}

// A handle on the process `who` names, taken only while that very process
// (its start time checked after the handle is had) is the one with its id
// and has not ended (a process ended and not reaped keeps both).
int hold(const Watcher& who) {
  if (who.pid <= 1) return -1;
  const int fd = open_pidfd(who.pid);
  if (fd < 0) return -1;
  pollfd ended = {fd, POLLIN, 0};
  if (started_of(who.pid) != who.started || ::poll(&ended, 1, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<Watcher> announced(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[64];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer) || buffer[n - 1] != '\n') return std::nullopt;
  return parse_watcher(std::string_view(buffer, static_cast<std::size_t>(n - 1)));
}

std::string link_of(const std::string& path) {
  char buffer[128];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool write_small(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string read_small(int fd) {
  std::string out;
  char buffer[512];
  if (::lseek(fd, 0, SEEK_SET) < 0) return out;
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// Runs tmux with `args`, its output given back; nothing where it fails.
std::optional<std::string> run_tmux(const Plan& plan, std::vector<std::string> args) {
  args.insert(args.begin(), {plan.tmux, "-S", plan.tmux_socket});
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 2);
    }
    ::dup2(out[1], 1);
    ::unsetenv("TMUX");
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A process seen in one look at /proc.
struct Seen {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
  std::uint64_t started = 0;
  int depth = 0;  // below the child: 0 for the child itself
};

class Guard {
 public:
  Guard(const Plan& plan, pid_t child, int child_fd, int watcher_fd, int notify_fd)
      : plan_(plan), child_(child), child_fd_(child_fd), watcher_fd_(watcher_fd), notify_fd_(notify_fd) {
    for (const std::string& cgroup : plan_.cgroups)
      if (::access((cgroup + "/cgroup.freeze").c_str(), W_OK) == 0) freezers_.push_back(cgroup);
    const std::size_t slash = plan_.announcement.rfind('/');
    announcement_name_ = slash == std::string::npos ? plan_.announcement : plan_.announcement.substr(slash + 1);
  }

  [[noreturn]] void run() {
    for (;;) {
      pollfd fds[3] = {{child_fd_, POLLIN, 0}, {notify_fd_, POLLIN, 0}, {watcher_fd_, POLLIN, 0}};
      const nfds_t count = watcher_fd_ >= 0 ? 3 : 2;
      if (::poll(fds, count, -1) < 0) {
        if (errno == EINTR) continue;
        end_with_child();
      }
      if (fds[0].revents) end_with_child();
      if (fds[1].revents && announcement_changed() && frozen_) take_over_from_announcement();
      if (count == 3 && fds[2].revents) {
        ::close(watcher_fd_);
        watcher_fd_ = -1;
        // A daemon that took over already (the one that stopped this one)
        // is followed at once; else the sandbox waits for one.
        if (!take_over_from_announcement()) freeze();
      }
    }
  }

 private:
  // Whether an event of the folder concerns the announcement's file.
  bool announcement_changed() {
    alignas(inotify_event) char buffer[4096];
    bool ours = false;
    for (;;) {
      const ssize_t n = ::read(notify_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && announcement_name_ == event->name)) ours = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return ours;
  }

  // Follows the process the announcement names, where it lives; thaws the
  // sandbox when it was frozen.
  bool take_over_from_announcement() {
    const auto named = announced(plan_.announcement);
    if (!named) return false;
    const int fd = hold(*named);
    if (fd < 0) return false;
    if (watcher_fd_ >= 0) ::close(watcher_fd_);
    watcher_fd_ = fd;
    if (frozen_) thaw();
    return true;
  }

  [[noreturn]] void end_with_child() {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {}
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 125);
  }

  bool child_ended() const {
    pollfd fd = {child_fd_, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
  }

  void freeze() {
    frozen_ = true;
    if (!freezers_.empty())
      freeze_cgroups();
    else
      stop_every_process();
    tell_waiting();
  }

  void thaw() {
    frozen_ = false;
    if (!freezers_.empty()) {
      for (const std::string& cgroup : freezers_) (void)write_small(cgroup + "/cgroup.freeze", "0\n");
    } else {
      // Children first: a parent that goes on finds its child going on too,
      // never stopped, and reports nothing of the pause.
      std::vector<const Stopped*> order;
      for (const auto& [key, stopped] : stopped_) order.push_back(&stopped);
      std::stable_sort(order.begin(), order.end(),
                       [](const Stopped* a, const Stopped* b) { return a->depth > b->depth; });
      for (const Stopped* stopped : order) (void)signal_pidfd(stopped->fd, SIGCONT);
      for (const auto& [key, stopped] : stopped_) ::close(stopped.fd);
      stopped_.clear();
      stopped_before_.clear();
    }
    restore_status_line();
  }

  // The freezer of each of the session's cgroups, until each says it holds
  // every task frozen (cgroup.events, which the kernel marks as changed).
  void freeze_cgroups() {
    for (const std::string& cgroup : freezers_) (void)write_small(cgroup + "/cgroup.freeze", "1\n");
    for (const std::string& cgroup : freezers_) {
      const int events = ::open((cgroup + "/cgroup.events").c_str(), O_RDONLY | O_CLOEXEC);
      if (events < 0) continue;
      while (read_small(events).find("frozen 1") == std::string::npos && !child_ended()) {
        pollfd fds[2] = {{events, POLLPRI, 0}, {child_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      }
      ::close(events);
    }
  }

  // The child and every process below it, and every process of the
  // sandbox's PID namespace (which no process inside can leave), each with
  // its depth below the child; parents first.
  std::vector<Seen> members() const {
    std::vector<Seen> all;
    for (const std::int64_t pid : platform::proc_pids())
      if (const auto stat = platform::read_proc_stat(pid))
        all.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(stat->parent), stat->state, stat->started, -1});
    std::multimap<pid_t, std::size_t> children;
    for (std::size_t i = 0; i < all.size(); ++i) children.emplace(all[i].parent, i);
    std::vector<Seen> out;
    std::vector<std::pair<pid_t, int>> next = {{child_, 0}};
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].pid == child_) {
        all[i].depth = 0;
        out.push_back(all[i]);
      }
    for (std::size_t at = 0; at < next.size(); ++at) {
      const auto [parent, depth] = next[at];
      for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
        Seen& s = all[it->second];
        if (s.depth >= 0) continue;
        s.depth = depth + 1;
        out.push_back(s);
        next.emplace_back(s.pid, s.depth);
      }
    }
    const std::string own = link_of("/proc/" + std::to_string(child_) + "/ns/pid");
    std::set<std::string> inner;
    for (const Seen& s : out)
      if (std::string ns = link_of("/proc/" + std::to_string(s.pid) + "/ns/pid"); !ns.empty() && ns != own)
        inner.insert(std::move(ns));
    const int deepest = out.empty() ? 0 : std::max_element(out.begin(), out.end(), [](const Seen& a, const Seen& b) {
                                            return a.depth < b.depth;
                                          })->depth;
    for (Seen& s : all)
      if (s.depth < 0 && !inner.empty() && inner.contains(link_of("/proc/" + std::to_string(s.pid) + "/ns/pid"))) {
        s.depth = deepest + 1;
        out.push_back(s);
      }
    std::stable_sort(out.begin(), out.end(), [](const Seen& a, const Seen& b) { return a.depth < b.depth; });
    return out;
  }

  // SIGSTOP to every process, pass after pass, until two passes in a row
  // find every one stopped and none new: one stopped while the first looked
  // may have let another go (a SIGCONT of its own) before its stop took,
  // which the second finds. Each pass sends its stops in a burst, through
  // handles taken once, so that processes letting each other go find
  // themselves all stopped before any can again. One held in the kernel
  // ('D') with a stop pending runs no code of its own again before it
  // stops, and is stopped again each pass whatever let it go.
  void stop_every_process() {
    bool first = true;
    int quiet = 0;
    for (int pass = 0;; ++pass) {
      bool held = true;
      for (const Seen& s : members()) {
        const std::pair<pid_t, std::uint64_t> key{s.pid, s.started};
        const bool stopped = s.state == 'T' || s.state == 't';
        // An ended process (its parent, stopped, has not reaped it) runs
        // nothing more.
        if (s.state == 'Z' || s.state == 'X' || stopped_before_.contains(key)) continue;
        const bool known = stopped_.contains(key);
        if (first && stopped && !known) {
          stopped_before_.insert(key);  // the person's own job control: left as it is
          continue;
        }
        if (!known) {
          // One that ended since it was seen takes no handle, and needs none.
          if (const int fd = hold(Watcher{s.pid, s.started}); fd >= 0) stopped_.emplace(key, Stopped{fd, s.depth});
          held = false;
        } else if (!stopped && s.state != 'D') {
          held = false;
        }
      }
      for (int burst = 0; burst < kStopBurst; ++burst)
        for (auto it = stopped_.begin(); it != stopped_.end();) {
          if (signal_pidfd(it->second.fd, SIGSTOP) || errno != ESRCH) {
            ++it;
            continue;
          }
          ::close(it->second.fd);  // it has ended
          it = stopped_.erase(it);
        }
      first = false;
      quiet = held ? quiet + 1 : 0;
      if (quiet == 2 || child_ended()) return;
      if (pass >= kMostPasses) {
        // Its processes keep letting each other go: a sandbox that cannot be
        // held still is ended, every process of it with bubblewrap.
        fprintf(stderr, "quillmoor_round_limits: the session could not be paused while no daemon watches it: ended\n");
        (void)signal_pidfd(child_fd_, SIGKILL);
        for (const auto& [key, stopped] : stopped_) (void)signal_pidfd(stopped.fd, SIGKILL);
        return;
      }
      if (pass < kYieldingPasses) {
        ::sched_yield();
      } else {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
      }
    }
  }

  bool can_tell() const {
    return !plan_.waiting_words.empty() && !plan_.tmux.empty() && !plan_.tmux_socket.empty() &&
           !plan_.tmux_pane.empty();
  }

  // The status line says the session waits, what it showed kept for the thaw.
  void tell_waiting() {
    if (!can_tell() || told_) return;
    for (const char* option : {"status-right", "status-right-length"})
      shown_before_[option] = run_tmux(plan_, {"show-options", "-q", "-v", "-t", plan_.tmux_pane, option});
    told_ = run_tmux(plan_, {"set-option", "-t", plan_.tmux_pane, "status-right-length", std::string(kStatusColumns),
                             ";", "set-option", "-t", plan_.tmux_pane, "status-right", plan_.waiting_words})
                .has_value();
  }

  void restore_status_line() {
    if (!told_) return;
    told_ = false;
    for (const auto& [option, value] : shown_before_) {
      if (value && !value->empty())
        (void)run_tmux(plan_, {"set-option", "-t", plan_.tmux_pane, option, *value});
      else
        (void)run_tmux(plan_, {"set-option", "-u", "-t", plan_.tmux_pane, option});
    }
    shown_before_.clear();
  }

  const Plan& plan_;
  pid_t child_;
  int child_fd_;
  int watcher_fd_;
  int notify_fd_;
  std::string announcement_name_;
  std::vector<std::string> freezers_;
  bool frozen_ = false;
  // The processes this guard stopped, each with a handle on it and its
  // depth below the child.
  struct Stopped {
    int fd;
    int depth;
  };
  std::map<std::pair<pid_t, std::uint64_t>, Stopped> stopped_;
  std::set<std::pair<pid_t, std::uint64_t>> stopped_before_;
  bool told_ = false;
  std::map<std::string, std::optional<std::string>> shown_before_;
};

}  // namespace

std::optional<Watcher> parse_watcher(std::string_view text) {
  const std::size_t gap = text.find_first_of(": ");
  if (gap == std::string_view::npos) return std::nullopt;
  Watcher w;
  long long pid = 0;
  const auto [pid_end, pid_err] = std::from_chars(text.data(), text.data() + gap, pid);
  const auto [ticks_end, ticks_err] = std::from_chars(text.data() + gap + 1, text.data() + text.size(), w.started);
  if (pid_err != std::errc() || pid_end != text.data() + gap || ticks_err != std::errc() ||
      ticks_end != text.data() + text.size() || pid <= 1 || pid > INT_MAX || w.started == 0)
    return std::nullopt;
  w.pid = static_cast<pid_t>(pid);
  return w;
}

bool become_guarded(const Plan& plan) {
  // What the guard waits on is had before the session starts: the process
  // relied on (or the one announced since, where that one ended before this
  // start), and the announcements' folder.
  int watcher = hold(plan.watcher);
  if (watcher < 0)
    if (const auto named = announced(plan.announcement)) watcher = hold(*named);
  if (watcher < 0) {
    errno = ESRCH;
    return false;
  }
  const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const std::size_t slash = plan.announcement.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : plan.announcement.substr(0, slash);
  if (notify < 0 || ::inotify_add_watch(notify, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
    const int err = errno;
    ::close(watcher);
    if (notify >= 0) ::close(notify);
    errno = err;
    return false;
  }
  const pid_t guard = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The session dies with its guard, even before bubblewrap holds it so.
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != guard) ::_exit(125);
    ::close(watcher);
    ::close(notify);
    return true;
  }
  // A handle on each process it stops: as many as the session may have.
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
  }
  const int child_fd = open_pidfd(child);
  if (child_fd < 0) {
    // Unguarded, the session does not start.
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    ::_exit(125);
  }
  Guard(plan, child, child_fd, watcher, notify).run();
}

}  // namespace qm::agents::freeze_guard
