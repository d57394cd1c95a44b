// The tool server over a pipe pair, as an agent drives it on standard input
// and output: `tools/list` of a table of 83 tools with long descriptions
// (schemas shared, written once), and the round trip of a no-op call.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/tool_pipe.h"
#include "core-lib/mcp/testing/test_tools.h"
#include "core-lib/mcp/handlers/tool_server.h"

namespace {
using namespace qm;

// 83 tools beside the test tools, with descriptions of about 1 KB.
const std::string kDescription(1000, 'd');
std::vector<std::string> names() {
  std::vector<std::string> out;
  for (int i = 0; i < 83; ++i) out.push_back("tool_number_" + std::to_string(i));
  return out;
}
const std::vector<std::string> kNames = names();

std::unique_ptr<mcp::ToolServer> listing_server() {
  mcp::ToolTable table;
  mcp::testing::register_test_tools(table);
  for (const std::string& n : kNames)
    mcp::add_tool<mcp::testing::EchoParams>(
        table, n, kDescription,
        [](const mcp::ToolServer&, mcp::testing::EchoParams) { return mcp::ToolAnswer(mcp::text_result("")); });
  return mcp::assemble_tool_server("i", "r", "c", "l", std::move(table));
}

void BM_ToolsList(benchmark::State& state) {
  bench::ToolPipe s(listing_server());
  for (auto _ : state) {
    s.client().send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    auto line = s.client().line();
    if (!line || line->size() < 83 * 1000) state.SkipWithError("no full listing");
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_ToolsList)->Unit(benchmark::kMicrosecond);

void BM_NoopCallRoundTrip(benchmark::State& state) {
  bench::ToolPipe s(listing_server());
  for (auto _ : state) {
    s.client().send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"noop","arguments":{}}})");
    auto line = s.client().line();
    if (!line) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_NoopCallRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
