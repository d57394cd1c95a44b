// Start-up to the first answer: the daemon program started on a vault that
// is already set up, timed from its start until a GET /status is answered
// 200, beside nginx (4 workers) started until it answers the same request
// for a static file. The two start in turn, round after round, and the
// medians and their ratio are printed. nginx's rows are left out when it is
// not on the PATH.
//   build/bench/daemon_start_bench [--rounds=N]
#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Whether GET /status on `port` answers 200 now; `connected` is when the
// port took the connection (left alone when it did not).
bool status_answers(std::uint16_t port, std::optional<Clock::time_point>& connected) {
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
      for (ssize_t n; got < 12 && (n = ::recv(fd, buf + got, sizeof buf - got, 0)) > 0;) got += static_cast<std::size_t>(n);
      ok = got >= 12 && std::string_view(buf, 12) == "HTTP/1.1 200";
    }
  }
  ::close(fd);
  return ok;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& log) {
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

struct Start {
  double listening = 0;  // ms until the port took a connection
  double answered = 0;   // ms until GET /status answered 200
};

// The times from the start of `args` until `port` takes a connection and
// until GET /status there answers; the process is stopped after. None when
// it never answered.
std::optional<Start> time_to_answer(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                    std::uint16_t port, const fs::path& log) {
  const auto start = Clock::now();
  const pid_t pid = spawn(args, env, log);
  if (pid <= 0) return std::nullopt;
  std::optional<Start> took;
  std::optional<Clock::time_point> listening;
  const auto give_up = start + std::chrono::seconds(20);
  auto since = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - start).count(); };
  while (Clock::now() < give_up) {
    if (status_answers(port, listening)) {
      took = Start{since(*listening), since(Clock::now())};
      break;
    }
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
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
  return took;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 11;
  for (int i = 1; i < argc; ++i) {
    std::string_view a(argv[i]);
    if (a.starts_with("--rounds=")) rounds = std::max(1, std::atoi(argv[i] + 9));
  }
  qm::testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home);
  const fs::path log = dir.path() / "daemon.log";
  // Every folder the daemon uses lies in the private home; its tmux server
  // too, apart from the person's.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "HOME" || name.starts_with("XDG_") || name.starts_with("QM_") || name == "TMUX" ||
        name == "TMUX_TMPDIR" || name == "DISPLAY" || name == "WAYLAND_DISPLAY")
      continue;
    env.push_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("TMUX_TMPDIR=" + (dir.path() / "tmux").string());
  fs::create_directories(dir.path() / "tmux");
  const std::string daemon = qm::build_paths::daemon_program();

  // The first start sets the vault up; the timed ones find it made.
  {
    const std::uint16_t port = qm::platform::free_loopback_port();
    if (!time_to_answer({daemon, "daemon", "--port", std::to_string(port)}, env, port, log)) {
      fmt::print(stderr, "the daemon did not answer; its log: {}\n", log.string());
      std::ifstream in(log);
      fmt::print(stderr, "{}\n", std::string(std::istreambuf_iterator<char>(in), {}));
      return 1;
    }
  }

  // nginx serving /status as a static file, with as many workers as the
  // daemon's HTTP threads.
  const bool have_nginx = std::system("command -v nginx >/dev/null 2>&1") == 0;
  const fs::path www = dir.path() / "www";
  fs::create_directories(www);
  std::ofstream(www / "status") << "{}";
  auto nginx_args = [&](std::uint16_t port) {
    const std::string d = dir.path().string();
    std::ofstream conf(dir.path() / "nginx.conf", std::ios::trunc);
    conf << fmt::format(
        "daemon off;\nworker_processes 4;\npid {0}/nginx.pid;\nerror_log {0}/error.log;\n"
        "events {{ worker_connections 1024; }}\n",
        d);
    if (::geteuid() == 0) conf << "user root;\n";
    conf << fmt::format(
        "http {{ access_log off; default_type application/json; client_body_temp_path {0}/t1; "
        "proxy_temp_path {0}/t2; fastcgi_temp_path {0}/t3; uwsgi_temp_path {0}/t4; scgi_temp_path {0}/t5; "
        "server {{ listen 127.0.0.1:{1}; root {0}/www; }} }}\n",
        d, port);
    return std::vector<std::string>{"nginx", "-p", d + "/", "-c", d + "/nginx.conf", "-e", d + "/error.log"};
  };

  std::vector<double> ours, ours_listening, theirs;
  fmt::print("| round | quillmoor_daemon: listening, answered (ms) | nginx, 4 workers: answered (ms) |\n|---|---|---|\n");
  for (int r = 0; r < rounds; ++r) {
    const std::uint16_t port = qm::platform::free_loopback_port();
    auto a = time_to_answer({daemon, "daemon", "--port", std::to_string(port)}, env, port, log);
    std::optional<Start> b;
    if (have_nginx) {
      const std::uint16_t nport = qm::platform::free_loopback_port();
      b = time_to_answer(nginx_args(nport), {}, nport, log);
    }
    if (a) ours.push_back(a->answered), ours_listening.push_back(a->listening);
    if (b) theirs.push_back(b->answered);
    fmt::print("| {} | {} | {} |\n", r + 1, a ? fmt::format("{:.1f}, {:.1f}", a->listening, a->answered) : "-",
               b ? fmt::format("{:.1f}", b->answered) : "-");
  }
  fmt::print("\nmedian: quillmoor_daemon listening {:.1f} ms, answered {:.1f} ms", median(ours_listening), median(ours));
  if (!theirs.empty()) fmt::print(", nginx {:.1f} ms, ratio {:.2f} (target 2)", median(theirs), median(ours) / median(theirs));
  fmt::print("\n");
  return 0;
}
