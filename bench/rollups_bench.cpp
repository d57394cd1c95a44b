// The daily rollup body of a day with 500 captures (under 50 ms), and the
// Progress Through Time data of a 100k-item index limited to one year (under
// 1 s), each on a real SQLite index in a temporary folder.
//
// Run by hand: build/bench/rollups_bench
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/timeline_service.h"
#include "core-lib/workers/rollup_bodies.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMar4 = 1709510400;  // 2024-03-04 00:00 UTC
constexpr std::int64_t kJan2023 = 1672531200;

struct Vault {
  fs::path dir;
  qm::index::RegistryIndexHandle index;

  explicit Vault(std::int64_t items, std::int64_t first, std::int64_t step) {
    char pattern[] = "/tmp/qm-rollups-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    fs::create_directories(dir / "Registry");
    index = *qm::index::open_registry_index_at(dir / "Registry", dir / "registry_index.sqlite");
    auto db = index->lock();
    (void)db->execute("BEGIN");
    const char* kinds[] = {"photo", "video", "voice_memo", "time_entry"};
    for (std::int64_t i = 0; i < items; ++i) {
      const char* kind = kinds[i % 4];
      (void)db->execute(fmt::format(
          "INSERT INTO registry_items (file_path, item_type, captured_at, status, caption, transcription, people, "
          "location_name, time_hours, time_log_name) VALUES ('{}/Registry/a/{}-{}.md{}', '{}', {}, 'done', "
          "'Caption {}', 'Words of memo {}', 'Ana, Ben', 'Harbour', 0.5, 'work')",
          dir.string(), kind, i, i % 4 == 3 ? "#entry-0" : "", kind, first + i * step, i, i));
    }
    (void)db->execute("COMMIT");
  }
  ~Vault() {
    index.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_DailyBody500(benchmark::State& state) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  Vault vault(500, kMar4, 86400 / 500);
  auto db = qm::index::Connection::open_read_only(vault.dir / "registry_index.sqlite");
  for (auto _ : state) {
    benchmark::DoNotOptimize(qm::workers::rollups::daily_rollup_body(*db, vault.dir / "Notes", {2024, 3, 4}));
  }
}
BENCHMARK(BM_DailyBody500)->Unit(benchmark::kMillisecond);

void BM_TimelineYearOf100k(benchmark::State& state) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 100k items over three years; the query asks for 2024 alone.
  Vault vault(100000, kJan2023, 3 * 365 * 86400 / 100000);
  qm::services::TimelineService service(vault.dir / "Registry", vault.dir / "Notes", vault.index);
  qm::services::TimelineQuery q = qm::services::export_progress_query(false);
  q.date_start = "2024-01-01";
  q.date_end = "2024-12-31";
  for (auto _ : state) {
    benchmark::DoNotOptimize(qm::services::get_timeline_data(service, q, {}));
  }
}
BENCHMARK(BM_TimelineYearOf100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
