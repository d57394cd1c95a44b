// The setup gate's check on a 100k-note vault of the older layout (an old
// account folder with photos and voice, and a top-level voice folder),
// which a waiting daemon repeats every 3 seconds: the gate's answer alone
// beside the full scan the migration preview shows, and, as the floor, one
// listing of the registry folder. `core_share` is the check's share of one
// core when it runs every 3 seconds (aim under 0.5%).
//
// Run by hand: build/bench/setup_gate_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "bench/synthetic_notes.h"
#include "core-lib/services/migrations/v4_scan.h"
#include "base/log.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr int kNotes = 100'000;

struct OldVault {
  qm::testing::TempDir dir;
  fs::path registry = dir / "Registry";
  qm::models::AppConfig config;

  OldVault() {
    qm::bench::write_synthetic_notes(registry, kNotes);  // Registry/alice/{photos,voice,media}
    fs::create_directories(registry / "voice");
    fs::rename(registry / "alice" / "voice" / "2020", registry / "voice" / "2020");
    qm::models::Identity me;
    me.id = "me";
    config.identities.push_back(me);
    config.active_identity_id = "me";
  }
};

OldVault& vault() {
  static std::unique_ptr<OldVault> v = [] {
    qm::log::set_max_level(qm::log::Level::warn);
    return std::make_unique<OldVault>();
  }();
  return *v;
}

// The share of one core, in percent, of a check that runs every 3 seconds.
template <class Check>
void timed_checks(benchmark::State& state, Check&& check) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(check());
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  state.counters["core_pct"] = spent.count() / static_cast<double>(state.iterations()) / 3.0 * 100.0;
}

void BM_GateCheck(benchmark::State& state) {
  OldVault& v = vault();
  timed_checks(state, [&] { return qm::migrations::v4_needs_migration_of(v.config, v.registry); });
  if (!qm::migrations::v4_needs_migration_of(v.config, v.registry)) state.SkipWithError("no migration found");
}
BENCHMARK(BM_GateCheck)->Unit(benchmark::kMicrosecond);

void BM_FullScan(benchmark::State& state) {
  OldVault& v = vault();
  timed_checks(state, [&] { return qm::migrations::scan_v4_layout_of(v.config, v.registry).needs_migration; });
}
BENCHMARK(BM_FullScan)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RegistryListing(benchmark::State& state) {
  OldVault& v = vault();
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(v.registry)) n += entry.is_directory() ? 1 : 0;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_RegistryListing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
