// The local HTTP API under load, on loopback: GET /status throughput and
// latency with wrk at 1, 8 and 64 connections, with and without 100 open
// /progress streams, beside nginx serving the same body as a static file
// (when `nginx` is on the PATH; its rows are left out otherwise), and the
// cost of one published event reaching 100 streams (Google Benchmark).
// Run by hand: needs `wrk` on the PATH.
//   build/bench/http_bench [--wrk-seconds=N] [benchmark flags]
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/served_api.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/runtime/event_bus.h"
#include "platform/loopback_listener.h"
#include "platform/testing/loopback_listener.h"
#include "platform/testing/temp_dir.h"

extern char** environ;

namespace {

using namespace qm;

using bench::kApiThreads;
using Api = bench::ServedApi;

Api& api() {
  static Api instance;
  return instance;
}

// Open /progress streams, each read by one poller thread that counts the
// events that arrive.
class Subscribers {
 public:
  Subscribers(std::uint16_t port, int count) {
    for (int i = 0; i < count; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::exit(1);
      std::string req = "GET /progress HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
      ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
      fds_.push_back(fd);
    }
    counts_ = std::vector<std::atomic<std::uint64_t>>(fds_.size());
    heads_ = std::vector<std::atomic<bool>>(fds_.size());
    reader_ = std::thread([this] { read_loop(); });
    // A stream is subscribed once its reply's headers arrive.
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] {
      for (auto& h : heads_) {
        if (!h.load()) return false;
      }
      return true;
    });
  }
  ~Subscribers() {
    stop_ = true;
    reader_.join();
    for (int fd : fds_) ::close(fd);
  }
  // Waits until every stream has seen at least `n` events.
  void wait_all(std::uint64_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] {
      for (auto& c : counts_) {
        if (c.load() < n) return false;
      }
      return true;
    });
  }

 private:
  void read_loop() {
    std::vector<pollfd> polls;
    for (int fd : fds_) polls.push_back({fd, POLLIN, 0});
    char buf[65536];
    while (!stop_) {
      if (::poll(polls.data(), polls.size(), 50) <= 0) continue;
      bool any = false;
      for (std::size_t i = 0; i < polls.size(); ++i) {
        if (!(polls[i].revents & POLLIN)) continue;
        ssize_t n = ::recv(polls[i].fd, buf, sizeof buf, 0);
        if (n <= 0) continue;
        std::string_view text(buf, static_cast<std::size_t>(n));
        if (!heads_[i].load() && text.find("text/event-stream") != std::string_view::npos) {
          heads_[i] = true;
          any = true;
        }
        std::uint64_t events = 0;
        for (std::size_t at = 0; (at = text.find("event: ", at)) != std::string_view::npos; ++at) ++events;
        if (events) {
          counts_[i] += events;
          any = true;
        }
      }
      if (any) {
        std::lock_guard lock(mutex_);
        cv_.notify_all();
      }
    }
  }

  std::vector<int> fds_;
  std::vector<std::atomic<std::uint64_t>> counts_;
  std::vector<std::atomic<bool>> heads_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
};

// One event published reaching every open stream.
void BM_PublishReachesStreams(benchmark::State& bench) {
  Subscribers subs(api().server.port, static_cast<int>(bench.range(0)));
  runtime::EventEmitter emitter(api().state->events);
  std::uint64_t sent = 0;
  for (auto _ : bench) {
    emitter.emit("asset-status-updated", json::Value(json::Object{{"file_path", json::Value(std::string("/v/a.md"))}}));
    subs.wait_all(++sent);
  }
}
BENCHMARK(BM_PublishReachesStreams)->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

struct WrkResult {
  std::string rps, p50, p99;
};

WrkResult run_wrk(std::uint16_t port, int connections, int seconds) {
  std::string cmd = fmt::format("wrk -t{} -c{} -d{}s --latency http://127.0.0.1:{}/status 2>&1",
                                std::min(connections, 4), connections, seconds, port);
  WrkResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string_view l(line);
    auto field = [&](std::string_view prefix) -> std::string {
      std::size_t at = l.find(prefix);
      if (at == std::string_view::npos) return {};
      std::string_view rest = l.substr(at + prefix.size());
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      return std::string(rest.substr(0, rest.find_first_of(" \n")));
    };
    if (auto v = field("Requests/sec:"); !v.empty()) r.rps = v;
    if (l.find(" 50%") == 0 || l.starts_with("     50%")) r.p50 = field("50%");
    if (l.find(" 99%") == 0 || l.starts_with("     99%")) r.p99 = field("99%");
  }
  ::pclose(p);
  return r;
}

// The body of one GET /status of the daemon's API.
std::string status_body(std::uint16_t port) {
  int fd = qm::testing::connect_to_loopback(port);
  if (fd < 0) return {};
  const std::string req = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[65536];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  const std::size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

std::uint16_t free_port() { return qm::platform::free_loopback_port(); }

// nginx serving `body` as the static file /status with as many workers as
// the API has threads; none when nginx is not on the PATH or does not start.
class Nginx {
 public:
  Nginx(const std::string& body, int workers) {
    if (std::system("command -v nginx >/dev/null 2>&1") != 0) return;
    namespace fs = std::filesystem;
    fs::create_directories(dir_.path() / "www");
    std::ofstream(dir_.path() / "www" / "status", std::ios::binary) << body;
    port_ = free_port();
    std::ofstream(dir_.path() / "nginx.conf") << fmt::format(
        "daemon off;\nworker_processes {};\npid {}/nginx.pid;\nerror_log {}/error.log;\n"
        "events {{ worker_connections 4096; }}\n",
        workers, dir_.path().string(), dir_.path().string());
    // Started by root, nginx's workers would run as nobody, who cannot read
    // the private temporary folder, and every answer would be 403.
    if (::geteuid() == 0) std::ofstream(dir_.path() / "nginx.conf", std::ios::app) << "user root;\n";
    std::ofstream(dir_.path() / "nginx.conf", std::ios::app) << fmt::format(
        "http {{ access_log off; default_type application/json; client_body_temp_path {0}/t1; "
        "proxy_temp_path {0}/t2; fastcgi_temp_path {0}/t3; uwsgi_temp_path {0}/t4; scgi_temp_path {0}/t5; "
        "server {{ listen 127.0.0.1:{1}; root {0}/www; }} }}\n",
        dir_.path().string(), port_);
    const std::string prefix = dir_.path().string() + "/";
    const std::string conf = dir_.path().string() + "/nginx.conf";
    const std::string log = dir_.path().string() + "/error.log";
    std::vector<std::string> args{"nginx", "-p", prefix, "-c", conf, "-e", log};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "nginx", nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = 0;
      return;
    }
    for (int i = 0; i < 200; ++i) {
      if (int fd = qm::testing::connect_to_loopback(port_); fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    stop();
  }
  ~Nginx() { stop(); }
  bool running() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  qm::testing::TempDir dir_;
  pid_t pid_ = 0;
  std::uint16_t port_ = 0;
};

// The requests a second wrk printed ("12345.67"), or 0.
double rps_of(const WrkResult& r) { return r.rps.empty() ? 0 : std::strtod(r.rps.c_str(), nullptr); }

}  // namespace

int main(int argc, char** argv) {
  // The daemon's state writes its files under the home folder: a private
  // one, never the person's.
  qm::testing::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) ::unsetenv(var);
  ::setenv("QM_CONFIG_DIR", (home.path() / ".config" / "Tallyfern").c_str(), 1);
  int seconds = 5;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string_view a(argv[i]);
    if (a.starts_with("--wrk-seconds=")) {
      seconds = std::stoi(std::string(a.substr(14)));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());
  const std::uint16_t port = api().server.port;

  fmt::print("GET /status with wrk on port {}, {} s per row\n", port, seconds);
  const std::string body = status_body(port);
  Nginx nginx(body, kApiThreads);
  if (!nginx.running()) fmt::print("(nginx is not on the PATH or did not start: its rows are left out)\n");
  // The peer serves the same bytes, or its rows say nothing.
  if (nginx.running() && status_body(nginx.port()) != body) {
    fmt::print("(nginx does not serve the same body: its rows are left out)\n");
    nginx.stop();
  }
  fmt::print(
      "| server | connections | /progress streams | requests/s | p50 | p99 | ratio (nginx requests/s / ours; target "
      "1.3x) |\n"
      "|---|---|---|---|---|---|---|\n");
  for (int streams : {0, 100}) {
    std::optional<Subscribers> subs;
    if (streams) subs.emplace(port, streams);
    for (int connections : {1, 8, 64}) {
      WrkResult r = run_wrk(port, connections, seconds);
      fmt::print("| quillmoor | {} | {} | {} | {} | {} | |\n", connections, streams, r.rps, r.p50, r.p99);
      if (!nginx.running()) continue;
      WrkResult peer = run_wrk(nginx.port(), connections, seconds);
      const double ours = rps_of(r), theirs = rps_of(peer);
      fmt::print("| nginx | {} | {} | {} | {} | {} | {} |\n", connections, streams, peer.rps, peer.p50, peer.p99,
                 ours > 0 ? fmt::format("{:.2f}x", theirs / ours) : std::string("-"));
    }
  }
  std::fflush(stdout);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
