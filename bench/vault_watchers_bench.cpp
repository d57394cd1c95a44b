// The vault watchers' steady passes: the media watcher's scan of a library of
// 200k files that are all settled (one walk and one set look-up per file;
// aim under 2 s), and the reconciler's quick sweep of 50k asset notes that
// have not changed since the last sweep (metadata only; aim under 1 s).
// The counts can be lowered for a quick run: QM_BENCH_MEDIA_FILES and
// QM_BENCH_NOTES.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core-lib/workers/media_watcher.h"
#include "core-lib/workers/reconciler.h"
#include "base/log.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

int count_from(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

void BM_MediaWatcherSteadyScan(benchmark::State& state) {
  qm::log::set_max_level(qm::log::Level::warn);
  qm::testing::TempDir dir;
  const int files = count_from("QM_BENCH_MEDIA_FILES", 200'000);
  const fs::path library = dir.path() / "Pictures";
  for (int folder = 0; folder * 1000 < files; ++folder) {
    const fs::path sub = library / std::to_string(2000 + folder % 25) / std::to_string(folder);
    fs::create_directories(sub);
    for (int i = folder * 1000; i < files && i < (folder + 1) * 1000; ++i)
      std::ofstream(sub / ("IMG_" + std::to_string(i) + (i % 10 == 0 ? ".mov" : ".jpg")));
  }
  qm::workers::MediaScanner scanner({.registry_dir = dir.path() / "Registry",
                                     .media_dir = dir.path() / "Media",
                                     .identity_folder = "me",
                                     .identity_id = std::nullopt,
                                     .folders = std::vector<fs::path>{library}});
  scanner.mark_settled(scanner.candidates());
  for (auto _ : state) {
    auto tally = scanner.scan(nullptr, nullptr, nullptr, nullptr);
    if (tally.candidates != 0) state.SkipWithError("a settled file came back as a candidate");
  }
  state.counters["files"] = files;
}
BENCHMARK(BM_MediaWatcherSteadyScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReconcilerQuickSweep(benchmark::State& state) {
  qm::log::set_max_level(qm::log::Level::warn);
  qm::testing::TempDir dir;
  const int notes = count_from("QM_BENCH_NOTES", 50'000);
  const fs::path voice = dir.path() / "Registry" / "me" / "voice";
  for (int i = 0; i < notes; ++i) {
    const fs::path day = voice / "2025" / std::to_string(1 + i / 5000) / std::to_string(1 + (i / 200) % 25);
    if (i % 200 == 0) fs::create_directories(day);
    std::ofstream(day / ("n" + std::to_string(i) + ".md")) << "---\nstatus: done\naudio_status: done\n---\n\nBody\n";
  }
  qm::workers::reconciler::SeenMtimes seen;
  const qm::workers::reconciler::SweepInputs inputs{
      .registry_dir = dir.path() / "Registry", .recordings_dir = dir.path() / "rec", .notes_dir = dir.path() / "Notes"};
  (void)qm::workers::reconciler::run_sweep(inputs, true, seen, nullptr);  // the full sweep reads them all once
  for (auto _ : state) {
    auto counts = qm::workers::reconciler::run_sweep(inputs, false, seen, nullptr);
    if (!counts || counts->skipped_unchanged != static_cast<std::uint64_t>(notes))
      state.SkipWithError("a quick sweep read a note");
  }
  state.counters["notes"] = notes;
}
BENCHMARK(BM_ReconcilerQuickSweep)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
