// The daemon program over a vault of N voice memos kept in git, its commits
// on, as a person who keeps history has it: the first index's time and peak
// resident memory, the CPU share and resident memory of each minute until
// it settles, then over a window: its share of one core (user and system
// time, goal under 0.3% at 100,000 files, 0.5% at 1,000,000), its wakeups a
// second (every thread's voluntary and forced switches) and its resident
// memory from the window's start to its end (goal: flat), with the threads
// that spent most of that CPU.
//
// The vault is made once (the notes written and their history imported in
// one pack by `git fast-import`, the index refreshed by `git reset`); each
// run starts the daemon with a home of its own, so its first index is built
// afresh. By default at 10,000 and 100,000 memos in a folder removed at the
// end. The million is run by hand, its vault kept for a second run:
//
//   build/bench/vault_idle_bench [--memos=N[,N...]] [--settle=S] [--window=S] [--keep=DIR] [--daemon=PROGRAM]
//                                [--restart=S]
//   build/bench/vault_idle_bench --memos=1000000 --settle=600 --window=600 --keep=/big/disk/vaults
//
// With --restart=S the settled daemon is then killed with SIGKILL and started
// again on the same home (its index, vault sync's state and its stamps
// kept), and the second daemon's peak resident memory and its share of a
// core are shown every 5 s for S seconds, beside the first one's idle.
#include <fmt/core.h>

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/daemon_process.h"
#include "bench/synthetic_notes.h"
#include "codec/codec.h"
#include "core/models/config_record.h"
#include "platform/files.h"
#include "platform/loopback_listener.h"
#include "platform/proc_files.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;
using bench::Clock;

// The vault's settings: its identity made and active, commits on.
void write_config(const fs::path& vault) {
  fs::create_directories(vault / ".tallyfern");
  models::AppConfig config;
  config.quillmoor_path = vault.string();
  config.vault_sync_commit = true;
  config.identities.push_back({.id = "alice", .display_name = "Alice", .created_at = "2024-01-01T00:00:00Z"});
  config.active_identity_id = "alice";
  std::ofstream(vault / ".tallyfern" / "config.json", std::ios::trunc) << codec::to_json_text(config);
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `memos` voice memos in `vault` with one commit of them all, the branch
// checked out and git's index stamped; false when git failed.
bool make_vault(const fs::path& vault, int memos) {
  fs::create_directories(vault);
  if (!run(fmt::format("git init -q -b main {}", quoted(vault)))) return false;
  FILE* import = ::popen(fmt::format("git -C {} fast-import --quiet", quoted(vault)).c_str(), "w");
  if (import == nullptr) return false;
  int mark = 0;
  bench::write_voice_memos(vault, memos, "done", [&](const std::string&, const std::string& text) {
    std::fprintf(import, "blob\nmark :%d\ndata %zu\n", ++mark, text.size());
    std::fwrite(text.data(), 1, text.size(), import);
    std::fputc('\n', import);
  });
  const std::string message = fmt::format("{} voice memos", memos);
  std::fprintf(import, "commit refs/heads/main\ncommitter Alice <alice@example.invalid> 1700000000 +0000\n");
  std::fprintf(import, "data %zu\n%s\n", message.size(), message.c_str());
  for (int i = 0; i < memos; ++i)
    std::fprintf(import, "M 100644 :%d %s\n", i + 1, bench::synthetic::memo_path(i).c_str());
  std::fputc('\n', import);
  if (::pclose(import) != 0) return false;
  write_config(vault);
  return run(fmt::format("git -C {} reset -q", quoted(vault)));
}

std::optional<double> status_kb(pid_t pid, std::string_view key) {
  std::istringstream in(platform::read_proc_file(fmt::format("/proc/{}/status", pid)).value_or(""));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::strtod(line.c_str() + key.size() + 1, nullptr);
  return std::nullopt;
}

double rss_mb(pid_t pid) { return status_kb(pid, "VmRSS").value_or(0) / 1024.0; }

// Each thread's CPU time (clock ticks) and switches, by thread id.
struct ThreadFigures {
  std::string name;
  long long ticks = 0;
  long long switches = 0;
};
std::map<long, ThreadFigures> threads_of(pid_t pid) {
  std::map<long, ThreadFigures> out;
  const std::string task = fmt::format("/proc/{}/task", pid);
  for (const std::string& tid : platform::proc_folder_names(task)) {
    ThreadFigures t;
    const std::string stat = platform::read_proc_file(task + "/" + tid + "/stat").value_or("");
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    t.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int i = 3; rest >> field && i <= 15; ++i)
      if (i == 14 || i == 15) t.ticks += std::atoll(field.c_str());
    std::istringstream status(platform::read_proc_file(task + "/" + tid + "/status").value_or(""));
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
        t.switches += std::atoll(line.c_str() + line.find(':') + 1);
    out[std::atol(tid.c_str())] = t;
  }
  return out;
}

bool log_holds(const fs::path& log, std::string_view text) {
  return platform::read_file(log).value_or("").find(text) != std::string::npos;
}

// The daemon killed as a crash or a power cut would end it, then started
// again on all it kept: every 5 s its share of a core over those 5 s, its
// resident memory and its peak, for `seconds`.
void measure_restart(pid_t pid, const fs::path& program, const std::vector<std::string>& env, const fs::path& log,
                     double idle_mb, int seconds) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::uint16_t port = platform::free_loopback_port();
  const auto started = Clock::now();
  const pid_t again = bench::spawn({program.string(), "daemon", "--port", std::to_string(port)}, env, log);
  if (again <= 0) {
    fmt::print(stderr, "the daemon did not start again\n");
    return;
  }
  const auto since = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
  std::optional<Clock::time_point> connected;
  std::optional<double> answered;
  double cpu = 0, from = 0, quiet_from = -1;
  for (auto step_end = started + std::chrono::seconds(5); since() < seconds; step_end += std::chrono::seconds(5)) {
    while (Clock::now() < step_end) {
      if (!answered && bench::status_answers(port, connected)) answered = since();
      std::this_thread::sleep_for(std::chrono::milliseconds(answered ? 200 : 2));
    }
    const double now_cpu = bench::cpu_seconds(again), share = (now_cpu - cpu) / (since() - from) * 100.0;
    if (share >= 1.0)
      quiet_from = -1;
    else if (quiet_from < 0)
      quiet_from = from;
    fmt::print("  restart {:4.0f} s: {:5.1f}% of a core over the last {:.0f} s, resident {:.0f} MB (peak {:.0f} MB)\n",
               since(), share, since() - from, rss_mb(again), status_kb(again, "VmHWM").value_or(0) / 1024.0);
    std::fflush(stdout);
    cpu = now_cpu;
    from = since();
  }
  const double peak = status_kb(again, "VmHWM").value_or(0) / 1024.0;
  fmt::print(
      "restarted after SIGKILL: /status answered at {:.3f} s, peak resident {:.0f} MB, {:.0f} MB above the first "
      "daemon's idle {:.0f} MB (goal 150); under 1% of a core from {} (goal 30 s)\n",
      answered.value_or(-1), peak, peak - idle_mb, idle_mb,
      quiet_from < 0 ? std::string("never") : fmt::format("{:.0f} s", quiet_from));
  std::fflush(stdout);
  bench::stop(again);
}

void measure(const fs::path& program, const fs::path& vault, const fs::path& home, int memos, int settle_s,
             int window_s, int restart_s) {
  testing::remove_tree(home);
  const fs::path log = home.string() + ".log";
  fs::remove(log);
  std::vector<std::string> env = bench::private_environment(home);
  env.push_back("QM_CONFIG_DIR=" + (vault / ".tallyfern").string());
  const std::uint16_t port = platform::free_loopback_port();
  const auto started = Clock::now();
  const pid_t pid = bench::spawn({program.string(), "daemon", "--port", std::to_string(port)}, env, log);
  if (pid <= 0) {
    fmt::print(stderr, "the daemon did not start\n");
    return;
  }
  const auto since = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
  bool built = false;
  while (since() < 3600 && !built) {
    built = log_holds(log, "Indexed ") || log_holds(log, "Index is up to date") || log_holds(log, "Updated ");
    if (!built) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!built) {
    fmt::print(stderr, "the daemon did not build its index within an hour; its log: {}\n", log.string());
    bench::stop(pid);
    return;
  }
  fmt::print("{} memos: first index built in {:.0f} s, peak resident {:.0f} MB (now {:.0f} MB)\n", memos, since(),
             status_kb(pid, "VmHWM").value_or(0) / 1024.0, rss_mb(pid));
  std::fflush(stdout);
  // Each minute until the window, then the window.
  double cpu = bench::cpu_seconds(pid);
  for (auto minute_end = started + std::chrono::seconds(60); since() < settle_s;
       minute_end += std::chrono::seconds(60)) {
    const auto until = std::min(minute_end, started + std::chrono::seconds(settle_s));
    const double from = since();
    std::this_thread::sleep_until(until);
    const double now_cpu = bench::cpu_seconds(pid);
    fmt::print("  {:4.0f} s: {:5.1f}% of a core over the last {:.0f} s, resident {:.0f} MB (peak {:.0f} MB)\n", since(),
               (now_cpu - cpu) / (since() - from) * 100.0, since() - from, rss_mb(pid),
               status_kb(pid, "VmHWM").value_or(0) / 1024.0);
    std::fflush(stdout);
    cpu = now_cpu;
  }
  const auto before = threads_of(pid);
  const double cpu_before = bench::cpu_seconds(pid), rss_before = rss_mb(pid);
  double rss_most = rss_before;
  const auto window_start = Clock::now();
  while (Clock::now() < window_start + std::chrono::seconds(window_s)) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    rss_most = std::max(rss_most, rss_mb(pid));
  }
  const double secs = std::chrono::duration<double>(Clock::now() - window_start).count();
  const auto after = threads_of(pid);
  const double share = (bench::cpu_seconds(pid) - cpu_before) / secs * 100.0;
  long long switches = 0;
  std::vector<std::pair<long long, std::string>> busiest;
  for (const auto& [tid, t] : after) {
    const auto was = before.find(tid);
    const ThreadFigures base = was == before.end() ? ThreadFigures{} : was->second;
    switches += t.switches - base.switches;
    if (t.ticks > base.ticks) busiest.emplace_back(t.ticks - base.ticks, fmt::format("{} ({})", t.name, tid));
  }
  std::sort(busiest.rbegin(), busiest.rend());
  fmt::print(
      "{} memos in git, commits on, {:.0f} s to {:.0f} s after its start: {:.2f}% of a core (goal under {}), "
      "{:.1f} wakeups a second, resident {:.0f} MB at the start, {:.0f} MB at the end, {:.0f} MB at most, {} "
      "threads\n",
      memos, static_cast<double>(settle_s), settle_s + secs, share, memos >= 1'000'000 ? "0.5%" : "0.3%",
      static_cast<double>(switches) / secs, rss_before, rss_mb(pid), rss_most, after.size());
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (std::size_t i = 0; i < busiest.size() && i < 5; ++i)
    fmt::print("    {:.2f} s of CPU: thread {}\n", static_cast<double>(busiest[i].first) / tick, busiest[i].second);
  std::fflush(stdout);
  if (restart_s > 0) {
    measure_restart(pid, program, env, log, rss_mb(pid), restart_s);
    return;
  }
  bench::stop(pid);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes{10'000, 100'000};
  int settle_s = 180, window_s = 180, restart_s = 0;
  std::optional<fs::path> keep;
  fs::path program = build_paths::daemon_program();  // another build's, to compare
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a.starts_with("--memos=")) {
      sizes.clear();
      std::istringstream list{std::string(a.substr(8))};
      for (std::string n; std::getline(list, n, ',');) sizes.push_back(std::max(1, std::atoi(n.c_str())));
    }
    if (a.starts_with("--settle=")) settle_s = std::max(0, std::atoi(argv[i] + 9));
    if (a.starts_with("--window=")) window_s = std::max(1, std::atoi(argv[i] + 9));
    if (a.starts_with("--keep=")) keep = fs::path(argv[i] + 7);
    if (a.starts_with("--daemon=")) program = fs::path(argv[i] + 9);
    if (a.starts_with("--restart=")) restart_s = std::max(5, std::atoi(argv[i] + 10));
  }
  std::optional<testing::TempDir> temp;
  if (!keep) temp.emplace();
  const fs::path dir = keep ? *keep : temp->path();
  fs::create_directories(dir);
  for (const int memos : sizes) {
    const fs::path vault = dir / fmt::format("memos-{}", memos);
    if (!fs::exists(vault / ".tallyfern" / "config.json")) {
      fmt::print("(writing {} voice memos and their history)\n", memos);
      std::fflush(stdout);
      const auto t = Clock::now();
      testing::remove_tree(vault);
      if (!make_vault(vault, memos)) {
        fmt::print(stderr, "git could not make the vault at {}\n", vault.string());
        return 1;
      }
      fmt::print("(made in {:.0f} s)\n", std::chrono::duration<double>(Clock::now() - t).count());
    }
    measure(program, vault, dir / fmt::format("home-{}", memos), memos, settle_s, window_s, restart_s);
  }
  return 0;
}
