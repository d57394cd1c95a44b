// The daemon program (or a peer server) as a child of a benchmark: started
// with a private environment, asked GET /status until it answers, and
// stopped; its resident memory and CPU time read from /proc.
//
//   auto env = private_environment(home);       // HOME and its folders apart
//   pid_t pid = spawn({daemon, "daemon", "--port", port}, env, log);
//   ... status_answers(port, connected) ...; stop(pid);
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/proc_files.h"

extern char** environ;

namespace qm::bench {

using Clock = std::chrono::steady_clock;

// This process's environment without the person's folders, terminal or
// display, with HOME at `home` and tmux's sockets beside it.
inline std::vector<std::string> private_environment(const std::filesystem::path& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "HOME" || name.starts_with("XDG_") || name.starts_with("QM_") || name == "TMUX" ||
        name == "TMUX_TMPDIR" || name == "DISPLAY" || name == "WAYLAND_DISPLAY")
      continue;
    env.push_back(entry);
  }
  std::filesystem::create_directories(home / "tmux");
  env.push_back("HOME=" + home.string());
  env.push_back("TMUX_TMPDIR=" + (home / "tmux").string());
  return env;
}

// Whether GET /status on `port` answers 200 now; `connected` is when the
// port took the connection (left alone when it did not).
inline bool status_answers(std::uint16_t port, std::optional<Clock::time_point>& connected) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    if (!connected) connected = Clock::now();
    const std::string req =
        "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[64];
      std::size_t got = 0;
      for (ssize_t n; got < 12 && (n = ::recv(fd, buf + got, sizeof buf - got, 0)) > 0;)
        got += static_cast<std::size_t>(n);
      ok = got >= 12 && std::string_view(buf, 12) == "HTTP/1.1 200";
    }
  }
  ::close(fd);
  return ok;
}

// Starts `args` (looked up on the PATH) with `env` (this process's when
// empty), its output appended to `log`; 0 when it could not start.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::filesystem::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<std::string> args_copy = args, env_copy = env;
  std::vector<char*> argv, envp;
  for (auto& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// SIGTERM, then SIGKILL when it has not ended within 10 s.
inline void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  const auto kill_at = Clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() > kill_at) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct Resident {
  double total_mb = 0;  // VmRSS
  double anon_mb = 0;   // RssAnon: the heap, stacks and the like
  double file_mb = 0;   // RssFile: the program's and libraries' code and data read from disk
};

inline Resident resident_memory(pid_t pid) {
  Resident r;
  std::istringstream in(platform::read_proc_file("/proc/" + std::to_string(pid) + "/status").value_or(""));
  for (std::string line; std::getline(in, line);) {
    const auto kb = [&] { return std::strtod(line.c_str() + line.find(':') + 1, nullptr) / 1024.0; };
    if (line.starts_with("VmRSS:")) r.total_mb = kb();
    if (line.starts_with("RssAnon:")) r.anon_mb = kb();
    if (line.starts_with("RssFile:")) r.file_mb = kb();
  }
  return r;
}

// Seconds of CPU the process has used, its threads' user and system time.
inline double cpu_seconds(pid_t pid) {
  const std::string text = platform::read_proc_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14) utime = std::strtod(field.c_str(), nullptr);
    if (i == 15) {
      stime = std::strtod(field.c_str(), nullptr);
      break;
    }
  }
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace qm::bench
