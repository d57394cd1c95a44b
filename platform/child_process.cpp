#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/program_guard.h"

extern char** environ;

namespace qm::platform {
namespace {

using Clock = std::chrono::steady_clock;

// PR_SET_PDEATHSIG fires when the *thread* that forked the child ends, not
// the process. Forking from one thread that lives as long as the process makes
// the signal mean "the parent process died".
class SpawnThread {
 public:
  static SpawnThread& get() {
    // Never destroyed: the thread may still be waiting when statics go.
    static SpawnThread* instance = new SpawnThread();
    return *instance;
  }

  void run(const std::function<void()>& job) {
    if (std::this_thread::get_id() == thread_id_) {
      job();
      return;
    }
    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;
    {
      std::lock_guard guard(mutex_);
      jobs_.push_back([&] {
        job();
        std::lock_guard g(done_mutex);
        done = true;
        done_cv.notify_one();
      });
    }
    cv_.notify_one();
    std::unique_lock lock(done_mutex);
    done_cv.wait(lock, [&] { return done; });
  }

 private:
  SpawnThread() {
    std::thread t([this] { loop(); });
    thread_id_ = t.get_id();
    t.detach();
  }

  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::thread::id thread_id_;
};

bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

ExitStatus decode(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw))
    s.code = WEXITSTATUS(raw);
  else if (WIFSIGNALED(raw))
    s.signal = WTERMSIG(raw);
  return s;
}

// Everything the forked child needs, prepared before the fork: the child may
// only make async-signal-safe calls.
struct Prepared {
  std::string program;
  std::vector<std::string> argv_store;
  std::vector<std::string> env_store;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string cwd;
  bool has_cwd = false;
  // The namespaces the child is made in (clone flags), and for a user
  // namespace of its own the maps it writes for itself: our own user and
  // group as they are.
  int namespaces = 0;
  std::string uid_map;
  std::string gid_map;
};

Prepared prepare(const SpawnOptions& o, const std::filesystem::path& program) {
  Prepared p;
  p.program = program.string();
  p.argv_store.push_back(o.program.string());
  for (const std::string& a : o.args) p.argv_store.push_back(a);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& [k, v] : o.env) overridden = overridden || k == name;
    if (!overridden) p.env_store.emplace_back(entry);
  }
  for (const auto& [k, v] : o.env)
    if (v) p.env_store.push_back(k + "=" + *v);
  for (std::string& s : p.argv_store) p.argv.push_back(s.data());
  p.argv.push_back(nullptr);
  for (std::string& s : p.env_store) p.envp.push_back(s.data());
  p.envp.push_back(nullptr);
  if (o.working_folder) {
    p.cwd = o.working_folder->string();
    p.has_cwd = true;
  }
  if (o.own_process_namespace) {
    // Root may make a process namespace where it is; anyone else makes it
    // inside a user namespace of its own.
    p.namespaces = CLONE_NEWPID;
    if (::geteuid() != 0) {
      p.namespaces |= CLONE_NEWUSER;
      p.uid_map = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1\n";
      p.gid_map = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1\n";
    }
  }
  return p;
}

[[noreturn]] void child_fail(int report_fd, int err) {
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// The parent's process id as this process's /proc shows it: in a process
// namespace of its own a child's getppid says 0 while /proc, mounted for
// the parent's namespace, still names the parent. -1 when it cannot be read.
// Async-signal-safe.
pid_t parent_seen_in_proc() {
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  // "pid (name) state ppid ...": the name may hold anything, so the fields
  // are counted from its last ')'.
  ssize_t at = n - 1;
  while (at >= 0 && text[at] != ')') --at;
  if (at < 0 || at + 4 >= n) return -1;
  at += 4;  // past ") S "
  pid_t ppid = 0;
  bool digits = false;
  for (; at < n && text[at] >= '0' && text[at] <= '9'; ++at, digits = true) ppid = ppid * 10 + (text[at] - '0');
  return digits ? ppid : -1;
}

// Writes all of `text` to the file at `path`; an errno on failure, else 0.
// Async-signal-safe.
int write_whole_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t w = ::write(fd, text.data(), text.size());
  const int err = w == static_cast<ssize_t>(text.size()) ? 0 : (w < 0 ? errno : EIO);
  ::close(fd);
  return err;
}

// A write to a pipe whose reader has gone fails with EPIPE instead of ending
// this process with SIGPIPE.
ssize_t write_without_sigpipe(int fd, std::string_view data) {
  sigset_t pipe_signal, old;
  ::sigemptyset(&pipe_signal);
  ::sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  ssize_t w = ::write(fd, data.data(), data.size());
  if (w < 0 && errno == EPIPE) {
    int saved = errno;
    timespec zero{};
    ::sigtimedwait(&pipe_signal, nullptr, &zero);  // consume the signal the write raised
    errno = saved;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return w;
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<std::filesystem::path> find_on_search_path(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      // A program a round could have put there is passed over (and reported).
      if (is_executable_file(candidate) && !program_start_refusal(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<std::filesystem::path> find_program_beside_exe(std::string_view name) {
  auto exe = current_executable();
  if (!exe || !exe->has_parent_path() || name.empty()) return std::nullopt;
  std::filesystem::path candidate = exe->parent_path() / name;
  if (is_executable_file(candidate) && !program_start_refusal(candidate)) return candidate;
  return std::nullopt;
}

// What the child routine reads; it lives in the parent's memory, which the
// child shares until it runs the program.
struct ChildStart {
  const SpawnOptions* options;
  const Prepared* prep;
  int* pin;
  int* pout;
  int* perr;
  int report;
  pid_t parent;
};

// The child, from its start to the program: async-signal-safe calls only,
// and nothing written to memory the parent reads but through errno.
[[noreturn]] void child_main(const ChildStart& start) {
  const SpawnOptions& options = *start.options;
  const Prepared& prep = *start.prep;
  if (options.outlives_parent) {
    ::setsid();
  } else {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent died before the line above.
    const pid_t parent = prep.namespaces & CLONE_NEWPID ? parent_seen_in_proc() : ::getppid();
    if (parent != start.parent) ::_exit(127);
  }
  if (prep.namespaces & CLONE_NEWUSER) {
    // Without a right over our user and group outside, the maps may only
    // name them, and the groups must be fixed first.
    int err = write_whole_file("/proc/self/setgroups", "deny");
    if (err == 0) err = write_whole_file("/proc/self/uid_map", prep.uid_map);
    if (err == 0) err = write_whole_file("/proc/self/gid_map", prep.gid_map);
    if (err != 0) child_fail(start.report, err);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  const auto attach = [&](Stdio how, const int* p, int child_end, int target, int flags, int given = -1) {
    if (how == Stdio::descriptor) {
      if (given < 0 || ::dup2(given, target) < 0) child_fail(start.report, given < 0 ? EBADF : errno);
    } else if (how == Stdio::pipe) {
      if (::dup2(p[child_end], target) < 0) child_fail(start.report, errno);
    } else if (how == Stdio::null) {
      int fd = ::open("/dev/null", flags);
      if (fd < 0 || ::dup2(fd, target) < 0) child_fail(start.report, errno);
      ::close(fd);
    }
  };
  attach(options.in, start.pin, 0, STDIN_FILENO, O_RDONLY);
  attach(options.out, start.pout, 1, STDOUT_FILENO, O_WRONLY, options.out_descriptor);
  attach(options.err, start.perr, 1, STDERR_FILENO, O_WRONLY, options.err_descriptor);
  if (prep.has_cwd && ::chdir(prep.cwd.c_str()) != 0) child_fail(start.report, errno);
  // Descriptors that other libraries opened without close-on-exec; the
  // report pipe is kept (it closes on exec).
  for (int fd = 3; fd < start.report; ++fd) ::close(fd);
  ::syscall(SYS_close_range, start.report + 1, ~0U, 0);
  ::execve(prep.program.c_str(), prep.argv.data(), prep.envp.data());
  child_fail(start.report, errno);
}

// The children file of this process's only thread: whoever it has taken in
// is listed there too.
constexpr const char* kOwnChildren = "/proc/thread-self/children";

// SIGKILLs every child this process has now, as the kernel lists them.
// Async-signal-safe.
void kill_every_child() {
  const int fd = ::open(kOwnChildren, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[4096];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  pid_t pid = 0;
  for (ssize_t at = 0; at < n; ++at) {
    if (text[at] >= '0' && text[at] <= '9') {
      pid = pid * 10 + (text[at] - '0');
    } else {
      if (pid > 0) ::kill(pid, SIGKILL);
      pid = 0;
    }
  }
  if (pid > 0) ::kill(pid, SIGKILL);
}

// The process between us and a child that ends what it leaves: a subreaper,
// so that every process below it whose parent ends is handed to it and not
// to the system's first process. It ends the whole tree when the program
// ends, when we die (its parent-death signal) or when told to (SIGTERM),
// and then ends as the program did. Async-signal-safe calls only.
[[noreturn]] void reaper_main(const ChildStart& start) {
  sigset_t held;
  ::sigemptyset(&held);
  ::sigaddset(&held, SIGCHLD);
  ::sigaddset(&held, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
  // Our handlers are not its own, and an ignored SIGCHLD would take the
  // program's end away from it.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) child_fail(start.report, errno);
  // Where the kernel does not list a process's children, what was taken in
  // could not be found to be ended: refused.
  if (::access(kOwnChildren, R_OK) != 0) child_fail(start.report, ENOSYS);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != start.parent) ::_exit(127);  // we died before the line above
  ChildStart below = start;
  below.parent = ::getpid();
  const pid_t program = static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
  if (program < 0) child_fail(start.report, errno);
  if (program == 0) child_main(below);
  // Nothing of ours stays open here: the program holds its own ends of the
  // pipes, and its start's report reaches the parent from it alone.
  ::syscall(SYS_close_range, 0U, ~0U, 0);
  int raw = 0;
  bool ended = false;
  for (bool told = false; !ended && !told;) {
    siginfo_t info{};
    told = ::sigwaitinfo(&held, &info) == SIGTERM;
    for (int status = 0;;) {
      const pid_t r = ::waitpid(-1, &status, WNOHANG);
      if (r <= 0) break;
      if (r == program) ended = true, raw = status;
    }
  }
  // Each child killed hands its own children to this process: until none
  // is left.
  for (;;) {
    kill_every_child();
    int status = 0;
    const pid_t r = ::waitpid(-1, &status, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == program) ended = true, raw = status;
  }
  if (ended && WIFEXITED(raw)) ::_exit(WEXITSTATUS(raw));
  const int signal = ended && WIFSIGNALED(raw) ? WTERMSIG(raw) : SIGKILL;
  ::sigprocmask(SIG_UNBLOCK, &held, nullptr);
  ::kill(::getpid(), signal);
  ::_exit(128 + signal);
}

// fork, or where the child is made in namespaces of its own (which fork
// cannot make) the same copy by clone.
pid_t fork_into(int namespaces) {
  if (namespaces == 0) return ::fork();
  return static_cast<pid_t>(::syscall(SYS_clone, namespaces | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep shadow state of every stack; a child running on a
// stack of its own inside the parent's memory would leave theirs stale.
pid_t start_child(const ChildStart& start) {
  const pid_t pid = fork_into(start.prep->namespaces);
  if (pid == 0) start.options->ends_what_it_leaves ? reaper_main(start) : child_main(start);
  return pid;
}
#else
// The child shares the parent's memory and the parent's spawn thread waits
// until it runs the program (CLONE_VM | CLONE_VFORK), so starting one costs
// the same for a daemon of 20 MB and of 2 GB: nothing of the parent's memory
// is copied, not even its page tables. One stack serves every child: spawns
// take turns on the spawn thread, and a child is done with it when its
// clone call returns.
int child_entry(void* arg) { child_main(*static_cast<const ChildStart*>(arg)); }

pid_t start_child(const ChildStart& start) {
  if (start.options->ends_what_it_leaves) {
    // Its process goes on after the program starts: a copy of ours, not
    // one that shares our memory.
    const pid_t pid = fork_into(0);
    if (pid == 0) reaper_main(start);
    return pid;
  }
  constexpr std::size_t kChildStack = 64 * 1024;
  static void* const stack = [] {
    void* mapped = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
  }();
  const int namespaces = start.prep->namespaces;
  if (stack == nullptr) {
    const pid_t pid = fork_into(namespaces);
    if (pid == 0) child_main(start);
    return pid;
  }
  char* top = static_cast<char*>(stack) + kChildStack;  // stacks grow down, and the end is page aligned
  return ::clone(child_entry, top, CLONE_VM | CLONE_VFORK | SIGCHLD | namespaces, const_cast<ChildStart*>(&start));
}
#endif

Result<Child> Child::spawn(const SpawnOptions& options) {
  std::filesystem::path program = options.program;
  if (program.empty()) return fail(Error::from_errno(ENOENT));
  if (program.string().find('/') == std::string::npos) {
    auto found = find_on_search_path(program.string());
    if (!found) return fail(Error::from_errno(ENOENT));
    program = *found;
  }
  if (auto refused = program_start_refusal(program, options.args, options.working_folder)) return fail(*refused);
  Prepared prep = prepare(options, program);

  // Pipes: [0] read end, [1] write end; every end is close-on-exec, the
  // child's end is dup2'ed onto its standard stream (which clears the flag).
  int pin[2] = {-1, -1}, pout[2] = {-1, -1}, perr[2] = {-1, -1}, report[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {pin, pout, perr, report})
      for (int i = 0; i < 2; ++i)
        if (p[i] >= 0) ::close(p[i]);
  };
  auto make = [](int* p) { return ::pipe2(p, O_CLOEXEC) == 0; };
  if ((options.in == Stdio::pipe && !make(pin)) || (options.out == Stdio::pipe && !make(pout)) ||
      (options.err == Stdio::pipe && !make(perr)) || !make(report)) {
    int err = errno;
    close_all();
    return fail(Error::from_errno(err));
  }

  ChildStart start{.options = &options,
                   .prep = &prep,
                   .pin = pin,
                   .pout = pout,
                   .perr = perr,
                   .report = report[1],
                   .parent = ::getpid()};
  int pid = -1;
  int fork_errno = 0;
  SpawnThread::get().run([&] {
    pid = start_child(start);
    if (pid < 0) fork_errno = errno;
  });
  if (pid < 0) {
    close_all();
    return fail(Error::from_errno(fork_errno));
  }
  ::close(report[1]);
  report[1] = -1;
  int child_errno = 0;
  ssize_t n;
  do n = ::read(report[0], &child_errno, sizeof child_errno);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  report[0] = -1;

  Child c;
  c.pid_ = pid;
  c.ends_what_it_leaves_ = options.ends_what_it_leaves;
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    // exec failed: reap the child and report why.
    c.reap_blocking();
    c.pid_ = -1;
    close_all();
    return fail(Error::from_errno(child_errno));
  }
  // Without pidfds (old kernels) waits fall back to polling.
  if (auto handle = ProcessHandle::open(pid)) c.pidfd_.emplace(std::move(*handle));
  if (pin[0] >= 0) ::close(pin[0]);
  if (pout[1] >= 0) ::close(pout[1]);
  if (perr[1] >= 0) ::close(perr[1]);
  c.in_ = Fd(pin[1]);
  c.out_ = Fd(pout[0]);
  c.err_ = Fd(perr[0]);
  return c;
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      ends_what_it_leaves_(o.ends_what_it_leaves_),
      pidfd_(std::move(o.pidfd_)),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)),
      status_(o.status_) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    release();
    pid_ = std::exchange(o.pid_, -1);
    ends_what_it_leaves_ = o.ends_what_it_leaves_;
    pidfd_ = std::move(o.pidfd_);
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
    status_ = o.status_;
  }
  return *this;
}

Child::~Child() { release(); }

void Child::detach() {
  in_.reset();
  out_.reset();
  err_.reset();
  pidfd_.reset();
  pid_ = -1;
}

void Child::release() {
  if (pid_ > 0 && !status_) kill_and_wait();
  in_.reset();
  out_.reset();
  err_.reset();
  pidfd_.reset();
  pid_ = -1;
}

void Child::reap_blocking() {
  int raw = 0;
  pid_t r;
  do r = ::waitpid(pid_, &raw, 0);
  while (r < 0 && errno == EINTR);
  status_ = r == pid_ ? decode(raw) : ExitStatus{};
}

bool Child::reap_nonblocking() {
  if (status_) return true;
  int raw = 0;
  pid_t r = ::waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) {
    status_ = decode(raw);
    return true;
  }
  if (r < 0 && errno == ECHILD) {  // reaped elsewhere: it has ended
    status_ = ExitStatus{};
    return true;
  }
  return false;
}

bool Child::is_running() {
  if (pid_ <= 0) return false;
  return !reap_nonblocking();
}

ExitStatus Child::wait() {
  if (pid_ > 0 && !status_) reap_blocking();
  return status_.value_or(ExitStatus{});
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return status_.value_or(ExitStatus{});
  const auto deadline = Clock::now() + limit;
  while (!reap_nonblocking()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidfd_) {
      pollfd p{pidfd_->fd(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
  return status_;
}

ExitStatus Child::terminate_and_wait(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return status_.value_or(ExitStatus{});
  if (!reap_nonblocking()) {
    ::kill(pid_, SIGTERM);
    if (!wait_for(grace)) return kill_and_wait();
  }
  return *status_;
}

ExitStatus Child::kill_and_wait() {
  if (pid_ <= 0) return status_.value_or(ExitStatus{});
  if (!reap_nonblocking()) {
    // The process between us and the program kills the whole tree when
    // told; killed itself, it would leave what the program left.
    ::kill(pid_, ends_what_it_leaves_ ? SIGTERM : SIGKILL);
    reap_blocking();
  }
  return *status_;
}

Result<CapturedRun> run_captured(const SpawnOptions& options, std::optional<std::chrono::milliseconds> time_limit,
                                 std::string_view input) {
  auto child = Child::spawn(options);
  if (!child) return fail(child.error());
  return capture_run(*child, time_limit, input);
}

CapturedRun capture_run(Child& started, std::optional<std::chrono::milliseconds> time_limit, std::string_view input) {
  Child* const child = &started;
  CapturedRun run;
  const auto deadline = time_limit ? Clock::now() + *time_limit : Clock::time_point::max();
  Fd& in = child->stdin_pipe();
  if (in) ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
  if (in && input.empty()) in.reset();
  size_t written = 0;
  char buf[65536];
  while (child->stdout_pipe() || child->stderr_pipe() || in) {
    pollfd fds[3];
    Fd* owners[3];
    std::string* sinks[3];
    nfds_t count = 0;
    auto add = [&](Fd& fd, short events, std::string* sink) {
      if (!fd) return;
      fds[count] = {fd.get(), events, 0};
      owners[count] = &fd;
      sinks[count] = sink;
      ++count;
    };
    add(child->stdout_pipe(), POLLIN, &run.out);
    add(child->stderr_pipe(), POLLIN, &run.err);
    add(in, POLLOUT, nullptr);
    int wait_ms = -1;
    if (time_limit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        run.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left + 1, 1 << 30));
    }
    int r = ::poll(fds, count, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (sinks[i] == nullptr) {  // standard input
        ssize_t w = write_without_sigpipe(fds[i].fd, input.substr(written));
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 && errno != EAGAIN && errno != EINTR)
          owners[i]->reset();
        else if (written == input.size())
          owners[i]->reset();
        continue;
      }
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0)
        sinks[i]->append(buf, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        owners[i]->reset();
    }
  }
  if (run.timed_out) {
    run.status = child->kill_and_wait();
  } else if (time_limit) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto status = child->wait_for(std::max(left, std::chrono::milliseconds(0)));
    if (status) {
      run.status = *status;
    } else {
      run.timed_out = true;
      run.status = child->kill_and_wait();
    }
  } else {
    run.status = child->wait();
  }
  return run;
}

}  // namespace qm::platform
