// Registry index on a synthetic vault of 10k and 100k asset notes with
// realistic front matter and transcripts: full rebuild, incremental update
// with nothing and with 1% changed (with, as their floor, a bare walk that
// reads every note's file time), a timeline range query, a full-text query,
// and two bare inserts of the same rows with no parsing and no swap: the
// peer the rebuild is held to (items loaded first, their indexes and
// full-text rows built after) and, beside it, the rows inserted into the
// schema as the daemon has it (indexes and full-text table present), each
// one transaction with prepared statements.
//
// Run by hand: build/bench/index_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/synthetic_notes.h"
#include "core-lib/services/registry_index/incremental.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/registry_index/timeline_queries.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "platform/folder_times.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm::index::Connection;
using qm::index::RegistryIndex;
using qm::index::RegistryIndexHandle;

// One generated vault per size, kept for the whole run.
struct Vault {
  qm::testing::TempDir dir;
  fs::path registry;
  std::vector<fs::path> notes;
  std::vector<qm::index::RegistryItemRow> rows;  // parsed once, for the bare insert

  explicit Vault(int count) : registry(dir / "Vault" / "Registry") {
    notes = qm::bench::write_synthetic_notes(registry, count);
    for (const auto& note : notes) {
      auto row = qm::index::build_registry_item_row(note);
      if (row) rows.push_back(std::move(*row));
    }
  }

  RegistryIndexHandle open(const std::string& name) {
    auto index = qm::index::open_registry_index_at(registry, dir / "cache" / name);
    if (!index) std::abort();
    return *index;
  }
};

Vault& vault(int count) {
  static std::map<int, std::unique_ptr<Vault>> vaults;
  auto& v = vaults[count];
  if (!v) v = std::make_unique<Vault>(count);
  return *v;
}

// A rebuilt index per size, shared by the update and query benchmarks.
RegistryIndexHandle& built_index(int count) {
  static std::map<int, RegistryIndexHandle> indexes;
  auto& index = indexes[count];
  if (!index) {
    index = vault(count).open("built.sqlite");
    if (!qm::index::rebuild_registry_index(*index, qm::index::no_progress())) std::abort();
  }
  return index;
}

void quiet() {
  if (std::getenv("QM_BENCH_LOG") == nullptr) qm::log::set_max_level(qm::log::Level::error);
}

void BM_FullRebuild(benchmark::State& state) {
  quiet();
  Vault& v = vault(static_cast<int>(state.range(0)));
  RegistryIndexHandle index = v.open("rebuild.sqlite");
  for (auto _ : state) {
    auto n = qm::index::rebuild_registry_index(*index, qm::index::no_progress());
    if (!n) state.SkipWithError(n.error().display().c_str());
  }
  state.counters["notes/s"] =
      benchmark::Counter(static_cast<double>(v.notes.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

// A new index file for each run of a bare insert (across repetitions too),
// opened outside the timing.
RegistryIndexHandle fresh_index(benchmark::State& state, Vault& v, std::string_view kind) {
  static int run = 0;
  state.PauseTiming();
  RegistryIndexHandle index = v.open(fmt::format("{}-{}.sqlite", kind, run++));
  state.ResumeTiming();
  return index;
}

// Both bare inserts end as the rebuild does, with the index safely in its
// file: the transaction commits unsynced, and the log is copied into the
// file only by the synced checkpoint after it. With the library's automatic
// checkpoint left on, the copy would run inside the unsynced commit, and the
// insert would be timed without ever syncing what it wrote.
bool start_bare_insert(Connection& db) {
  return db.execute("PRAGMA synchronous=OFF").has_value() && db.execute("PRAGMA wal_autocheckpoint=0").has_value();
}

// The peer the rebuild is held to: the database work of loading the same
// rows into the same final schema the fastest way we know (items first, then
// their indexes, then the full-text rows from the items), with the rows
// already in memory, into a new index file.
bool bare_insert(RegistryIndex& index, const Vault& v) {
  auto db = index.lock();
  bool ok = start_bare_insert(*db);
  auto tx = qm::index::Transaction::begin(*db);
  ok = ok && tx && db->execute("DROP TABLE registry_items") &&
       db->execute(qm::index::create_item_table_sql(qm::index::ItemTable::live));
  const std::string_view shadow = qm::index::kInsertShadowItemSql;
  auto items = db->prepare("INSERT INTO registry_items" + std::string(shadow.substr(shadow.find(" ("))));
  ok = ok && items;
  for (const auto& row : v.rows) ok = ok && qm::index::bind_registry_item_row(*items, row);
  ok = ok && db->execute(qm::index::kCreateItemIndexesSql) && db->execute(qm::index::kRefillFtsSql) && tx->commit() &&
       db->execute("PRAGMA synchronous=NORMAL");
  qm::index::checkpoint_wal(*db);
  return ok;
}

void BM_BareInsert(benchmark::State& state) {
  quiet();
  Vault& v = vault(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    RegistryIndexHandle index = fresh_index(state, v, "bare");
    if (!bare_insert(*index, v)) state.SkipWithError("bare insert failed");
  }
  state.counters["notes/s"] =
      benchmark::Counter(static_cast<double>(v.rows.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The rebuild and its peer in turns, each pair timed on the machine as it is
// at that moment, and every other pair the other way round: the machine's
// speed can swing by a tenth from one run to the next, which two benchmarks
// run one after the other take for a difference between them. The medians
// of the pairs are what the target is read from.
void BM_RebuildAgainstBare(benchmark::State& state) {
  quiet();
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  Vault& v = vault(static_cast<int>(state.range(0)));
  RegistryIndexHandle rebuilt = v.open("paired.sqlite");
  // The rebuild always has an old index to replace, as a person's has.
  if (!qm::index::rebuild_registry_index(*rebuilt, qm::index::no_progress())) {
    state.SkipWithError("the first rebuild failed");
    return;
  }
  std::vector<double> bare_ms, rebuild_ms, ratios;
  for (auto _ : state) {
    const fs::path fresh = v.dir / "cache" / "paired-bare.sqlite";
    double bare = 0, rebuild = 0;
    bool ok = true;
    auto time_bare = [&] {
      RegistryIndexHandle index = v.open(fresh.filename().string());
      const auto start = Clock::now();
      ok = bare_insert(*index, v) && ok;
      bare = ms(Clock::now() - start);
    };
    auto time_rebuild = [&] {
      const auto start = Clock::now();
      ok = qm::index::rebuild_registry_index(*rebuilt, qm::index::no_progress()).has_value() && ok;
      rebuild = ms(Clock::now() - start);
    };
    if (bare_ms.size() % 2 == 0) {
      time_bare();
      time_rebuild();
    } else {
      time_rebuild();
      time_bare();
    }
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fresh.string() + suffix);
    if (!ok) {
      state.SkipWithError("a bare insert or a rebuild failed");
      return;
    }
    bare_ms.push_back(bare);
    rebuild_ms.push_back(rebuild);
    ratios.push_back(rebuild / bare);
    state.SetIterationTime((bare + rebuild) / 1000);
  }
  state.counters["bare_ms"] = median(bare_ms);
  state.counters["rebuild_ms"] = median(rebuild_ms);
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

// Beside it, for comparison: the same rows inserted into the schema as the
// daemon opens it (items with their indexes and the full-text table
// present, each row's full-text row written beside it), one transaction,
// prepared statements, the rows already in memory.
void BM_BareInsertLiveSchema(benchmark::State& state) {
  quiet();
  Vault& v = vault(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    RegistryIndexHandle index = fresh_index(state, v, "live");
    auto db = index->lock();
    bool ok = start_bare_insert(*db);
    auto tx = qm::index::Transaction::begin(*db);
    const std::string_view shadow = qm::index::kInsertShadowItemSql;
    auto items = db->prepare("INSERT INTO registry_items" + std::string(shadow.substr(shadow.find(" ("))));
    auto fts =
        db->prepare("INSERT INTO registry_fts (file_path, caption, transcription, ocr_text) VALUES (?1, ?2, ?3, ?4)");
    std::string failure;
    auto check = [&](const qm::Result<void>& r) {
      if (!r && failure.empty()) failure = r.error().display();
      return r.has_value();
    };
    if (!tx || !items || !fts) failure = "could not start the insert";
    for (const auto& row : v.rows) {
      if (!failure.empty()) break;
      if (!check(qm::index::bind_registry_item_row(*items, row))) break;
      if (!row.caption && !row.transcription && !row.ocr_text) continue;
      check(fts->bind(1, row.file_path)) && check(fts->bind(2, row.caption.value_or(""))) &&
          check(fts->bind(3, row.transcription.value_or(""))) && check(fts->bind(4, row.ocr_text.value_or(""))) &&
          check(fts->run());
    }
    if (failure.empty()) check(tx->commit()) && check(db->execute("PRAGMA synchronous=NORMAL"));
    qm::index::checkpoint_wal(*db);
    if (!ok || !failure.empty()) {
      state.SkipWithError(("bare insert into the live schema failed: " + failure).c_str());
      break;
    }
  }
  state.counters["notes/s"] =
      benchmark::Counter(static_cast<double>(v.rows.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_IncrementalNothingChanged(benchmark::State& state) {
  quiet();
  RegistryIndexHandle& index = built_index(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto n = qm::index::update_registry_index(*index, qm::index::no_progress());
    if (!n || *n != 0) state.SkipWithError("unexpected re-index");
  }
}

void BM_IncrementalOnePercentChanged(benchmark::State& state) {
  quiet();
  const int count = static_cast<int>(state.range(0));
  Vault& v = vault(count);
  RegistryIndexHandle& index = built_index(count);
  std::int64_t shift = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++shift;
    for (std::size_t i = 0; i < v.notes.size(); i += 100)
      fs::last_write_time(v.notes[i], fs::file_time_type::clock::now() + std::chrono::seconds(shift * 10));
    state.ResumeTiming();
    auto n = qm::index::update_registry_index(*index, qm::index::no_progress());
    if (!n || *n != (v.notes.size() + 99) / 100) state.SkipWithError("unexpected re-index count");
  }
}

// The floor of an update that finds nothing changed: the registry's folders
// listed and each note's file time read (one stat relative to its open folder),
// on one thread, nothing compared.
void stat_walk(const fs::path& folder, std::size_t& notes) {
  qm::platform::FolderListing listing(folder);
  std::string_view name;
  qm::platform::EntryKind kind;
  while (listing.next(name, kind)) {
    if (kind == qm::platform::EntryKind::folder) {
      stat_walk(folder / name, notes);
    } else if (name.ends_with(".md") && listing.facts(name, true)) {
      ++notes;
    }
  }
}

void BM_StatWalk(benchmark::State& state) {
  quiet();
  Vault& v = vault(static_cast<int>(state.range(0)));
  std::size_t notes = 0;
  for (auto _ : state) {
    notes = 0;
    stat_walk(v.registry, notes);
    if (notes != v.notes.size()) state.SkipWithError("the walk missed notes");
  }
}

void BM_TimelineRangeQuery(benchmark::State& state) {
  quiet();
  RegistryIndexHandle& index = built_index(static_cast<int>(state.range(0)));
  std::size_t items = 0;
  for (auto _ : state) {
    auto r = qm::index::get_items(*index, 0, 4294967295u, std::nullopt, std::string("2021-03-01"),
                                  std::string("2021-03-31"), std::nullopt);
    if (!r)
      state.SkipWithError(r.error().display().c_str());
    else
      items = r->size();
  }
  state.counters["items"] = static_cast<double>(items);
}

void BM_FullTextQuery(benchmark::State& state) {
  quiet();
  RegistryIndexHandle& index = built_index(static_cast<int>(state.range(0)));
  std::size_t hits = 0;
  for (auto _ : state) {
    auto db = index->lock();
    auto stmt = db->prepare("SELECT file_path FROM registry_fts WHERE registry_fts MATCH ?1 ORDER BY rank LIMIT 50");
    (void)stmt->bind(1, "beach AND sunset");
    hits = 0;
    while (stmt->step().value_or(false)) ++hits;
  }
  state.counters["hits"] = static_cast<double>(hits);
}

constexpr int kSmall = 10'000;
constexpr int kLarge = 100'000;

BENCHMARK(BM_BareInsert)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareInsertLiveSchema)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullRebuild)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RebuildAgainstBare)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_IncrementalNothingChanged)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalOnePercentChanged)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StatWalk)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineRangeQuery)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullTextQuery)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

// The console table, then the figures the targets are read from, side by
// side: the rebuild against the bare insert with its indexes built after the
// rows, and the two updates against their limits.
class TargetReporter : public benchmark::ConsoleReporter {
 public:
  // In colour only on a terminal, as the library's own reporter does.
  TargetReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.benchmark_name();
      if (auto at = name.find("/iterations:"); at != std::string::npos) name.erase(at);
      ms_[name] = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMicrosecond ? 1e-3 : 1.0);
      if (name.starts_with("BM_RebuildAgainstBare/")) paired_[name.substr(name.find('/') + 1)] = run.counters;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (int n : {kSmall, kLarge}) {
      const auto rebuild = find("BM_FullRebuild", n), bare = find("BM_BareInsert", n);
      if (rebuild && bare)
        std::printf(
            "%d notes: rebuild %.0f ms, bare insert with indexes after the rows %.0f ms, ratio %.2fx (target 1.1x)\n",
            n, *rebuild, *bare, *rebuild / *bare);
      if (auto pairs = paired_.find(std::to_string(n)); pairs != paired_.end()) {
        auto& c = pairs->second;
        std::printf(
            "%d notes, in turns: rebuild %.0f ms, bare insert with indexes after the rows %.0f ms (medians of "
            "the pairs), ratio %.2fx (%.2f-%.2fx) (target 1.1x)\n",
            n, c["rebuild_ms"].value, c["bare_ms"].value, c["ratio"].value, c["ratio_min"].value, c["ratio_max"].value);
      }
      if (auto same = find("BM_IncrementalNothingChanged", n))
        std::printf("%d notes: update with nothing changed %.0f ms (target under 250 ms at 100k)\n", n, *same);
      if (auto some = find("BM_IncrementalOnePercentChanged", n))
        std::printf("%d notes: update with 1%% changed %.0f ms (target under 800 ms at 100k)\n", n, *some);
    }
  }

 private:
  std::optional<double> find(const std::string& bench, int n) const {
    auto it = ms_.find(bench + "/" + std::to_string(n));
    if (it == ms_.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, double> ms_;
  std::map<std::string, benchmark::UserCounters> paired_;  // by the count of notes
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
