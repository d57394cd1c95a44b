// The real daemon waiting for the person's migration on a vault of the
// older layout (100k asset notes, an old account's photos and voice, and a
// top-level voice folder): its setup gate checks every 3 seconds and holds
// the workers. Read from /proc once a second over a minute, after a settling
// spell: its share of one core (goal: under 0.5%) and its resident memory,
// lowest and highest (goal: within 10 MB of flat).
//
//   build/bench/gate_wait_bench [--notes=N] [--seconds=S]
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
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

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

int flag(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with(name) && a.size() > name.size() && a[name.size()] == '=')
      return std::atoi(a.data() + name.size() + 1);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int notes = flag(argc, argv, "--notes", 100'000);
  const int seconds = flag(argc, argv, "--seconds", 60);
  testing::TempDir root;
  const fs::path home = root / "home", vault = root / "vault", log = root / "daemon.log";
  const fs::path registry = vault / "Registry";
  // The older layout: the notes in an account folder the configuration no
  // longer names, and one year of voice memos in the top-level voice folder.
  bench::write_synthetic_notes(registry, notes);
  fs::create_directories(registry / "voice");
  fs::rename(registry / "alice" / "voice" / "2020", registry / "voice" / "2020");
  fs::create_directories(vault / ".tallyfern");
  models::AppConfig config;
  config.quillmoor_path = vault.string();
  config.identities.push_back({.id = "me", .display_name = "Me", .created_at = "2024-01-01T00:00:00Z"});
  config.active_identity_id = "me";
  std::ofstream(vault / ".tallyfern" / "config.json", std::ios::trunc) << codec::to_json_text(config);

  std::vector<std::string> env = bench::private_environment(home);
  env.push_back("QM_CONFIG_DIR=" + (vault / ".tallyfern").string());
  const std::uint16_t port = platform::free_loopback_port();
  const pid_t pid = bench::spawn({build_paths::daemon_program(), "daemon", "--port", std::to_string(port)}, env, log);
  std::optional<Clock::time_point> connected;
  bool up = false;
  for (const auto give_up = Clock::now() + std::chrono::seconds(60); !up && Clock::now() < give_up;) {
    up = bench::status_answers(port, connected);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!up) {
    fmt::print("the daemon did not answer: {}\n", slurp(log));
    bench::stop(pid);
    return 1;
  }
  // Its start done (the first checks, the allocator's first releases).
  std::this_thread::sleep_for(std::chrono::seconds(15));
  const double cpu_before = bench::cpu_seconds(pid);
  const auto t0 = Clock::now();
  double low = 1e9, high = 0;
  for (int s = 0; s < seconds; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double mb = bench::resident_memory(pid).total_mb;
    low = std::min(low, mb);
    high = std::max(high, mb);
  }
  const double spent = bench::cpu_seconds(pid) - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const bool waiting = slurp(log).find("Setup gate cleared") == std::string::npos;
  fmt::print("the daemon waiting for the migration, {} notes of the older layout, {:.0f} s:\n", notes, wall);
  fmt::print("  {:.3f}% of a core (goal: under 0.5%)\n", 100.0 * spent / wall);
  fmt::print("  resident {:.1f}-{:.1f} MB, a spread of {:.1f} MB (goal: within 10 MB)\n", low, high, high - low);
  fmt::print("  still waiting at the end: {}\n", waiting ? "yes" : "NO (the gate cleared)");
  bench::stop(pid);
  return 0;
}
