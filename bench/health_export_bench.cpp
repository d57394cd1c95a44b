// Reading a generated 1 GB Apple Health export: throughput (the bytes/s
// column, at least 50 MB/s wanted) and the peak resident memory of the
// process after the read (the max_rss_mb counter, under 100 MB wanted). The
// export holds the record kinds of a real one across many days: steps,
// distances, heart rate, sound levels, sleep and workouts, in the Health
// app's attribute layout.
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "core-lib/services/importers/apple_health_export.h"
#include "base/log.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// 1 GB; QM_HEALTH_BENCH_MB makes it smaller where the disk is short.
std::uint64_t export_size() {
  if (const char* mb = std::getenv("QM_HEALTH_BENCH_MB")) return std::strtoull(mb, nullptr, 10) << 20;
  return 1ull << 30;
}

std::string date(std::int64_t minute) {
  const std::int64_t day = minute / 1440, m = minute % 1440;
  const int year = 2020 + static_cast<int>(day / 336), month = 1 + static_cast<int>(day % 336 / 28),
            dom = 1 + static_cast<int>(day % 28);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:00 +0100", year, month, dom, m / 60, m % 60);
}

struct Setup {
  qm::testing::TempDir dir;
  fs::path xml = dir / "export.xml";
  std::uint64_t bytes = 0;

  Setup() {
    std::ofstream out(xml, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE HealthData [\n<!ELEMENT HealthData ANY>\n]>\n"
           "<HealthData locale=\"en_SE\">\n";
    static const char* kTypes[] = {
        "HKQuantityTypeIdentifierStepCount", "HKQuantityTypeIdentifierDistanceWalkingRunning",
        "HKQuantityTypeIdentifierHeartRate", "HKQuantityTypeIdentifierEnvironmentalAudioExposure",
        "HKQuantityTypeIdentifierActiveEnergyBurned"};
    std::string chunk;
    const std::uint64_t size = export_size();
    for (std::int64_t i = 0; bytes < size; ++i) {
      const std::int64_t minute = i / 3;
      const char* type = kTypes[i % 5];
      chunk += fmt::format(
          " <Record type=\"{}\" sourceName=\"Watch\" sourceVersion=\"10.1\" device=\"&lt;&lt;HKDevice: 0x28&gt;&gt;\" "
          "unit=\"count\" creationDate=\"{}\" startDate=\"{}\" endDate=\"{}\" value=\"{}\">\n"
          "  <MetadataEntry key=\"HKMetadataKeyHeartRateMotionContext\" value=\"0\"/>\n </Record>\n",
          type, date(minute), date(minute), date(minute + 2), 10 + i % 90);
      if (i % 5000 == 0) {
        chunk += fmt::format(
            " <Workout workoutActivityType=\"HKWorkoutActivityTypeRunning\" totalDistance=\"5\" "
            "totalDistanceUnit=\"km\" startDate=\"{}\" endDate=\"{}\"/>\n"
            " <Record type=\"HKCategoryTypeIdentifierSleepAnalysis\" sourceName=\"Watch\" startDate=\"{}\" "
            "endDate=\"{}\" value=\"HKCategoryValueSleepAnalysisAsleepCore\"/>\n",
            date(minute), date(minute + 30), date(minute), date(minute + 300));
      }
      if (chunk.size() > (1 << 20)) {
        out << chunk;
        bytes += chunk.size();
        chunk.clear();
      }
    }
    out << chunk << "</HealthData>\n";
    bytes += chunk.size();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_ReadHealthExport(benchmark::State& state) {
  Setup& s = setup();
  qm::log::set_max_level(qm::log::Level::error);
  std::size_t days = 0;
  for (auto _ : state) {
    days = 0;
    auto read = qm::services::importers::read_apple_health_export(
        s.xml.string(), [&](qm::services::importers::HealthDay&& day) { days += !day.date.empty(); });
    if (!read) state.SkipWithError(read.error().display().c_str());
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
  state.counters["days"] = static_cast<double>(days);
  state.counters["max_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_ReadHealthExport)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
