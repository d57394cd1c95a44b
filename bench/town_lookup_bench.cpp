// The offline town lookup: the first lookup of a process (decompress and
// index the built-in gazetteer), then single lookups at latitudes 0, 45 and
// 80 through the cell index, against a scan of every town.
//
// Each lookup benchmark also reports p50_us, the median of the individually
// timed lookups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "core-lib/vault/town_lookup.h"

namespace {

using qm::vault::detail::Gazetteer;

void BM_FirstLookupLoad(benchmark::State& state) {
  for (auto _ : state) {
    Gazetteer g = qm::vault::detail::load_gazetteer(qm::vault::detail::builtin_gazetteer_gzip());
    benchmark::DoNotOptimize(g.towns.data());
    state.counters["towns"] = static_cast<double>(g.towns.size());
  }
}
BENCHMARK(BM_FirstLookupLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

template <class Find>
void lookups_at(benchmark::State& state, Find find) {
  const Gazetteer& g = qm::vault::detail::builtin_gazetteer();
  const double latitude = static_cast<double>(state.range(0));
  // Points along the parallel, each a little off it, spread over all longitudes.
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> lon(-180, 180), jitter(-0.5, 0.5);
  std::vector<std::pair<double, double>> points(4096);
  for (auto& p : points) p = {latitude + jitter(random), lon(random)};

  std::vector<double> micros;
  micros.reserve(1 << 16);
  std::size_t i = 0;
  for (auto _ : state) {
    auto [a, b] = points[i++ % points.size()];
    auto t0 = std::chrono::steady_clock::now();
    auto nearest = find(g, a, b);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(nearest);
    if (micros.size() < micros.capacity()) micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  if (!micros.empty()) {
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
  }
}

void BM_LookupCells(benchmark::State& state) { lookups_at(state, qm::vault::detail::nearest_town); }
void BM_LookupScan(benchmark::State& state) { lookups_at(state, qm::vault::detail::nearest_town_by_scan); }

BENCHMARK(BM_LookupCells)->Arg(0)->Arg(45)->Arg(80)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupScan)->Arg(0)->Arg(45)->Arg(80)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
