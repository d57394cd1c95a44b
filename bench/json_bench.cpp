// Parsing and writing a 10 MB JSON document with json::Value, and the same
// with RapidJSON (its DOM with the default pool allocator), simdjson (its DOM
// parser; its minifier stands for a compact write) and nlohmann::json in the
// same run.
//   build-rel/bench/json_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "codec/json_reader.h"
#include "codec/json_writer.h"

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
  // One untimed parse first: the heap grows to the document's size once,
  // not inside the first timed iteration (the same for every peer).
  (void)qm::json::parse(text);
  for (auto _ : state) {
    auto v = qm::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The parse alone: each tree is released outside the timed part (RapidJSON's
// pool releases its document at almost no cost; ours frees each container).
void BM_QmParseNoFree(benchmark::State& state) {
  const std::string& text = document();
  (void)qm::json::parse(text);
  for (auto _ : state) {
    auto v = qm::json::parse(text);
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    { auto gone = std::move(v); }
    state.ResumeTiming();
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
  nlohmann::json warm = nlohmann::json::parse(text);
  benchmark::DoNotOptimize(warm);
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

// RapidJSON with the flags that make it check what ours checks: UTF-8 of
// every string and exact floats.
constexpr unsigned kRapidStrict = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

template <unsigned Flags>
void BM_RapidParse(benchmark::State& state) {
  const std::string& text = document();
  {
    rapidjson::Document warm;
    warm.Parse<Flags>(text.data(), text.size());
  }
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<Flags>(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("RapidJSON refused the document");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_RapidWrite(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse(document().data(), document().size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}

void BM_RapidParseWrite(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SimdjsonParse(benchmark::State& state) {
  simdjson::padded_string text(document());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(text).get(root)) state.SkipWithError("simdjson refused the document");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SimdjsonWrite(benchmark::State& state) {
  simdjson::padded_string text(document());
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(text).get(root)) state.SkipWithError("simdjson refused the document");
  for (auto _ : state) {
    std::string out = simdjson::minify(root);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_QmParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmParseNoFree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidParse<rapidjson::kParseDefaultFlags>)->Name("BM_RapidParse")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidParse<kRapidStrict>)->Name("BM_RapidParseStrict")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmParseWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidParseWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
