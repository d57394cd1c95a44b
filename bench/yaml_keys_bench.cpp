// Reading YAML front matter with many keys: an asset note's front matter with
// N keys it does not know (each kept as written), and the same text read as a
// generic tree (every key checked for duplicates). Reading time must grow in
// step with N, from 1k to 300k keys; the complexity line at the end says so.
//
// Run by hand: build/bench/yaml_keys_bench
#include <benchmark/benchmark.h>

#include <string>

#include "codec/yaml_value.h"
#include "core/models/asset_frontmatter.h"

namespace {

std::string front_matter(std::int64_t keys) {
  std::string text = "status: done\ntitle: Trip\n";
  for (std::int64_t i = 0; i < keys; ++i) text += "key_" + std::to_string(i) + ": value " + std::to_string(i) + "\n";
  return text;
}

void BM_AssetFrontmatterUnknownKeys(benchmark::State& state) {
  const std::string text = front_matter(state.range(0));
  for (auto _ : state) {
    auto fm = qm::models::asset_frontmatter_from_yaml(text);
    if (!fm || fm->other_keys.entries.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("front matter not read");
      return;
    }
    benchmark::DoNotOptimize(fm);
  }
  state.SetComplexityN(state.range(0));
  state.counters["keys"] = static_cast<double>(state.range(0));
}

void BM_GenericTreeKeys(benchmark::State& state) {
  const std::string text = front_matter(state.range(0));
  for (auto _ : state) {
    auto tree = qm::codec::yaml::read_value(text);
    if (!tree) {
      state.SkipWithError("tree not read");
      return;
    }
    benchmark::DoNotOptimize(tree);
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_AssetFrontmatterUnknownKeys)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(30'000)
    ->Arg(100'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_GenericTreeKeys)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(30'000)
    ->Arg(100'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
