// The questions watcher over 5,000 cards: its first pass (every card counts
// as new and is read) and a steady pass (nothing changed: listings and
// modification times only). Aims: first pass under 2 s, steady under 50 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core-lib/workers/questions/questions_watcher.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace q = qm::workers::questions;

constexpr int kCards = 5000;

// A vault whose cards are open, answered and already taken, or set aside.
const qm::testing::TempDir& vault() {
  static const auto dir = [] {
    auto d = std::make_unique<qm::testing::TempDir>();
    const fs::path folder = *d / "vault/Registry/me/questions";
    fs::create_directories(folder);
    for (int i = 0; i < kCards; ++i) {
      const std::string slug = "q-" + std::to_string(i);
      std::string state = i % 3 == 0   ? "status: open\n"
                          : i % 3 == 1 ? "status: answered\nanswered_by: user\nanswered_at: 2026-05-01T09:00:00Z\n"
                                         "answer: \"yes\"\npicked_up_at: \"2026-05-01T09:00:05Z\"\n"
                                       : "status: dismissed\ndismissed_by: user\n";
      std::ofstream(folder / (slug + ".md")) << "---\nentity_type: question\nslug: " << slug
                                             << "\nquestion: \"Which account pays?\"\n" << state
                                             << "asked_by: dreamer:weekly\nurgency: low\n---\n\n# Question\n";
    }
    return d;
  }();
  return *dir;
}

q::WatcherOptions options() {
  q::WatcherOptions o{.registry = vault() / "vault/Registry"};
  o.delivery.list_round_sessions = [] { return qm::Result<std::vector<std::string>>(std::vector<std::string>{}); };
  o.delivery.send_text = [](std::string_view, std::string_view) -> qm::Result<void> { return {}; };
  o.spawn = [](const qm::rounds::SpawnRequest&) -> qm::Result<qm::rounds::SpawnedRound> { return qm::fail("not in a benchmark"); };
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

}  // namespace

BENCHMARK_MAIN();
