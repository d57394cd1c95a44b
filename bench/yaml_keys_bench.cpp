// Reading YAML front matter with many keys: an asset note's front matter with
// N keys it does not know (each kept as written), and the same text read as a
// generic tree (every key checked for duplicates). Reading time must grow in
// step with N, from 1k to 300k keys; the complexity line at the end says so.
//
// Beside them, the loader over one typical front matter (a voice memo's, a
// photo's, a question card's), with its plain reading and with libyaml
// alone, one that the plain reading declines at its end, and an asset
// note's whole record read from its text.
//
// Run by hand: build/bench/yaml_keys_bench
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <optional>
#include <random>
#include <string>

#include "base/frontmatter.h"
#include "bench/synthetic_notes.h"
#include "codec/yaml_event.h"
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

// One front matter of each kind, as the vault's notes hold them.
std::string typical(std::int64_t kind) {
  std::mt19937 rng(11);
  namespace synthetic = qm::bench::synthetic;
  const std::string note = kind == 0   ? synthetic::voice_note(rng, 17, 1'600'000'000)
                           : kind == 1 ? synthetic::photo_note(rng, 17, 1'600'000'000, false)
                                       : std::string(
                                             "---\nentity_type: question\nslug: card-17\nstatus: open\n"
                                             "kind: judgment\nasked_by: agent\nasked_at: 2026-12-01T10:00:00Z\n"
                                             "question: Is payment 17 to the landlord rent?\n---\n\nBody.\n");
  return std::string(*qm::base::find_frontmatter(note));
}

constexpr const char* kKinds[] = {"voice memo", "photo", "question card"};

// range(0): the kind; range(1): 1 for the plain reading, 0 for libyaml alone.
void BM_LoadTypicalFrontMatter(benchmark::State& state) {
  const std::string text = typical(state.range(0));
  const bool plain = state.range(1) == 1;
  if (!qm::codec::yaml::detail::read_plain_document(text)) {
    state.SkipWithError("the plain reading does not take this text");
    return;
  }
  for (auto _ : state) {
    auto loader = plain ? std::make_optional<qm::codec::yaml::Loader>(text)
                        : std::make_optional<qm::codec::yaml::Loader>(text, qm::codec::yaml::detail::LibyamlOnly{});
    auto document = loader->next_document();
    benchmark::DoNotOptimize(document);
  }
  state.SetLabel(fmt::format("{}, {}", kKinds[state.range(0)], plain ? "plain" : "libyaml"));
  state.counters["bytes"] = static_cast<double>(text.size());
}

// A photo's front matter that ends in a literal block: the plain reading
// goes through all of it before it declines, and libyaml reads it again.
// range(0): 1 for the loader as it is, 0 for libyaml alone.
void BM_LoadDeclinedFrontMatter(benchmark::State& state) {
  const std::string text = typical(1) + "notes: |\n  kept as written\n";
  if (qm::codec::yaml::detail::read_plain_document(text)) {
    state.SkipWithError("the plain reading takes this text");
    return;
  }
  for (auto _ : state) {
    auto loader = state.range(0) == 1
                      ? std::make_optional<qm::codec::yaml::Loader>(text)
                      : std::make_optional<qm::codec::yaml::Loader>(text, qm::codec::yaml::detail::LibyamlOnly{});
    auto document = loader->next_document();
    benchmark::DoNotOptimize(document);
  }
  state.SetLabel(state.range(0) == 1 ? "plain tried, then libyaml" : "libyaml");
}

void BM_ReadAssetNoteRecord(benchmark::State& state) {
  std::mt19937 rng(11);
  const std::string note = state.range(0) == 0 ? qm::bench::synthetic::voice_note(rng, 17, 1'600'000'000)
                                               : qm::bench::synthetic::photo_note(rng, 17, 1'600'000'000, false);
  for (auto _ : state) {
    auto fm = qm::models::read_asset_frontmatter(note);
    if (!fm) {
      state.SkipWithError("front matter not read");
      return;
    }
    benchmark::DoNotOptimize(fm);
  }
  state.SetLabel(kKinds[state.range(0)]);
}

BENCHMARK(BM_LoadTypicalFrontMatter)->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK(BM_LoadDeclinedFrontMatter)->Arg(0)->Arg(1);
BENCHMARK(BM_ReadAssetNoteRecord)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
