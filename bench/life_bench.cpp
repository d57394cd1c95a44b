// The life story on an index of 100k items over ten years (photos with
// places and people, videos, voice memos, time logs): the pieces view of one
// month (budget: under 50 ms) and era detection over the whole index (budget:
// under 2 s), each through its own read-only connection as the routes open it.
//
// Run by hand: build/bench/life_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "bench/life_index_fill.h"
#include "core-lib/services/life/era_detection.h"
#include "core-lib/services/life/life_pieces.h"
#include "core-lib/services/life/life_view.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kItems = 100'000;

struct LifeIndex {
  qm::testing::TempDir dir;
  fs::path db_path = dir / "cache" / "registry_index.sqlite";
  fs::path life_dir = dir / "Notes" / "life";

  LifeIndex() {
    fs::create_directories(dir / "Registry");
    fs::create_directories(life_dir);
    auto index = qm::index::open_registry_index_at(dir / "Registry", db_path);
    if (!index) throw std::runtime_error(index.error().display());
    auto db = (*index)->lock();
    qm::bench::fill_life_items(*db, kItems);
  }
};

LifeIndex& life_index() {
  static LifeIndex index;
  return index;
}

void BM_PiecesViewOfAMonth(benchmark::State& state) {
  LifeIndex& index = life_index();
  const qm::life::CivilDate today{2025, 1, 1};
  for (auto _ : state) {
    auto db = qm::life::open_life_registry_index_at(index.db_path);
    auto view = qm::life::build_life_pieces_view(index.life_dir, db ? &*db : nullptr, "2020-06", today);
    if (!view) {
      state.SkipWithError("no view");
      return;
    }
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_PiecesViewOfAMonth)->Unit(benchmark::kMillisecond);

void BM_EraDetection(benchmark::State& state) {
  LifeIndex& index = life_index();
  for (auto _ : state) {
    auto db = qm::life::open_life_registry_index_at(index.db_path);
    if (!db) {
      state.SkipWithError("no index");
      return;
    }
    auto eras = qm::life::detect_era_candidates(*db, std::string("me"));
    if (!eras || eras->empty()) {
      state.SkipWithError("no eras");
      return;
    }
    benchmark::DoNotOptimize(eras);
  }
}
BENCHMARK(BM_EraDetection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
