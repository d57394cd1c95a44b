// The money ledger reader over a rows file of 212 KB in one table of 200
// columns (11 known, 189 extra with long bank-export names), in two shapes:
// rows that fill every column, and short rows (id and amount only) under
// the wide header, the shape whose cost once grew with rows times columns.
// Aim for each: under 0.1 s and under 50 MB of heap at its peak (the
// counters `seconds` and `peak_heap_mb`).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "desktop-app/money/money_ledger.h"

namespace {

std::atomic<std::int64_t> heap_now{0};
std::atomic<std::int64_t> heap_peak{0};

void count_in(void* p) {
  if (p == nullptr) return;
  const auto now = heap_now.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {}
}

void count_out(void* p) {
  if (p != nullptr) heap_now.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}

}  // namespace

// The replacements pair malloc with free; GCC takes the pairing of the
// replaced operators for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  count_in(p);
  return p;
}
void operator delete(void* p) noexcept {
  count_out(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  count_out(p);
  std::free(p);
}

namespace {

constexpr std::size_t kFileBytes = 212 * 1024;
constexpr int kColumns = 200;

std::string rows_file(bool full_rows) {
  std::string header =
      "| id | date | account | bank text | amount | name | certainty | category | verbs | evidence | "
      "named_at |";
  std::string separator = "|---|---|---|---|---|---|---|---|---|---|---|";
  for (int i = 11; i < kColumns; ++i) {
    header += " Bank export column number " + std::to_string(i) + " as the bank names it |";
    separator += "---|";
  }
  std::string text = "# March\n\n" + header + "\n" + separator + "\n";
  for (int row = 0; text.size() < kFileBytes; ++row) {
    text += "| r" + std::to_string(row) + " |";
    if (full_rows) {
      text += " 2025-03-01 | main | CARD ICA | -12,50 | Food | named | groceries | keep | receipt | 2025-03-02T10:00 |";
      for (int i = 11; i < kColumns; ++i) text += " x |";
    } else {
      text += " | | | -12,50 |";
    }
    text += "\n";
  }
  return text;
}

void BM_ReadLedgerRows(benchmark::State& state) {
  const std::string text = rows_file(state.range(0) != 0);
  std::size_t rows = 0;
  double slowest = 0;
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t before = heap_now.load();
    heap_peak.store(before);
    const auto start = std::chrono::steady_clock::now();
    auto read = qm::desktop::read_ledger_rows(text);
    slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    rows = read.size();
    benchmark::DoNotOptimize(read);
    peak = std::max(peak, heap_peak.load() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["seconds"] = slowest;
  state.counters["peak_heap_mb"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadLedgerRows)->ArgName("full_rows")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
