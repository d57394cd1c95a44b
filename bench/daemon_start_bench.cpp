// Start-up to the first answer: the daemon program started on a vault that
// is already set up, timed from its start until a GET /status is answered
// 200, beside nginx (one worker unless told otherwise) started until it
// answers the same request for a static file. The two start in turn, round
// after round, and the medians, their ratio and the spread of the rounds'
// ratios are printed. nginx's rows are left out when it is not on the PATH.
// On one core, nginx's master starts every worker before it answers: more
// workers make the peer slower and the ratio look better than it is.
//   taskset -c 0 build/bench/daemon_start_bench [--rounds=N] [--workers=N]
#include <fmt/core.h>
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

#include "bench/daemon_process.h"
#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm::bench::Clock;
using qm::bench::spawn;
using qm::bench::status_answers;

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
  qm::bench::stop(pid);
  return took;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  int workers = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view a(argv[i]);
    if (a.starts_with("--rounds=")) rounds = std::max(1, std::atoi(argv[i] + 9));
    if (a.starts_with("--workers=")) workers = std::max(1, std::atoi(argv[i] + 10));
  }
  qm::testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home);
  const fs::path log = dir.path() / "daemon.log";
  // Every folder the daemon uses lies in the private home; its tmux server
  // too, apart from the person's.
  const std::vector<std::string> env = qm::bench::private_environment(home);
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

  // nginx serving /status as a static file.
  const bool have_nginx = std::system("command -v nginx >/dev/null 2>&1") == 0;
  const fs::path www = dir.path() / "www";
  fs::create_directories(www);
  std::ofstream(www / "status") << "{}";
  auto nginx_args = [&](std::uint16_t port) {
    const std::string d = dir.path().string();
    std::ofstream conf(dir.path() / "nginx.conf", std::ios::trunc);
    conf << fmt::format(
        "daemon off;\nworker_processes {1};\npid {0}/nginx.pid;\nerror_log {0}/error.log;\n"
        "events {{ worker_connections 1024; }}\n",
        d, workers);
    if (::geteuid() == 0) conf << "user root;\n";
    conf << fmt::format(
        "http {{ access_log off; default_type application/json; client_body_temp_path {0}/t1; "
        "proxy_temp_path {0}/t2; fastcgi_temp_path {0}/t3; uwsgi_temp_path {0}/t4; scgi_temp_path {0}/t5; "
        "server {{ listen 127.0.0.1:{1}; root {0}/www; }} }}\n",
        d, port);
    return std::vector<std::string>{"nginx", "-p", d + "/", "-c", d + "/nginx.conf", "-e", d + "/error.log"};
  };

  std::vector<double> ours, ours_listening, theirs, ratios;
  fmt::print(
      "| round | quillmoor_daemon: listening, answered (ms) | nginx, {} worker(s): answered (ms) |\n|---|---|---|\n",
      workers);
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
    if (a && b && b->answered > 0) ratios.push_back(a->answered / b->answered);
    fmt::print("| {} | {} | {} |\n", r + 1, a ? fmt::format("{:.1f}, {:.1f}", a->listening, a->answered) : "-",
               b ? fmt::format("{:.1f}", b->answered) : "-");
  }
  fmt::print("\nmedian: quillmoor_daemon listening {:.1f} ms, answered {:.1f} ms", median(ours_listening),
             median(ours));
  if (!theirs.empty())
    fmt::print(", nginx {:.1f} ms, ratio {:.2f} (goal 1.5)", median(theirs), median(ours) / median(theirs));
  if (!ratios.empty())
    fmt::print("; the rounds' ratios: median {:.2f}, {:.2f} to {:.2f}", median(ratios),
               *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  fmt::print("\n");
  return 0;
}
