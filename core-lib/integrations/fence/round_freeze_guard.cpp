#include "core-lib/integrations/fence/round_freeze_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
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
// Held by signals alone, how often the frozen sandbox is looked at for a
// process let go by a SIGCONT its first process did not see.
constexpr int kFrozenLookMs = 25;
// A sandbox whose processes are found let go again and again for this long
// cannot be held still: it is ended.
constexpr auto kMostLettingGo = std::chrono::seconds(2);
// The name of a cgroup this guard makes for its sandbox, with its own id.
constexpr std::string_view kOwnCgroupPrefix = "tallyfern-sandbox-";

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

// The whole of a small file (at most `most` bytes), never through a link;
// none where it cannot be read or is larger.
std::optional<std::string> read_file(const std::string& path, std::size_t most) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || out.size() + static_cast<std::size_t>(n) > most) {
      ::close(fd);
      return std::nullopt;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<Watcher> announced(const std::string& file) {
  const auto text = read_file(file, 63);
  if (!text || text->empty() || text->back() != '\n') return std::nullopt;
  return parse_watcher(std::string_view(*text).substr(0, text->size() - 1));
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

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The parts of `text` between each `separator` (the empty ones too).
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(separator), text.size());
    out.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

void pause_millisecond() {
  const timespec millisecond{0, 1000000};
  ::nanosleep(&millisecond, nullptr);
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
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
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

// ---- cgroups -----------------------------------------------------------

// A cgroup whose freezer holds the sandbox: cgroup v2's cgroup.freeze or
// the v1 freezer's freezer.state. `made` where this guard made it (and so
// takes it away at the end).
struct Freezer {
  std::string folder;
  bool v2 = true;
  bool made = false;
};

// A mount of a cgroup hierarchy: where it is, which part of the hierarchy
// it shows, and its super options (the v1 controllers).
struct CgroupMount {
  std::string point;
  std::string root;
  bool v2 = false;
  std::string options;
};

std::vector<CgroupMount> cgroup_mounts() {
  std::vector<CgroupMount> out;
  const auto info = read_file("/proc/self/mountinfo", 1 << 20);
  if (!info) return out;
  for (const std::string_view line : split(*info, '\n')) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const std::vector<std::string_view> before = split(line.substr(0, dash), ' ');
    const std::vector<std::string_view> after = split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    // Mount points with spaces or escapes are none of the kernel's own.
    if (before[4].find('\\') != std::string_view::npos || before[3].find('\\') != std::string_view::npos) continue;
    if (after[0] == "cgroup2")
      out.push_back({std::string(before[4]), std::string(before[3]), true, std::string(after[2])});
    else if (after[0] == "cgroup")
      out.push_back({std::string(before[4]), std::string(before[3]), false, std::string(after[2])});
  }
  return out;
}

bool lists_option(std::string_view options, std::string_view option) {
  const std::vector<std::string_view> listed = split(options, ',');
  return std::find(listed.begin(), listed.end(), option) != listed.end();
}

bool under(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            (folder.back() == '/' || path[folder.size()] == '/'));
}

// This process's own cgroup folder in a hierarchy: the line of
// /proc/self/cgroup for it ("0::" for v2, else the one listing the
// controller), seen through the mount.
std::optional<std::string> own_cgroup_folder(const CgroupMount& mount, std::string_view controller) {
  const auto lines = read_file("/proc/self/cgroup", 1 << 16);
  if (!lines) return std::nullopt;
  for (const std::string_view line : split(*lines, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string path(line.substr(second + 1));
    const bool ours =
        mount.v2 ? line.substr(0, first) == "0" && controllers.empty() : lists_option(controllers, controller);
    if (!ours || path.empty() || path[0] != '/') continue;
    if (!under(path, mount.root)) return std::nullopt;
    const std::string below = mount.root == "/" ? path : path.substr(mount.root.size());
    return below == "/" ? mount.point : mount.point + below;
  }
  return std::nullopt;
}

bool process_lives(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The cgroups this guard made for sandboxes whose guards are gone, where
// nothing is left in them: taken away.
void remove_left_cgroups(const std::string& parent) {
  DIR* dir = ::opendir(parent.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> gone;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kOwnCgroupPrefix)) continue;
    long long pid = 0;
    const std::string_view digits = name.substr(kOwnCgroupPrefix.size());
    const auto [at, err] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (err != std::errc() || at != digits.data() + digits.size() || pid <= 1 || pid > INT_MAX) continue;
    if (!process_lives(static_cast<pid_t>(pid))) gone.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : gone) (void)::rmdir((parent + "/" + name).c_str());
}

// A cgroup of this guard's own below its own cgroup in the mount's
// hierarchy, where this user may make one and move the sandbox into it.
std::optional<Freezer> made_freezer(const CgroupMount& mount) {
  const auto own = own_cgroup_folder(mount, "freezer");
  if (!own) return std::nullopt;
  remove_left_cgroups(*own);
  const std::string folder = *own + "/" + std::string(kOwnCgroupPrefix) + std::to_string(::getpid());
  if (::mkdir(folder.c_str(), 0755) != 0) return std::nullopt;
  const char* state = mount.v2 ? "/cgroup.freeze" : "/freezer.state";
  if (::access((folder + state).c_str(), W_OK) != 0 || ::access((folder + "/cgroup.procs").c_str(), W_OK) != 0) {
    (void)::rmdir(folder.c_str());
    return std::nullopt;
  }
  return Freezer{folder, mount.v2, true};
}

// The freezers that will hold the sandbox: those of the session's own
// cgroup v2 where the daemon made one; else one made for it, in cgroup v2
// where none of the session's cgroups is (joining one would take the
// sandbox out of it), else in the v1 freezer's hierarchy.
std::vector<Freezer> choose_freezers(const std::vector<std::string>& given) {
  std::vector<Freezer> out;
  for (const std::string& cgroup : given)
    if (::access((cgroup + "/cgroup.freeze").c_str(), W_OK) == 0) out.push_back({cgroup, true, false});
  if (!out.empty()) return out;
  const std::vector<CgroupMount> mounts = cgroup_mounts();
  const auto in_given = [&](const CgroupMount& mount) {
    return std::any_of(given.begin(), given.end(), [&](const std::string& g) { return under(g, mount.point); });
  };
  for (const CgroupMount& mount : mounts)
    if (mount.v2 && !in_given(mount))
      if (auto made = made_freezer(mount)) return {*made};
  for (const CgroupMount& mount : mounts)
    if (!mount.v2 && lists_option(mount.options, "freezer") && !in_given(mount))
      if (auto made = made_freezer(mount)) return {*made};
  return out;
}

bool join_cgroup(const Freezer& freezer, pid_t pid) {
  return write_small(freezer.folder + "/cgroup.procs", std::to_string(pid) + "\n");
}

void kill_every_process_in(const Freezer& freezer) {
  const auto procs = read_file(freezer.folder + "/cgroup.procs", 1 << 20);
  for (const std::string_view line : split(procs ? std::string_view(*procs) : std::string_view(), '\n')) {
    long long pid = 0;
    const auto [at, err] = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (err == std::errc() && pid > 1 && pid <= INT_MAX) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
}

// Every process in the freezers' cgroups is killed, and each cgroup then
// thawed: under the v1 freezer a frozen process ends only once thawed, and
// with its kill already pending it runs nothing of its own again.
void kill_and_thaw(const std::vector<Freezer>& freezers) {
  for (const Freezer& freezer : freezers) {
    if (!(freezer.made && freezer.v2 && write_small(freezer.folder + "/cgroup.kill", "1\n")))
      kill_every_process_in(freezer);
    (void)write_small(freezer.folder + (freezer.v2 ? "/cgroup.freeze" : "/freezer.state"),
                      freezer.v2 ? "0\n" : "THAWED\n");
  }
}

// A cgroup this guard made is taken away once it is empty (for a few
// moments: the kernel takes a killed process out as it ends), what is still
// in it killed again meanwhile.
void remove_made_freezer(const Freezer& freezer) {
  if (!freezer.made) return;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (::rmdir(freezer.folder.c_str()) == 0 || errno != EBUSY) return;
    if (attempt % 50 == 0) kill_and_thaw({freezer});
    pause_millisecond();
  }
}

// ---- the guard ------------------------------------------------------------

// A process seen in one look at /proc.
struct Seen {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
  std::uint64_t started = 0;
  int depth = 0;  // below the child: 0 for the child itself
};

struct Handles {
  pid_t child = 0;
  int child_fd = -1;
  Watcher relied;
  int relied_fd = -1;
  int notify_fd = -1;
  int signal_fd = -1;
  std::vector<Freezer> freezers;
};

class Guard {
 public:
  Guard(const Plan& plan, Handles handles) : plan_(plan), h_(std::move(handles)) {
    announcement_name_ = name_of(plan_.announcement);
    announcement_folder_ = folder_of(plan_.announcement);
    if (const char* marks = ::getenv(kMarksVariable); marks && *marks == '/') marks_ = marks;
    add_watches();
  }

  [[noreturn]] void run() {
    if (can_tell()) name_window();
    for (;;) {
      pollfd fds[4] = {
          {h_.child_fd, POLLIN, 0}, {h_.notify_fd, POLLIN, 0}, {h_.signal_fd, POLLIN, 0}, {h_.relied_fd, POLLIN, 0}};
      const nfds_t count = h_.relied_fd >= 0 ? 4 : 3;
      const bool looking = frozen_ && h_.freezers.empty();
      const int ready = ::poll(fds, count, looking ? kFrozenLookMs : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        end_with_child();
      }
      if (fds[0].revents) end_with_child();
      bool read_something = false;
      if (fds[1].revents) {
        const Changed changed = changes();
        if (changed.announcement) {
          (void)follow_announced();
          read_something = true;
        }
        if (changed.settings && told_) show_waiting_words();
      }
      if (count == 4 && fds[3].revents) {
        ::close(h_.relied_fd);
        h_.relied_fd = -1;
        // A daemon that took over already (the one that stopped this one)
        // is followed at once; else the sandbox waits for one.
        if (!follow_announced()) freeze();
        read_something = true;
      }
      if (fds[2].revents) drain_signals();
      if (looking && frozen_ && (fds[2].revents || ready == 0)) {
        if (any_let_go())
          hold_still_again();
        else
          letting_go_since_.reset();
      }
      if (read_something) leave_mark();
    }
  }

 private:
  struct Changed {
    bool announcement = false;
    bool settings = false;
  };

  void add_watches() {
    constexpr uint32_t kNamed = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
    folder_wd_ =
        ::inotify_add_watch(h_.notify_fd, announcement_folder_.c_str(), kNamed | IN_DELETE_SELF | IN_MOVE_SELF);
    if (parent_wd_ < 0)
      parent_wd_ = ::inotify_add_watch(h_.notify_fd, folder_of(announcement_folder_).c_str(), IN_CREATE | IN_MOVED_TO);
  }

  // What the folders' events concern: the announcement (or its folder, gone
  // or made again), the person's settings.
  Changed changes() {
    alignas(inotify_event) char buffer[4096];
    Changed out;
    const std::string settings_name = name_of(plan_.settings);
    const std::string folder_name = name_of(announcement_folder_);
    for (;;) {
      const ssize_t n = ::read(h_.notify_fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
        if (event->mask & IN_Q_OVERFLOW) {
          out.announcement = out.settings = true;
        } else if (event->wd == folder_wd_) {
          if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            folder_wd_ = -1;
            out.announcement = true;
          } else if (name == announcement_name_) {
            out.announcement = true;
          }
        } else if (event->wd == parent_wd_ && name == folder_name) {
          out.announcement = true;
        } else if (event->wd == settings_wd_ && name == settings_name) {
          out.settings = true;
        }
      }
    }
    if (out.announcement && folder_wd_ < 0) add_watches();
    return out;
  }

  // Follows the process the announcement names, where it lives and is not
  // the one followed already; thaws the sandbox where it was frozen.
  // Whether a live process is announced.
  bool follow_announced() {
    const auto named = announced(plan_.announcement);
    if (!named) return false;
    if (h_.relied_fd >= 0 && *named == h_.relied) return true;
    const int fd = hold(*named);
    if (fd < 0) return false;
    if (h_.relied_fd >= 0) ::close(h_.relied_fd);
    h_.relied_fd = fd;
    h_.relied = *named;
    if (frozen_) thaw();
    return true;
  }

  void leave_mark() {
    if (marks_.empty()) return;
    const int fd = ::open(marks_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string_view line = frozen_ ? "frozen\n" : "running\n";
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  }

  [[noreturn]] void end_with_child() {
    int status = 0;
    while (::waitpid(h_.child, &status, 0) < 0 && errno == EINTR) {}
    // What is left of the sandbox ends with it, frozen or not.
    kill_and_thaw(h_.freezers);
    for (const Freezer& freezer : h_.freezers) remove_made_freezer(freezer);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 125);
  }

  [[noreturn]] void end_with_session(int signal) {
    (void)signal_pidfd(h_.child_fd, SIGKILL);
    kill_and_thaw(h_.freezers);
    while (::waitpid(h_.child, nullptr, 0) < 0 && errno == EINTR) {}
    for (const Freezer& freezer : h_.freezers) remove_made_freezer(freezer);
    ::_exit(128 + signal);
  }

  bool child_ended() const {
    pollfd fd = {h_.child_fd, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
  }

  // SIGCHLD: the child stopped or was let go. What it says is taken (never
  // its end, which end_with_child waits for). The guard told to end (its
  // pane's end, SIGHUP) ends the session with it.
  void drain_signals() {
    signalfd_siginfo info{};
    while (::read(h_.signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      if (info.ssi_signo != SIGCHLD) end_with_session(static_cast<int>(info.ssi_signo));
    siginfo_t state{};
    while (::waitid(P_PID, static_cast<id_t>(h_.child), &state, WSTOPPED | WCONTINUED | WNOHANG) == 0 &&
           state.si_pid != 0)
      state = siginfo_t{};
  }

  void freeze() {
    frozen_ = true;
    if (!h_.freezers.empty())
      freeze_cgroups();
    else
      stop_every_process(true);
    tell_waiting();
  }

  void thaw() {
    frozen_ = false;
    letting_go_since_.reset();
    if (!h_.freezers.empty()) {
      for (const Freezer& f : h_.freezers)
        (void)write_small(f.folder + (f.v2 ? "/cgroup.freeze" : "/freezer.state"), f.v2 ? "0\n" : "THAWED\n");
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

  // The freezer of each cgroup, until each says it holds every task frozen
  // (v2's cgroup.events, which the kernel marks as changed; v1's
  // freezer.state, read again until it says FROZEN).
  void freeze_cgroups() {
    for (const Freezer& f : h_.freezers)
      (void)write_small(f.folder + (f.v2 ? "/cgroup.freeze" : "/freezer.state"), f.v2 ? "1\n" : "FROZEN\n");
    for (const Freezer& f : h_.freezers) {
      if (!f.v2) {
        const int state = ::open((f.folder + "/freezer.state").c_str(), O_RDONLY | O_CLOEXEC);
        if (state < 0) continue;
        for (int look = 0; read_small(state).find("FROZEN") != 0 && !child_ended(); ++look) {
          // A task that was forking as the freeze began is taken on again.
          if (look % 100 == 99) (void)write_small(f.folder + "/freezer.state", "FROZEN\n");
          pause_millisecond();
        }
        ::close(state);
        continue;
      }
      const int events = ::open((f.folder + "/cgroup.events").c_str(), O_RDONLY | O_CLOEXEC);
      if (events < 0) continue;
      while (read_small(events).find("frozen 1") == std::string::npos && !child_ended()) {
        pollfd fds[2] = {{events, POLLPRI, 0}, {h_.child_fd, POLLIN, 0}};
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
    std::vector<std::pair<pid_t, int>> next = {{h_.child, 0}};
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].pid == h_.child) {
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
    const std::string own = link_of("/proc/" + std::to_string(h_.child) + "/ns/pid");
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
  // stops, and is stopped again each pass whatever let it go. On the first
  // pause, one stopped already is the person's own (job control) and is
  // left as it is.
  void stop_every_process(bool first_pause) {
    bool first = first_pause;
    int quiet = 0;
    for (int pass = 0;; ++pass) {
      bool held = true;
      for (const Seen& s : members()) {
        const std::pair<pid_t, std::uint64_t> key{s.pid, s.started};
        const bool stopped = s.state == 'T' || s.state == 't';
        // An ended process (its parent, stopped, has not reaped it) runs
        // nothing more.
        if (s.state == 'Z' || s.state == 'X') continue;
        if (stopped_before_.contains(key)) {
          // Let go since, it is held like the rest, and goes on with them.
          if (stopped) continue;
          stopped_before_.erase(key);
        }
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
        end_sandbox();
        return;
      }
      if (pass < kYieldingPasses)
        ::sched_yield();
      else
        pause_millisecond();
    }
  }

  // Its processes keep letting each other go: a sandbox that cannot be held
  // still is ended, every process of it with bubblewrap.
  void end_sandbox() {
    fprintf(stderr, "quillmoor_round_limits: the session could not be paused while no daemon watches it: ended\n");
    (void)signal_pidfd(h_.child_fd, SIGKILL);
    for (const auto& [key, stopped] : stopped_) (void)signal_pidfd(stopped.fd, SIGKILL);
  }

  // Whether a process this guard stopped runs again (let go by a SIGCONT),
  // or one it holds has a child it does not know (made while it ran).
  bool any_let_go() const {
    const auto known = [&](pid_t pid) {
      const auto at = stopped_.lower_bound({pid, 0});
      if (at != stopped_.end() && at->first.first == pid) return true;
      const auto before = stopped_before_.lower_bound({pid, 0});
      return before != stopped_before_.end() && before->first == pid;
    };
    const auto runs = [&](const std::pair<pid_t, std::uint64_t>& key) {
      const auto stat = platform::read_proc_stat(key.first);
      if (!stat || stat->started != key.second) return false;  // ended
      if (stat->state != 'T' && stat->state != 't' && stat->state != 'Z' && stat->state != 'X' && stat->state != 'D')
        return true;
      const std::string tasks = "/proc/" + std::to_string(key.first) + "/task";
      for (const std::string& task : platform::proc_folder_names(tasks))
        if (const auto children = read_file(tasks + "/" + task + "/children", 1 << 16))
          for (const std::string_view word : split(*children, ' ')) {
            long long child = 0;
            const auto [end, err] = std::from_chars(word.data(), word.data() + word.size(), child);
            if (err == std::errc() && child > 1 && child <= INT_MAX && !known(static_cast<pid_t>(child))) return true;
          }
      return false;
    };
    for (const auto& [key, stopped] : stopped_)
      if (runs(key)) return true;
    return std::any_of(stopped_before_.begin(), stopped_before_.end(), runs);
  }

  // Stopped again, all of it; ended where this goes on for too long.
  void hold_still_again() {
    const auto now = std::chrono::steady_clock::now();
    if (!letting_go_since_) letting_go_since_ = now;
    if (now - *letting_go_since_ > kMostLettingGo) {
      end_sandbox();
      return;
    }
    stop_every_process(false);
  }

  bool can_tell() const {
    return !plan_.waiting_words.empty() && !plan_.tmux.empty() && !plan_.tmux_socket.empty() &&
           !plan_.tmux_pane.empty();
  }

  // The window the session's pane is in bears the session's name rather
  // than this program's.
  void name_window() { (void)run_tmux(plan_, {"rename-window", "-t", plan_.tmux_pane, "#{session_name}"}); }

  // The words for a paused session in the language the person's settings
  // name now.
  std::string waiting_words() const {
    const auto words = read_file(plan_.waiting_words, 1 << 16);
    if (!words) return {};
    const auto settings = plan_.settings.empty() ? std::nullopt : read_file(plan_.settings, 8 << 20);
    return words_for(*words, settings ? locale_setting_of(*settings) : std::string());
  }

  // The status line says the session waits, what it showed kept for the thaw.
  void tell_waiting() {
    if (!can_tell() || told_) return;
    for (const char* option : {"status-right", "status-right-length"})
      shown_before_[option] = run_tmux(plan_, {"show-options", "-q", "-v", "-t", plan_.tmux_pane, option});
    told_ = show_waiting_words();
    // Told, the words follow the language the person chooses meanwhile.
    if (told_ && !plan_.settings.empty())
      settings_wd_ = ::inotify_add_watch(h_.notify_fd, folder_of(plan_.settings).c_str(),
                                         IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
  }

  bool show_waiting_words() {
    const std::string words = waiting_words();
    if (words.empty()) return false;
    return run_tmux(plan_, {"set-option", "-t", plan_.tmux_pane, "status-right-length", std::string(kStatusColumns),
                            ";", "set-option", "-t", plan_.tmux_pane, "status-right", words})
        .has_value();
  }

  void restore_status_line() {
    if (!told_) return;
    told_ = false;
    if (settings_wd_ >= 0) {
      (void)::inotify_rm_watch(h_.notify_fd, settings_wd_);
      settings_wd_ = -1;
    }
    for (const auto& [option, value] : shown_before_) {
      if (value && !value->empty())
        (void)run_tmux(plan_, {"set-option", "-t", plan_.tmux_pane, option, *value});
      else
        (void)run_tmux(plan_, {"set-option", "-u", "-t", plan_.tmux_pane, option});
    }
    shown_before_.clear();
  }

  const Plan& plan_;
  Handles h_;
  std::string announcement_name_;
  std::string announcement_folder_;
  std::string marks_;
  int folder_wd_ = -1;
  int parent_wd_ = -1;
  int settings_wd_ = -1;
  bool frozen_ = false;
  std::optional<std::chrono::steady_clock::time_point> letting_go_since_;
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

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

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

std::string words_for(std::string_view text, std::string_view setting) {
  // The letters that start the setting are its language, those after a
  // '-' or '_' its region: "de_DE.UTF-8" and "de-de" are "de-DE"'s.
  const std::string given = lowered(setting);
  const auto letters_from = [&](std::size_t at) {
    std::size_t end = at;
    while (end < given.size() && given[end] >= 'a' && given[end] <= 'z') ++end;
    return given.substr(at, end - at);
  };
  const std::string language = letters_from(0);
  const bool regional =
      language.size() < given.size() && (given[language.size()] == '-' || given[language.size()] == '_');
  const std::string region = regional ? letters_from(language.size() + 1) : std::string();
  const std::string tag = region.empty() ? std::string() : language + "-" + region;
  std::map<std::string, std::string, std::less<>> by_tag;
  for (const std::string_view line : split(text, '\n')) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size()) continue;
    by_tag.emplace(lowered(line.substr(0, tab)), std::string(line.substr(tab + 1)));
  }
  for (const std::string& key : {tag, language, std::string("default"), std::string("en")})
    if (auto it = by_tag.find(key); !key.empty() && it != by_tag.end()) return it->second;
  return {};
}

std::string locale_setting_of(std::string_view text) {
  // A string at `at` (its opening quote), its escapes undone but for
  // \u, which no tag holds; `at` moves past its closing quote.
  const auto string_at = [&](std::size_t& at) -> std::optional<std::string> {
    std::string out;
    for (++at; at < text.size();) {
      const char c = text[at++];
      if (c == '"') return out;
      if (c == '\\') {
        if (at >= text.size()) return std::nullopt;
        out.push_back(text[at++]);
      } else {
        out.push_back(c);
      }
    }
    return std::nullopt;
  };
  const auto skip_space = [&](std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
  };
  int depth = 0;
  bool key_next = false;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '"') {
      const bool key = depth == 1 && key_next;
      auto read = string_at(at);
      if (!read) return {};
      key_next = false;
      if (!key || *read != "locale") continue;
      std::size_t value = skip_space(at);
      if (value >= text.size() || text[value] != ':') continue;
      value = skip_space(value + 1);
      if (value >= text.size() || text[value] != '"') return {};
      auto setting = string_at(value);
      return setting ? *setting : std::string();
    }
    if (c == '{' || c == '[') {
      ++depth;
      key_next = c == '{' && depth == 1;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',') {
      key_next = depth == 1;
    }
    ++at;
  }
  return {};
}

bool become_guarded(const Plan& plan) {
  // What the guard waits on is had before the session starts: the process
  // relied on (or the one announced since, where that one ended before this
  // start), and the announcements' folder.
  Handles h;
  h.relied = plan.watcher;
  h.relied_fd = hold(plan.watcher);
  if (h.relied_fd < 0)
    if (const auto named = announced(plan.announcement)) {
      h.relied = *named;
      h.relied_fd = hold(*named);
    }
  if (h.relied_fd < 0) {
    errno = ESRCH;
    return false;
  }
  h.notify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (h.notify_fd < 0 || ::inotify_add_watch(h.notify_fd, folder_of(plan.announcement).c_str(), IN_ONLYDIR) < 0) {
    const int err = errno;
    ::close(h.relied_fd);
    if (h.notify_fd >= 0) ::close(h.notify_fd);
    errno = err;
    return false;
  }
  h.freezers = choose_freezers(plan.cgroups);
  // The child waits until it is in the cgroups whose freezer holds it.
  int joined[2];
  if (::pipe2(joined, O_CLOEXEC) != 0) return false;
  const pid_t guard = ::getpid();
  h.child = ::fork();
  if (h.child < 0) return false;
  if (h.child == 0) {
    // The session dies with its guard, even before bubblewrap holds it so.
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != guard) ::_exit(125);
    ::close(h.relied_fd);
    ::close(h.notify_fd);
    ::close(joined[1]);
    char go = 0;
    ssize_t n;
    while ((n = ::read(joined[0], &go, 1)) < 0 && errno == EINTR) {}
    if (n != 1) ::_exit(125);
    ::close(joined[0]);
    ::unsetenv(kMarksVariable);
    return true;
  }
  ::close(joined[0]);
  for (auto it = h.freezers.begin(); it != h.freezers.end();) {
    // The daemon's own cgroups the child joins itself later; one made here
    // it joins now, or it holds nothing.
    if (join_cgroup(*it, h.child) || !it->made) {
      ++it;
      continue;
    }
    (void)::rmdir(it->folder.c_str());
    it = h.freezers.erase(it);
  }
  // A handle on each process it stops: as many as the session may have.
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
  }
  h.child_fd = open_pidfd(h.child);
  sigset_t signals;
  ::sigemptyset(&signals);
  for (const int signal : {SIGCHLD, SIGHUP, SIGTERM, SIGINT, SIGQUIT}) ::sigaddset(&signals, signal);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);
  h.signal_fd = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (h.child_fd < 0 || h.signal_fd < 0) {
    // Unguarded, the session does not start.
    ::kill(h.child, SIGKILL);
    while (::waitpid(h.child, nullptr, 0) < 0 && errno == EINTR) {}
    for (const Freezer& freezer : h.freezers) remove_made_freezer(freezer);
    ::_exit(125);
  }
  const char go = 1;
  (void)!::write(joined[1], &go, 1);
  ::close(joined[1]);
  Guard(plan, std::move(h)).run();
}

}  // namespace qm::agents::freeze_guard
