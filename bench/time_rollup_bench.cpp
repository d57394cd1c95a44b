// The time rollup processor's idle pass: the inventory of 5,000 time-log data
// files (one per log, as the generator lays them out; aim under 50 ms), and a
// full rollup run over a year of logs whose output is already current (every
// file compared, none written).
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <fstream>
#include <string>

#include "core-lib/services/time_logs/time_rollups.h"
#include "base/log.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string data_file(int day) {
  std::string out = R"({"metadata":{"sourceHash":"h","parseStatus":"OK"},"entries":[)";
  for (int i = 0; i < 20; ++i) {
    if (i > 0) out += ',';
    out += fmt::format(R"({{"date":"2024-{:02}-{:02}","hours":0.5,"gmtTimestamp":"2024-01-01 {:02}:30",)"
                       R"("client":"c{}","project":"p{}","category":"k"}})",
                       day % 12 + 1, day % 28 + 1, 4 + i % 20, i % 3, i % 5);
  }
  return out + "]}";
}

void write_logs(const fs::path& parsed, int count) {
  for (int i = 0; i < count; ++i) {
    const fs::path folder = parsed / fmt::format("{}", 2000 + i % 25) / fmt::format("log-{}", i);
    fs::create_directories(folder / "data");
    std::ofstream(folder / "data.json") << data_file(i);
  }
}

void BM_TimeRollupInventory(benchmark::State& state) {
  qm::testing::TempDir dir;
  write_logs(dir.path(), 5000);
  for (auto _ : state) {
    auto stamps = qm::time_logs::data_file_inventory(dir.path());
    if (stamps.size() != 5000) state.SkipWithError("wrong inventory");
    benchmark::DoNotOptimize(stamps);
  }
}
BENCHMARK(BM_TimeRollupInventory)->Unit(benchmark::kMillisecond);

void BM_TimeRollupCurrentRun(benchmark::State& state) {
  qm::log::set_max_level(qm::log::Level::warn);
  qm::testing::TempDir dir;
  write_logs(dir.path() / "parsed-time-logs", 365);
  (void)qm::time_logs::generate_time_rollups(dir.path());
  for (auto _ : state) {
    auto counts = qm::time_logs::generate_time_rollups(dir.path());
    if (!counts || counts->written != 0) state.SkipWithError("the run wrote files");
  }
}
BENCHMARK(BM_TimeRollupCurrentRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
