// Parsing and writing a 10 MB JSON document with json::Value, and the same
// with nlohmann::json in the same run.
//   build/bench/json_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/json_writer.h"

namespace {

// A deterministic document of records such as the daemon exchanges: objects
// with text, numbers of every kind, flags, nulls, nested lists and escapes.
const std::string& document() {
  static const std::string text = [] {
    std::string out = "{\"items\":[";
    std::uint64_t state = 12345;
    auto next = [&state] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return state >> 33;
    };
    for (int i = 0; out.size() < 10'000'000; ++i) {
      if (i) out += ',';
      out += "{\"uuid\":\"" + std::to_string(next()) + "-" + std::to_string(next()) + "\",";
      out += "\"title\":\"Photo \\\"" + std::to_string(i) + "\\\" at caf\xc3\xa9 \\u00e9\\n line\",";
      out += "\"count\":" + std::to_string(next() % 100000) + ",";
      out += "\"offset\":-" + std::to_string(next() % 1000) + ",";
      out += "\"latitude\":" + std::to_string(static_cast<double>(next() % 18000000) / 100000.0 - 90.0) + ",";
      out += "\"score\":0." + std::to_string(next() % 1000000) + "e-3,";
      out += "\"done\":" + std::string(next() % 2 ? "true" : "false") + ",\"note\":null,";
      out += "\"tags\":[\"a\",\"bb\",\"ccc\"],\"nested\":{\"k\":[1,2,3,{\"deep\":[]}]}}";
    }
    out += "]}";
    return out;
  }();
  return text;
}

void BM_QmParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto v = qm::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_QmWrite(benchmark::State& state) {
  auto v = qm::json::parse(document());
  for (auto _ : state) {
    std::string out = qm::json::to_text(*v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}

void BM_QmParseWrite(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto v = qm::json::parse(text);
    std::string out = qm::json::to_text(*v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannWrite(benchmark::State& state) {
  auto v = nlohmann::json::parse(document());
  for (auto _ : state) {
    std::string out = v.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}

void BM_NlohmannParseWrite(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    std::string out = v.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_QmParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmParseWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
