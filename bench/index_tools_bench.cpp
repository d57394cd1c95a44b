// The agent's index and file tools on a 200k-note vault: get_stats (aim
// under 200 ms), query_assets of 1,000 rows (aim under 50 ms), query_assets
// of an agent's full-text query with snippets joined to the items beside
// the same SQL run bare on an open connection (aim within 1.1; the ratio to
// read is SnippetJoinInTurns', where the two run in turns), and
// find_vault_files over 200k files in one walk (aim under 1 s), and a
// one-row search through the tool server over a pipe pair beside its own
// floor: a connection opened read-only, one prepare and the same query, and
// the round trip of a no-op call (aim within 1.5; OneRowSearchInTurns). The index
// is filled by one bulk insert (its full-text rows too) and its log left as
// the insert left it; the files are empty notes in 2,000 folders.
//
// Run by hand: build/bench/index_tools_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench/interleaved.h"
#include "bench/tool_pipe.h"
#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/mcp/handlers/index_queries.h"
#include "core-lib/mcp/handlers/item_counts.h"
#include "core-lib/mcp/handlers/statistics.h"
#include "core-lib/mcp/handlers/tool_server.h"
#include "core-lib/mcp/handlers/vault_files.h"
#include "core-lib/mcp/testing/test_tools.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/log.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr int kNotes = 200'000;
constexpr const char* kPeople[] = {"Ann", "Bob", "Chen", "Dana", "Eli", "Fatima", "Gus", "Hana"};
constexpr const char* kPlaces[] = {"Amsterdam", "Utrecht", "Lisbon", "Porto", "Berlin", "Ghent"};
constexpr const char* kTypes[] = {"photo", "photo", "photo", "video", "voice_memo", "time_entry"};

struct Vault {
  qm::testing::TempDir dir;
  qm::mcp::ToolServer server;

  Vault() {
    const fs::path vault = dir / "vault";
    server.registry_dir = vault / "Registry";
    server.index_path = dir / "cache" / "registry_index.sqlite";
    server.config_path = dir / "config.json";
    fs::create_directories(server.registry_dir);
    auto index = qm::index::open_registry_index_at(server.registry_dir, server.index_path);
    if (!index) std::abort();
    auto db = (*index)->lock();
    if (!db->execute("BEGIN")) std::abort();
    auto insert = db->prepare(
        "INSERT INTO registry_items (file_path, item_type, captured_at, status, identity_id, people, locality, "
        "location_name, latitude, longitude, albums, caption, file_mtime) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, ?11, ?12, ?13)");
    std::mt19937 rng(7);
    for (int i = 0; i < kNotes; ++i) {
      insert->reset();
      (void)insert->bind(1, fmt::format("Registry/me/{:04}/{:06}.md", i % 2000, i));
      (void)insert->bind(2, kTypes[rng() % std::size(kTypes)]);
      (void)insert->bind(3, std::int64_t{1'500'000'000} + i * 600);
      (void)insert->bind(4, rng() % 10 == 0 ? "pending" : "done");
      (void)insert->bind(5, i % 3 == 0 ? "family" : "me");
      (void)insert->bind(6, fmt::format("{}, {}", kPeople[rng() % 8], kPeople[rng() % 8]));
      (void)insert->bind(7, kPlaces[rng() % 6]);
      (void)insert->bind(8, rng() % 4 == 0 ? "Home" : "");
      (void)insert->bind(9, 52.0 + (rng() % 1000) / 1000.0);
      (void)insert->bind(10, 4.0 + (rng() % 1000) / 1000.0);
      (void)insert->bind(11, rng() % 5 == 0 ? "Holidays" : "");
      (void)insert->bind(12, fmt::format("a walk by the river with w{} and w{}", rng() % 1000, rng() % 1000));
      (void)insert->bind(13, std::int64_t{1'700'000'000} + i);
      if (!insert->run()) std::abort();
    }
    if (!db->execute("INSERT INTO registry_fts (file_path, caption, transcription, ocr_text) SELECT file_path, "
                     "caption, '', '' FROM registry_items"))
      std::abort();
    if (!db->execute("COMMIT")) std::abort();
  }

  void make_files() {
    const fs::path notes = server.registry_dir.parent_path() / "Notes";
    for (int folder = 0; folder < 2000; ++folder) {
      const fs::path f = notes / fmt::format("{:04}", folder);
      fs::create_directories(f);
      for (int i = 0; i < kNotes / 2000; ++i) std::ofstream(f / fmt::format("{:06}.md", folder * 100 + i));
    }
  }
};

Vault& vault() {
  static std::unique_ptr<Vault> v = [] {
    qm::log::set_max_level(qm::log::Level::warn);
    return std::make_unique<Vault>();
  }();
  return *v;
}

void BM_GetStats(benchmark::State& state) {
  Vault& v = vault();
  for (auto _ : state) benchmark::DoNotOptimize(qm::mcp::handlers::get_stats(v.server));
}
BENCHMARK(BM_GetStats)->Unit(benchmark::kMillisecond);

// The peer: the same counts from four GROUP BY statements.
void BM_GetStatsByStatements(benchmark::State& state) {
  Vault& v = vault();
  for (auto _ : state) {
    auto db = qm::mcp::handlers::open_registry_sqlite(v.server.index_path);
    benchmark::DoNotOptimize(qm::mcp::handlers::count_sections_by_statements(*db));
  }
}
BENCHMARK(BM_GetStatsByStatements)->Unit(benchmark::kMillisecond);

void BM_QueryAssetsThousandRows(benchmark::State& state) {
  Vault& v = vault();
  qm::models::QueryAssetsParams p;
  p.item_type = "photo";
  p.limit = 1000;
  for (auto _ : state) benchmark::DoNotOptimize(qm::mcp::handlers::query_assets(v.server, p));
}
BENCHMARK(BM_QueryAssetsThousandRows)->Unit(benchmark::kMillisecond);

// The peer: the same filter answered by looking the type up and sorting.
void BM_QueryAssetsSortedLookup(benchmark::State& state) {
  Vault& v = vault();
  qm::models::QueryAssetsParams p;
  p.item_type = "photo";
  const auto built = *qm::mcp::handlers::build_asset_query(p, false);
  for (auto _ : state) {
    auto db = qm::mcp::handlers::open_registry_sqlite(v.server.index_path);
    benchmark::DoNotOptimize(qm::mcp::handlers::query_bound_items(*db, built.sql, built.values, 1000));
  }
}
BENCHMARK(BM_QueryAssetsSortedLookup)->Unit(benchmark::kMillisecond);

// An agent's query: the items whose caption holds a word (about 400 of the
// 200k), newest first, each with its highlighted snippet.
constexpr std::string_view kSnippetJoin =
    "SELECT r.file_path, datetime(r.captured_at, 'unixepoch') AS captured_date, r.people, r.locality, "
    "snippet(registry_fts, 1, '[', ']', '...', 8) AS caption_snippet FROM registry_fts JOIN registry_items r ON "
    "r.file_path = registry_fts.file_path WHERE registry_fts MATCH 'w417' ORDER BY r.captured_at DESC LIMIT 100";

void BM_QueryAssetsSnippetJoin(benchmark::State& state) {
  Vault& v = vault();
  qm::models::QueryAssetsParams p;
  p.query = std::string(kSnippetJoin);
  for (auto _ : state) benchmark::DoNotOptimize(qm::mcp::handlers::query_assets(v.server, p));
}
BENCHMARK(BM_QueryAssetsSnippetJoin)->Unit(benchmark::kMicrosecond);

// The peer: the same SQL on a connection opened once, every value read.
std::size_t snippet_join_bare(qm::index::Connection& db) {
  std::size_t bytes = 0;
  auto stmt = db.prepare(kSnippetJoin);
  while (stmt->step().value_or(false)) {
    for (int c = 0; c < stmt->column_count(); ++c) bytes += stmt->raw_text(c).size();
  }
  return bytes;
}

void BM_SnippetJoinBare(benchmark::State& state) {
  Vault& v = vault();
  auto db = qm::index::Connection::open_read_only(v.server.index_path);
  std::size_t bytes = 0;
  for (auto _ : state) bytes += snippet_join_bare(*db);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_SnippetJoinBare)->Unit(benchmark::kMicrosecond);

// The two above in turns, round after round, the order alternating: run one
// after the other, each for a second or two, their ratio moves with the
// machine's load between the two (from 0.85x to 1.7x on a shared machine). The
// counters are the medians of 21 rounds of 10 calls a side, and the spread of
// their ratios.
void BM_SnippetJoinInTurns(benchmark::State& state) {
  Vault& v = vault();
  qm::models::QueryAssetsParams p;
  p.query = std::string(kSnippetJoin);
  auto db = qm::index::Connection::open_read_only(v.server.index_path);
  std::size_t bytes = snippet_join_bare(*db);
  benchmark::DoNotOptimize(qm::mcp::handlers::query_assets(v.server, p));
  qm::bench::Turns turns;
  for (auto _ : state) {
    turns = qm::bench::in_turns(
        21, 10, [&] { benchmark::DoNotOptimize(qm::mcp::handlers::query_assets(v.server, p)); },
        [&] { bytes += snippet_join_bare(*db); });
  }
  benchmark::DoNotOptimize(bytes);
  qm::bench::count_turns(state, turns, "tool_ms", "bare_ms");
}
BENCHMARK(BM_SnippetJoinInTurns)->Unit(benchmark::kMillisecond)->Iterations(1);

// The tool server of this program (every tool, and the test tools' no-op)
// on the vault's index, driven over a pipe pair as an agent drives it.
std::unique_ptr<qm::mcp::ToolServer> tool_server_of(const Vault& v) {
  qm::mcp::ToolTable table = qm::mcp::build_tool_router();
  qm::mcp::testing::register_test_tools(table);
  return qm::mcp::assemble_tool_server(v.server.index_path, v.server.registry_dir, v.server.config_path, v.dir / "log",
                                       std::move(table));
}

// One item of the 200k by a word of its caption (about 400 hold it).
constexpr std::string_view kOneRow =
    "SELECT file_path, caption FROM registry_fts WHERE registry_fts MATCH 'w417' LIMIT 1";
constexpr std::string_view kOneRowCall =
    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"query_assets","arguments":{"query":)"
    R"("SELECT file_path, caption FROM registry_fts WHERE registry_fts MATCH 'w417' LIMIT 1"}}})";
constexpr std::string_view kNoopCall =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"noop","arguments":{}}})";

// The floor of one call: its own read-only connection, one prepare of the
// same statement, every value read, and nothing kept.
std::size_t one_row_bare(const fs::path& index_path) {
  auto db = qm::index::Connection::open_read_only_unshared(index_path);
  if (!db) std::abort();
  auto stmt = db->prepare(kOneRow);
  if (!stmt) std::abort();
  std::size_t bytes = 0;
  while (stmt->step().value_or(false)) {
    for (int c = 0; c < stmt->column_count(); ++c) bytes += stmt->raw_text(c).size();
  }
  return bytes;
}

void BM_OneRowSearchCall(benchmark::State& state) {
  Vault& v = vault();
  qm::bench::ToolPipe s(tool_server_of(v));
  if (s.call(kOneRowCall).find("Registry/me/") == std::string::npos) state.SkipWithError("no row");
  for (auto _ : state) benchmark::DoNotOptimize(s.call(kOneRowCall));
}
BENCHMARK(BM_OneRowSearchCall)->Unit(benchmark::kMicrosecond);

void BM_OneRowSearchFloor(benchmark::State& state) {
  Vault& v = vault();
  qm::bench::ToolPipe s(tool_server_of(v));
  std::size_t bytes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.call(kNoopCall));
    bytes += one_row_bare(v.server.index_path);
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_OneRowSearchFloor)->Unit(benchmark::kMicrosecond);

// The two above in turns (as SnippetJoinInTurns), 21 rounds of 200 calls a
// side: the call through the tool server against the no-op's round trip
// and the bare open, prepare and query.
void BM_OneRowSearchInTurns(benchmark::State& state) {
  Vault& v = vault();
  qm::bench::ToolPipe s(tool_server_of(v));
  std::size_t bytes = one_row_bare(v.server.index_path);
  if (s.call(kOneRowCall).find("Registry/me/") == std::string::npos) state.SkipWithError("no row");
  qm::bench::Turns turns;
  for (auto _ : state) {
    turns = qm::bench::in_turns(
        21, 200, [&] { benchmark::DoNotOptimize(s.call(kOneRowCall)); },
        [&] {
          benchmark::DoNotOptimize(s.call(kNoopCall));
          bytes += one_row_bare(v.server.index_path);
        });
  }
  benchmark::DoNotOptimize(bytes);
  qm::bench::count_turns(state, turns, "tool_ms");
}
BENCHMARK(BM_OneRowSearchInTurns)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FindVaultFiles(benchmark::State& state) {
  static const bool made = [] {
    vault().make_files();
    return true;
  }();
  (void)made;
  Vault& v = vault();
  qm::models::FindVaultFilesParams p;
  p.name = "*5.md";
  for (auto _ : state) benchmark::DoNotOptimize(qm::mcp::handlers::find_vault_files(v.server, p));
}
BENCHMARK(BM_FindVaultFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
