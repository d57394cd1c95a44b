// The daemon program's resident memory and idle CPU, read from /proc:
// idle on an empty vault (goal: under 30 MB), right after the first full
// index build of a vault of N notes and a while later (goal: under 300 MB),
// and the CPU it uses over a minute with nothing happening on that vault,
// with the vault's commits off and on (goal: under 1% of a core). With
// --voice-memos=N, only that: the daemon on a vault of N voice memos, its
// peak resident memory over 5 calls of GET /transcriptions (goal: under 300
// MB at 100k) and 30 s later (goal: under 60 MB), each reply's size and
// whether the five were the same bytes; then the size of every list route's
// reply on that vault (the ones past 5 MB at 100k are written as they are
// read); then the same five calls of GET /queue/positions on a vault of N
// memos that wait for their transcription, after the CPU the daemon uses
// idle on that vault over a minute (goal: under 1% of a core; nothing can
// be transcribed there). --waiting-only skips the vault of done memos.
//
//   build/bench/daemon_memory_bench [--notes=N] [--idle-seconds=S] [--voice-memos=N [--waiting-only]]
#include <fmt/core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/daemon_process.h"
#include "bench/synthetic_notes.h"
#include "codec/codec.h"
#include "core/models/config_record.h"
#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;
using bench::Clock;

struct Daemon {
  pid_t pid = 0;
  std::uint16_t port = 0;
};

// A vault the person has set up: its identity made and active, so that the
// daemon runs its index and workers rather than waiting for the wizard.
void write_config(const fs::path& vault, bool commits) {
  fs::create_directories(vault / ".tallyfern");
  fs::create_directories(vault / "Registry" / "alice");
  models::AppConfig config;
  config.quillmoor_path = vault.string();
  config.vault_sync_commit = commits;
  config.identities.push_back({.id = "alice", .display_name = "Alice", .created_at = "2024-01-01T00:00:00Z"});
  config.active_identity_id = "alice";
  std::ofstream(vault / ".tallyfern" / "config.json", std::ios::trunc) << codec::to_json_text(config);
}

bool log_holds(const fs::path& log, std::string_view text) {
  std::ifstream in(log);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  return all.find(text) != std::string::npos;
}

// The daemon on `vault`, once it answers GET /status; none when it did not
// within `most`.
std::optional<Daemon> start(const fs::path& home, const fs::path& vault, const fs::path& log,
                            std::chrono::seconds most = std::chrono::seconds(30)) {
  std::vector<std::string> env = bench::private_environment(home);
  env.push_back("QM_CONFIG_DIR=" + (vault / ".tallyfern").string());
  // The allocator's own settings, to try one on the daemon from the shell.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).starts_with("MIMALLOC_")) env.emplace_back(*e);
  Daemon d;
  d.port = platform::free_loopback_port();
  d.pid = bench::spawn({build_paths::daemon_program(), "daemon", "--port", std::to_string(d.port)}, env, log);
  if (d.pid <= 0) return std::nullopt;
  std::optional<Clock::time_point> connected;
  for (const auto give_up = Clock::now() + most; Clock::now() < give_up;) {
    if (bench::status_answers(d.port, connected)) return d;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bench::stop(d.pid);
  return std::nullopt;
}

// Waits until the daemon's log holds one of `texts`, for up to `most`.
bool wait_for_log(const fs::path& log, std::initializer_list<std::string_view> texts, std::chrono::seconds most) {
  for (const auto give_up = Clock::now() + most; Clock::now() < give_up;) {
    for (std::string_view t : texts)
      if (log_holds(log, t)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void print_memory(std::string_view when, pid_t pid) {
  const bench::Resident r = bench::resident_memory(pid);
  fmt::print("| {} | {:.1f} | {:.1f} | {:.1f} |\n", when, r.total_mb, r.anon_mb, r.file_mb);
  std::fflush(stdout);
}

// The share of one core the daemon used over `seconds`.
double idle_cpu(pid_t pid, int seconds) {
  const double before = bench::cpu_seconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return (bench::cpu_seconds(pid) - before) / seconds * 100.0;
}

// Waits until the daemon has gone quiet (10 s in which it used under 2% of
// a core: the work its start left, such as the first commit of a new vault,
// is done), for up to `most`; the seconds waited.
int settle(pid_t pid, std::chrono::seconds most) {
  int waited = 0;
  while (waited < most.count()) {
    waited += 10;
    if (idle_cpu(pid, 10) < 2.0) break;
  }
  return waited;
}

// GET `path` on the daemon's port, the reply's body; none on a failure.
std::optional<std::string> get_body(std::uint16_t port, std::string_view path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  const timeval most{.tv_sec = 120, .tv_usec = 0};  // a route that hangs fails its call, not the bench
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &most, sizeof most);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string req = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", path);
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[65536];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  const std::size_t body = reply.find("\r\n\r\n");
  if (!reply.starts_with("HTTP/1.1 200") || body == std::string::npos) return std::nullopt;
  return reply.substr(body + 4);
}

// The list routes a vault of voice memos fills; the ones that take a
// parameter or stream are left out.
constexpr std::string_view kListRoutes[] = {
    "/transcriptions", "/queue/positions",    "/listen/pending", "/retry-counts", "/gpu-scheduler", "/review/requests",
    "/life/events",    "/life/months",        "/life/years",     "/life/pieces",  "/life/onthis",   "/week",
    "/areas",          "/breadcrumbs/trails", "/media-folders",  "/health",       "/status"};

// `memos` voice memos under the identity's voice folder, their audio in
// state `audio_status`.
void write_memos(const fs::path& vault, int memos, std::string_view audio_status) {
  std::mt19937 rng(7);
  for (int i = 0; i < memos; ++i) {
    const fs::path folder = vault / "Registry" / "alice" / "voice" / fmt::format("{:03}", i / 1000);
    if (i % 1000 == 0) fs::create_directories(folder);
    // A memo's note with a transcript of one short sentence: the reply's
    // size is then mostly its entries' keys and paths.
    const std::int64_t captured = 1577836800 + std::int64_t{i} * 600;
    std::ofstream(folder / fmt::format("{:06}.md", i), std::ios::binary) << fmt::format(
        "---\nstatus: done\naudio_status: {}\nduration_secs: {}\ncaptured_at: {}\nvoice_source: app_recorded\n"
        "---\n\n# Voice memo {:06}\n\n## Transcription\n\n{}\n",
        audio_status, 20 + i % 600, bench::synthetic::stamp(captured), i, bench::synthetic::sentence(rng, 8));
  }
}

// The daemon's resident memory, peak over 5 calls of GET `route` and 30 s
// after, and whether the five replies were the same bytes.
void five_calls(const Daemon& d, std::string_view route) {
  std::atomic<bool> sampling{true};
  std::atomic<double> peak{0};
  std::thread sampler([&] {
    while (sampling.load()) {
      peak = std::max(peak.load(), bench::resident_memory(d.pid).total_mb);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::optional<std::string> first;
  bool same = true;
  const auto started = Clock::now();
  for (int call = 0; call < 5; ++call) {
    auto body = get_body(d.port, route);
    if (!body) {
      same = false;
      continue;
    }
    if (!first)
      first = std::move(body);
    else
      same = same && *body == *first;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  sampling = false;
  sampler.join();
  fmt::print(
      "5 calls of GET {}: {:.1f} MB each, {:.0f} ms a call, the same bytes: {}, peak resident "
      "{:.1f} MB (goal 300)\n",
      route, first ? static_cast<double>(first->size()) / 1e6 : 0.0, seconds * 1000 / 5, same, peak.load());
  std::this_thread::sleep_for(std::chrono::seconds(5));
  print_memory("5 s after the calls", d.pid);
  std::this_thread::sleep_for(std::chrono::seconds(25));
  print_memory("30 s after the calls (goal 60)", d.pid);
}

// The daemon on a vault of `memos` voice memos in state `audio_status`,
// settled once its index is built; none when it did not build it.
std::optional<Daemon> memo_daemon(const fs::path& dir, std::string_view name, int memos,
                                  std::string_view audio_status) {
  const fs::path vault = dir / name;
  const fs::path log = dir / fmt::format("{}.log", name);
  fmt::print("(writing {} voice memos, audio {})\n", memos, audio_status);
  std::fflush(stdout);
  write_memos(vault, memos, audio_status);
  write_config(vault, false);
  auto d = start(dir / fmt::format("home-{}", name), vault, log);
  if (!d || !wait_for_log(log, {"Indexed ", "Index is up to date", "Updated "}, std::chrono::seconds(900))) {
    fmt::print(stderr, "the daemon did not build its index; its log: {}\n", log.string());
    if (d) bench::stop(d->pid);
    return std::nullopt;
  }
  settle(d->pid, std::chrono::seconds(300));
  print_memory(fmt::format("{} voice memos (audio {}), settled", memos, audio_status), d->pid);
  return d;
}

// Each list route's reply size on the daemon's vault.
void print_list_routes(const Daemon& d, std::string_view vault) {
  fmt::print("list routes' replies, {}:\n", vault);
  for (std::string_view route : kListRoutes) {
    const auto started = Clock::now();
    auto body = get_body(d.port, route);
    fmt::print("  GET {}: {} ({:.0f} ms)\n", route,
               body ? fmt::format("{} bytes", body->size()) : std::string("not answered with 200"),
               std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  std::fflush(stdout);
}

int transcription_list_memory(const fs::path& dir, int memos, bool waiting_only, int idle_seconds) {
  if (!waiting_only) {
    auto d = memo_daemon(dir, "memos", memos, "done");
    if (!d) return 1;
    five_calls(*d, "/transcriptions");
    print_list_routes(*d, fmt::format("{} memos, audio done", memos));
    bench::stop(d->pid);
  }
  // Memos waiting for their transcription fill the audio queue's places.
  auto d = memo_daemon(dir, "waiting", memos, "pending");
  if (!d) return 1;
  // The memos lie outside this machine's folder of the identity, so none is
  // queued: the daemon has nothing to do but look for what changed.
  fmt::print("idle CPU, {} memos waiting for transcription (daemon {}): {:.2f}% of a core over {} s (goal 1%)\n", memos,
             d->pid, idle_cpu(d->pid, idle_seconds), idle_seconds);
  std::fflush(stdout);
  five_calls(*d, "/queue/positions");
  print_list_routes(*d, fmt::format("{} memos, audio pending", memos));
  bench::stop(d->pid);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int notes = 100'000, idle_seconds = 60, voice_memos = 0;
  bool waiting_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a.starts_with("--notes=")) notes = std::max(1, std::atoi(argv[i] + 8));
    if (a.starts_with("--idle-seconds=")) idle_seconds = std::max(1, std::atoi(argv[i] + 15));
    if (a.starts_with("--voice-memos=")) voice_memos = std::max(1, std::atoi(argv[i] + 14));
    if (a == "--waiting-only") waiting_only = true;
  }
  testing::TempDir dir;
  const fs::path log = dir.path() / "daemon.log";
  fmt::print(
      "| moment | resident (MB) | of which heap and stacks (MB) | of which code and files (MB) |\n"
      "|---|---|---|---|\n");
  if (voice_memos > 0) return transcription_list_memory(dir.path(), voice_memos, waiting_only, idle_seconds);
  {
    const fs::path vault = dir.path() / "empty";
    write_config(vault, true);
    auto d = start(dir.path() / "home-empty", vault, log);
    if (!d) {
      fmt::print(stderr, "the daemon did not answer; its log: {}\n", log.string());
      return 1;
    }
    wait_for_log(log, {"Index is up to date", "Indexed "}, std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::seconds(5));
    print_memory("empty vault, idle 5 s", d->pid);
    std::this_thread::sleep_for(std::chrono::seconds(25));
    print_memory("empty vault, idle 30 s", d->pid);
    bench::stop(d->pid);
  }

  const fs::path vault = dir.path() / "vault";
  fmt::print("(writing {} notes)\n", notes);
  bench::write_synthetic_notes(vault / "Registry", notes);
  for (bool commits : {false, true}) {
    write_config(vault, commits);
    fs::remove(log);
    const auto started = Clock::now();
    auto d = start(dir.path() / "home", vault, log);
    if (!d || !wait_for_log(log, {"Indexed ", "Index is up to date", "Updated "}, std::chrono::seconds(900))) {
      fmt::print(stderr, "the daemon did not build its index; its log: {}\n", log.string());
      if (d) bench::stop(d->pid);
      return 1;
    }
    const double built = std::chrono::duration<double>(Clock::now() - started).count();
    if (!commits) {
      print_memory(fmt::format("{} notes, index built ({:.0f} s)", notes, built), d->pid);
      std::this_thread::sleep_for(std::chrono::seconds(5));
      print_memory(fmt::format("{} notes, 5 s after the build", notes), d->pid);
      std::this_thread::sleep_for(std::chrono::seconds(40));
      print_memory(fmt::format("{} notes, 45 s after the build", notes), d->pid);
    }
    const int waited = settle(d->pid, std::chrono::seconds(900));
    fmt::print("idle CPU, {} notes, vault_sync_commit {}, quiet after {} s: {:.2f}% of a core over {} s (goal 1%)\n",
               notes, commits, waited, idle_cpu(d->pid, idle_seconds), idle_seconds);
    std::fflush(stdout);
    bench::stop(d->pid);
  }
  return 0;
}
