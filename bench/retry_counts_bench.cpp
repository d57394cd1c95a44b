// What GET /retry-counts computes (both counts, each filtered by the active
// identity's folder) on a 100k-item index with 1% of its memos and photos
// failed, beside its floor: the two counts asked of SQLite bare on the same
// open connection. Aim under 20 ms.
//
// Run by hand: build/bench/retry_counts_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <fmt/core.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/retry.h"
#include "base/log.h"
#include "base/paths.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr int kItems = 100'000;

struct Index {
  qm::testing::TempDir dir;
  qm::index::RegistryIndexHandle index;

  Index() {
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::unsetenv("QM_CONFIG_DIR");
    const fs::path vault = dir / "vault";
    qm::models::AppConfig config;
    config.quillmoor_path = vault.string();
    qm::models::Identity me;
    me.id = "me";
    config.identities.push_back(me);
    config.active_identity_id = "me";
    if (!qm::config::save_config_and_refresh_cache(config)) std::abort();
    const fs::path registry = vault / "Registry";
    fs::create_directories(registry);
    auto opened = qm::index::open_registry_index_at(registry, dir / "cache" / "registry_index.sqlite");
    if (!opened) std::abort();
    index = *opened;
    auto db = index->lock();
    if (!db->execute("BEGIN")) std::abort();
    auto insert = db->prepare(
        "INSERT INTO registry_items (file_path, item_type, captured_at, audio_status, visual_status) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    const std::string mine = "me/local/" + qm::utils::machine_name();
    for (int i = 0; i < kItems; ++i) {
      const bool memo = i % 2 == 0;
      // A tenth of the failures lie in another identity's folder.
      const std::string owner = i % 1000 == 0 ? "other/local/pc" : mine;
      insert->reset();
      (void)insert->bind(1, fmt::format("{}/{}/{}/{:06}.md", registry.string(), owner, memo ? "voice" : "photos", i));
      (void)insert->bind(2, memo ? "voice_memo" : "photo");
      (void)insert->bind(3, std::int64_t{1'500'000'000} + i * 600);
      const bool failed = i % 100 == 0 || i % 100 == 1;
      (void)insert->bind(4, memo ? (failed ? "failed" : "done") : "done");
      (void)insert->bind(5, memo ? "done" : (failed ? "failed" : "done"));
      if (!insert->step()) std::abort();
    }
    if (!db->execute("COMMIT") || !db->execute("ANALYZE")) std::abort();
  }
};

Index& shared_index() {
  static std::unique_ptr<Index> built = [] {
    qm::log::set_max_level(qm::log::Level::warn);
    return std::make_unique<Index>();
  }();
  return *built;
}

void BM_RetryCounts(benchmark::State& state) {
  Index& ix = shared_index();
  std::size_t audio = 0, visual = 0;
  for (auto _ : state) {
    audio = *qm::services::count_failed_assets(*ix.index, "audio");
    visual = *qm::services::count_failed_assets(*ix.index, "visual");
  }
  state.counters["audio"] = static_cast<double>(audio);
  state.counters["visual"] = static_cast<double>(visual);
}
BENCHMARK(BM_RetryCounts)->Unit(benchmark::kMillisecond);

// The floor: the same two counts, unfiltered, as SQLite gives them.
void BM_RetryCountsBareSql(benchmark::State& state) {
  Index& ix = shared_index();
  for (auto _ : state) {
    auto db = ix.index->lock();
    benchmark::DoNotOptimize(db->query_int(
        "SELECT COUNT(*) FROM registry_items WHERE audio_status = 'failed' AND item_type IN ('voice_memo','video')"));
    benchmark::DoNotOptimize(db->query_int(
        "SELECT COUNT(*) FROM registry_items WHERE visual_status = 'failed' AND item_type IN ('photo','video')"));
  }
}
BENCHMARK(BM_RetryCountsBareSql)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
