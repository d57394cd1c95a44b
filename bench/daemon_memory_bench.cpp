// The daemon program's resident memory and idle CPU, read from /proc:
// idle on an empty vault (goal: under 30 MB), right after the first full
// index build of a vault of N notes and a while later (goal: under 300 MB),
// and the CPU it uses over a minute with nothing happening on that vault,
// with the vault's commits off and on (goal: under 1% of a core).
//
//   build/bench/daemon_memory_bench [--notes=N] [--idle-seconds=S]
#include <fmt/core.h>

#include <algorithm>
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
#include "core-lib/codec/codec.h"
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
  fmt::print("| {} | {:.1f} | {:.1f} |\n", when, r.total_mb, r.anon_mb);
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

}  // namespace

int main(int argc, char** argv) {
  int notes = 100'000, idle_seconds = 60;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a.starts_with("--notes=")) notes = std::max(1, std::atoi(argv[i] + 8));
    if (a.starts_with("--idle-seconds=")) idle_seconds = std::max(1, std::atoi(argv[i] + 15));
  }
  testing::TempDir dir;
  const fs::path log = dir.path() / "daemon.log";
  fmt::print("| moment | resident (MB) | of which heap and stacks (MB) |\n|---|---|---|\n");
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
