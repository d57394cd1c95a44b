// What GET /retry-counts computes (both counts, each filtered by the active
// identity's folder) on a 100k-item index with 1% of its memos and photos
// failed, beside its floor: the two counts asked of SQLite bare on the same
// open connection, compiled once, the folder a range of bytes. Then the
// route itself on the daemon's HTTP server, in turns beside the same bare
// counts answered through a route of that server (the round trip both
// pay): the ratio of the two. Aim within 1.5x.
//
// Run by hand: build/bench/retry_counts_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <fmt/core.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "bench/interleaved.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/daemon/http/server.h"
#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/state/state_source.h"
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

  fs::path registry;
  Index() {
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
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
    registry = vault / "Registry";
    fs::create_directories(registry);
    auto opened = qm::index::open_registry_index_at(registry, dir / "cache" / "registry_index.sqlite");
    if (!opened) std::abort();
    index = *opened;
    auto db = index->lock();
    if (!db->execute("BEGIN")) std::abort();
    auto insert = db->prepare(
        "INSERT INTO registry_items (file_path, item_type, captured_at, audio_status, visual_status) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    const std::string mine = "me/local/" + qm::base::machine_name();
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
    const auto counts = *qm::services::count_failed_assets_of_both(*ix.index);
    audio = counts.audio;
    visual = counts.visual;
  }
  state.counters["audio"] = static_cast<double>(audio);
  state.counters["visual"] = static_cast<double>(visual);
}
BENCHMARK(BM_RetryCounts)->Unit(benchmark::kMillisecond);

// The floor: the same two counts as SQLite gives them, the identity's
// folder a range of bytes, on statements compiled once.
constexpr std::string_view kBareAudio =
    "SELECT COUNT(*) FROM registry_items WHERE audio_status = 'failed' AND item_type IN ('voice_memo','video') "
    "AND (NOT (file_path >= ?1 AND file_path < ?2) OR (file_path >= ?3 AND file_path < ?4))";
constexpr std::string_view kBareVisual =
    "SELECT COUNT(*) FROM registry_items WHERE visual_status = 'failed' AND item_type IN ('photo','video') "
    "AND (NOT (file_path >= ?1 AND file_path < ?2) OR (file_path >= ?3 AND file_path < ?4))";

std::pair<std::int64_t, std::int64_t> bare_counts(Index& ix) {
  auto db = ix.index->lock();
  const std::string outer = ix.registry.string(), inner = outer + "/me/local/" + qm::base::machine_name();
  std::int64_t counts[2] = {0, 0};
  int at = 0;
  for (std::string_view sql : {kBareAudio, kBareVisual}) {
    auto stmt = db->prepare_cached(sql);
    if (!stmt) std::abort();
    (void)stmt->bind(1, outer + "/");
    (void)stmt->bind(2, outer + "0");
    (void)stmt->bind(3, inner + "/");
    (void)stmt->bind(4, inner + "0");
    if (!stmt->step().value_or(false)) std::abort();
    counts[at++] = stmt->integer(0).value_or(-1);
  }
  return {counts[0], counts[1]};
}

void BM_RetryCountsBareSql(benchmark::State& state) {
  Index& ix = shared_index();
  for (auto _ : state) benchmark::DoNotOptimize(bare_counts(ix));
  auto [audio, visual] = bare_counts(ix);
  state.counters["audio"] = static_cast<double>(audio);
  state.counters["visual"] = static_cast<double>(visual);
}
BENCHMARK(BM_RetryCountsBareSql)->Unit(benchmark::kMillisecond);

// GET /retry-counts on the daemon's routes, in turns beside a route of a
// server of the same kind that answers the bare counts.
void BM_RetryCountsRouteInTurns(benchmark::State& state) {
  Index& ix = shared_index();
  auto daemon_state = qm::daemon::new_daemon_state();
  *daemon_state->registry_index->blocking_write() = ix.index;
  qm::daemon::StateStatusSource source(daemon_state);
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);
  auto started = qm::daemon::start_http_server(io, qm::daemon::HandlerContext{source, daemon_state}, 0);
  if (!started) std::abort();
  qm::http::Router router;
  (void)router.add(
      qm::http::Method::get, "/floor", {[&ix](qm::http::Request&) {
        auto [audio, visual] = bare_counts(ix);
        return qm::http::Reply::json(fmt::format(R"({{"audio":{},"ok":true,"visual":{}}})", audio, visual));
      }});
  auto floor_server = qm::http::Server::start(io, std::move(router), 0);
  if (!floor_server) std::abort();
  std::thread runner([&] { io.run(); });
  const auto get = [](std::uint16_t port, const char* target) {
    auto reply = qm::http::loopback_request(port, {.target = target}, std::chrono::seconds(10));
    if (!reply || reply->status != 200) std::abort();
    return reply->body;
  };
  if (get(started->port, "/retry-counts") != get((*floor_server)->port(), "/floor")) std::abort();
  qm::bench::Turns turns;
  for (auto _ : state)
    turns = qm::bench::in_turns(
        21, 20, [&] { get(started->port, "/retry-counts"); }, [&] { get((*floor_server)->port(), "/floor"); });
  const qm::bench::Spread ratio = qm::bench::spread_of(turns.ratios);
  state.counters["route_ms"] = qm::bench::spread_of(turns.ours_ms).median;
  state.counters["floor_ms"] = qm::bench::spread_of(turns.floor_ms).median;
  state.counters["ratio"] = ratio.median;
  state.counters["ratio_low"] = ratio.low;
  state.counters["ratio_high"] = ratio.high;
  started->server.reset();
  floor_server->reset();
  guard.reset();
  io.stop();
  runner.join();
}
BENCHMARK(BM_RetryCountsRouteInTurns)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
