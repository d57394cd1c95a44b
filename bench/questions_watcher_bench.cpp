// The questions watcher over 5,000 cards: its first pass (every card counts
// as new and is read) and a steady pass (nothing changed: the folders' change
// events tell it so, and no card is looked up), beside a whole reading of the
// cards' times, which every steady pass made before. Aims: first pass under
// 2 s, steady under 50 ms.
//
// BM_ThousandChangedCards times the pass that takes 1,000 of 10,000 cards
// changed at once into the registry index.
//
// BM_IdleCpu runs the watcher's own thread over 10,000 cards for 30 s at its
// 2-second pass and prints the share of a core it took, alone and with a
// whole reading of the cards added at each pass (the watcher as it was).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core-lib/vault/question_cards.h"
#include "core-lib/workers/questions/questions_watcher.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "platform/testing/file_clock.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace q = qm::workers::questions;

constexpr int kCards = 5000;

void write_cards(const fs::path& folder, int count) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const std::string slug = "q-" + std::to_string(i);
    std::string state = i % 3 == 0   ? "status: open\n"
                        : i % 3 == 1 ? "status: answered\nanswered_by: user\nanswered_at: 2026-05-01T09:00:00Z\n"
                                       "answer: \"yes\"\npicked_up_at: \"2026-05-01T09:00:05Z\"\n"
                                     : "status: dismissed\ndismissed_by: user\n";
    std::ofstream(folder / (slug + ".md"))
        << "---\nentity_type: question\nslug: " << slug << "\nquestion: \"Which account pays?\"\n"
        << state << "asked_by: dreamer:weekly\nurgency: low\n---\n\n# Question\n";
  }
}

// A vault whose cards are open, answered and already taken, or set aside.
const qm::testing::TempDir& vault() {
  static const auto dir = [] {
    auto d = std::make_unique<qm::testing::TempDir>();
    write_cards(*d / "vault/Registry/me/questions", kCards);
    return d;
  }();
  return *dir;
}

q::WatcherOptions options(const fs::path& registry = vault() / "vault/Registry") {
  q::WatcherOptions o{.registry = registry};
  o.delivery.list_round_sessions = [] { return qm::Result<std::vector<std::string>>(std::vector<std::string>{}); };
  o.delivery.send_text = [](std::string_view, std::string_view) -> qm::Result<void> { return {}; };
  o.spawn = [](const qm::rounds::SpawnRequest&) -> qm::Result<qm::rounds::SpawnedRound> {
    return qm::fail("not in a benchmark");
  };
  o.find_agent = [] { return std::optional<std::string>(); };
  o.list_sessions = [] { return qm::Result<std::vector<std::string>>(std::vector<std::string>{}); };
  o.session_done = [](std::string_view) { return false; };
  o.sweeper_done = [] { return false; };
  o.slow_duties = false;
  return o;
}

void BM_FirstPass(benchmark::State& state) {
  vault();
  for (auto _ : state) {
    q::QuestionsWatcher watcher(options());
    watcher.pass();
  }
}
BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond);

void BM_SteadyPass(benchmark::State& state) {
  q::QuestionsWatcher watcher(options());
  watcher.pass();
  for (auto _ : state) watcher.pass();
}
BENCHMARK(BM_SteadyPass)->Unit(benchmark::kMillisecond);

void BM_WholeReading(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qm::vault::snapshot_question_cards(vault() / "vault/Registry"));
}
BENCHMARK(BM_WholeReading)->Unit(benchmark::kMillisecond);

// 1,000 of 10,000 cards changed at once, with the registry index open: the
// pass that takes them (every changed card read, its row written; the rows
// of a pass go in one transaction).
void BM_ThousandChangedCards(benchmark::State& state) {
  const auto dir = std::make_unique<qm::testing::TempDir>();
  const fs::path questions = *dir / "vault/Registry/me/questions";
  write_cards(questions, 10000);
  auto opened = qm::index::open_registry_index_at(*dir / "vault/Registry", *dir / "index.sqlite");
  if (!opened) {
    state.SkipWithError("no index");
    return;
  }
  q::WatcherOptions o = options(*dir / "vault/Registry");
  o.index = std::make_shared<q::IndexSlot>(*opened);
  q::QuestionsWatcher watcher(o);
  watcher.pass();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    for (int i = 0; i < 1000; ++i)
      std::ofstream(questions / ("q-" + std::to_string(i * 10) + ".md"))
          << "---\nentity_type: question\nslug: q-" << i * 10 << "\nquestion: \"Which account pays " << round
          << "?\"\nstatus: open\nasked_by: dreamer:weekly\n---\n\n# Question\n";
    qm::testing::wait_past_changes(questions);
    state.ResumeTiming();
    watcher.pass();
  }
}
BENCHMARK(BM_ThousandChangedCards)->Unit(benchmark::kMillisecond)->Iterations(5);

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

void BM_IdleCpu(benchmark::State& state) {
  static const auto dir = [] {
    auto d = std::make_unique<qm::testing::TempDir>();
    write_cards(*d / "vault/Registry/me/questions", 10000);
    return d;
  }();
  const fs::path registry = *dir / "vault/Registry";
  const bool whole_reading = state.range(0) != 0;
  for (auto _ : state) {
    q::QuestionsWatcher watcher(options(registry));
    watcher.start();
    while (watcher.passes() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread reader;
    if (whole_reading)
      reader = std::thread([&] {
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, std::chrono::seconds(2), [&] { return done; }))
          benchmark::DoNotOptimize(qm::vault::snapshot_question_cards(registry));
      });
    const double cpu_before = cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(30));
    const double cpu = cpu_seconds() - cpu_before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    wake.notify_all();
    if (reader.joinable()) reader.join();
    watcher.stop();
    state.counters["core_percent"] = 100.0 * cpu / wall;
    state.counters["lookups"] = static_cast<double>(watcher.lookups());
  }
}
BENCHMARK(BM_IdleCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
