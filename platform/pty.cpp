#include "platform/pty.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "platform/program_guard.h"

extern char** environ;

namespace qm::platform {

namespace {

Result<Fd> duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(Error::from_errno(errno));
  return Fd(copy);
}

// The environment of the started program: ours with the command's changes.
std::vector<std::string> pty_environment(const PtyCommand& command) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  for (const auto& [name, value] : command.env) {
    if (value)
      vars[name] = *value;
    else
      vars.erase(name);
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

std::size_t PtyReader::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buffer, size);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && errno == EINTR) continue;
    return 0;
  }
}

Result<void> PtyWriter::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_.get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

Result<void> Pty::resize(std::uint16_t rows, std::uint16_t cols) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(master_.get(), TIOCSWINSZ, &size) != 0) return std::unexpected(Error::from_errno(errno));
  return {};
}

Result<PtyReader> Pty::reader() const {
  auto fd = duplicate(master_.get());
  if (!fd) return std::unexpected(fd.error());
  return PtyReader(std::move(*fd));
}

Result<PtyWriter> Pty::writer() const {
  auto fd = duplicate(master_.get());
  if (!fd) return std::unexpected(fd.error());
  return PtyWriter(std::move(*fd));
}

Result<Pty> open_pty(std::uint16_t rows, std::uint16_t cols) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return std::unexpected(Error::from_errno(errno));
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  return Pty(Fd(master), Fd(slave));
}

PtyChild::~PtyChild() {
  if (pid_ <= 0) return;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != 0) return;
  // Still running: reap it whenever it ends, without holding the caller.
  std::thread([pid = pid_] {
    int s = 0;
    while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {}
  }).detach();
}

void PtyChild::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  pid_ = -1;
}

Result<std::unique_ptr<PtyChild>> spawn_on_pty(Pty& pty, const PtyCommand& command) {
  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls run.
  std::filesystem::path program = command.program;
  if (command.program.find('/') == std::string::npos) {
    auto found = find_on_search_path(command.program);
    if (!found) return std::unexpected(Error::from_errno(ENOENT));
    program = *found;
  }
  const auto start_folder =
      command.working_folder.empty() ? std::nullopt : std::optional<std::filesystem::path>(command.working_folder);
  if (auto refused = program_start_refusal(program, command.args, start_folder)) {
    return std::unexpected(Error(*refused));
  }
  const std::string program_text = program.string();
  std::vector<std::string> args{command.program};
  args.insert(args.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = pty_environment(command);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string folder = command.working_folder.string();

  // The exec failure travels back through a pipe closed by a successful exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(Error::from_errno(errno));
  const int slave = pty.slave_fd();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(Error::from_errno(err));
  }
  if (pid == 0) {
    ::close(report[0]);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);
    int err = 0;
    if (::login_tty(::dup(slave)) != 0) err = errno;
    if (!err && !folder.empty() && ::chdir(folder.c_str()) != 0) err = errno;
    if (!err) {
      ::execve(program_text.c_str(), argv.data(), envp.data());
      err = errno;
    }
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return std::unexpected(Error::from_errno(err));
  }
  pty.close_slave();
  return std::make_unique<PtyChild>(pid);
}

}  // namespace qm::platform
