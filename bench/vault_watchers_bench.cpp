// The vault watchers' steady passes: the media watcher's scan of a library of
// 200k files that are all settled (one walk and one set look-up per file;
// aim under 2 s), and the reconciler's quick sweep of 50k asset notes that
// have not changed since the last sweep (metadata only; aim under 1 s),
// beside its floor: a bare walk of the same tree, one directory read a
// folder and one stat a note, nothing kept.
// The full sweep of as many notes reads each of them (aim under 0.3 s of a
// core at 100k).
// The full sweep of finished voice notes whose recordings exist (1 MB each,
// 2,000 of them by default: QM_BENCH_RECORDED_NOTES, QM_BENCH_RECORDING_KB)
// re-checks each recording's content; a recording unchanged since the last
// full sweep is not read again (aim: no recording bytes read in a steady
// sweep). The paced full sweep the worker runs after its first keeps its
// thread under 0.2% of a core (aim: a wall time near 500 times its CPU
// time, and never past 240 s).
// The counts can be lowered for a quick run: QM_BENCH_MEDIA_FILES and
// QM_BENCH_NOTES.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "core-lib/workers/media_watcher.h"
#include "core-lib/workers/reconciler.h"
#include "base/content_hash.h"
#include "base/log.h"
#include "platform/files.h"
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

// The reconciler's tree: a voice folder of `notes` notes, 200 a day folder.
int write_voice_notes(const fs::path& voice) {
  const int notes = count_from("QM_BENCH_NOTES", 50'000);
  for (int i = 0; i < notes; ++i) {
    const fs::path day = voice / "2025" / std::to_string(1 + i / 5000) / std::to_string(1 + (i / 200) % 25);
    if (i % 200 == 0) fs::create_directories(day);
    std::ofstream(day / ("n" + std::to_string(i) + ".md")) << "---\nstatus: done\naudio_status: done\n---\n\nBody\n";
  }
  return notes;
}

// The reconciler's inputs for a tree under `root`, its recordings in "rec".
qm::workers::reconciler::SweepInputs sweep_inputs(const fs::path& root) {
  return {.registry_dir = root / "Registry", .recordings_dir = root / "rec", .notes_dir = root / "Notes"};
}

// The floor: the folders read and each note stat-ed relative to its folder,
// as a C program would; answers the notes met.
std::uint64_t bare_walk(int parent, const char* name, int level) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = fdopendir(fd);
  std::uint64_t notes = 0;
  while (const dirent* e = readdir(dir)) {
    const std::size_t size = std::strlen(e->d_name);
    if (e->d_type == DT_DIR) {
      if (e->d_name[0] != '.' && level < 3) notes += bare_walk(fd, e->d_name, level + 1);
      continue;
    }
    struct stat st;
    if (size > 3 && std::memcmp(e->d_name + size - 3, ".md", 3) == 0 && fstatat(fd, e->d_name, &st, 0) == 0) ++notes;
  }
  closedir(dir);
  return notes;
}

void BM_BareNoteWalk(benchmark::State& state) {
  qm::testing::TempDir dir;
  const fs::path voice = dir.path() / "Registry" / "me" / "voice";
  const int notes = write_voice_notes(voice);
  for (auto _ : state) {
    std::uint64_t met = 0;
    const int fd = open(voice.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* top = fdopendir(fd);
    while (const dirent* e = readdir(top))
      if (e->d_type == DT_DIR && e->d_name[0] != '.') met += bare_walk(fd, e->d_name, 1);
    closedir(top);
    if (met != static_cast<std::uint64_t>(notes)) state.SkipWithError("the walk missed a note");
  }
  state.counters["notes"] = notes;
}
BENCHMARK(BM_BareNoteWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReconcilerQuickSweep(benchmark::State& state) {
  qm::log::set_max_level(qm::log::Level::warn);
  qm::testing::TempDir dir;
  const int notes = write_voice_notes(dir.path() / "Registry" / "me" / "voice");
  qm::workers::reconciler::SeenMtimes seen;
  const qm::workers::reconciler::SweepInputs inputs = sweep_inputs(dir.path());
  (void)qm::workers::reconciler::run_sweep(inputs, true, seen, nullptr);  // the full sweep reads them all once
  for (auto _ : state) {
    auto counts = qm::workers::reconciler::run_sweep(inputs, false, seen, nullptr);
    if (!counts || counts->skipped_unchanged != static_cast<std::uint64_t>(notes))
      state.SkipWithError("a quick sweep read a note");
  }
  state.counters["notes"] = notes;
}
BENCHMARK(BM_ReconcilerQuickSweep)->Unit(benchmark::kMillisecond)->Iterations(3);

// A steady quick sweep of a registry that holds photo notes beside the
// voice notes, half of each: the photos are not read here, but the walks
// that find the voice and media folders list their folders.
void BM_ReconcilerQuickSweepBesidePhotos(benchmark::State& state) {
  qm::log::set_max_level(qm::log::Level::warn);
  qm::testing::TempDir dir;
  const int notes = write_voice_notes(dir.path() / "Registry" / "me" / "voice");
  write_voice_notes(dir.path() / "Registry" / "me" / "photos");
  qm::workers::reconciler::SeenMtimes seen;
  const qm::workers::reconciler::SweepInputs inputs = sweep_inputs(dir.path());
  (void)qm::workers::reconciler::run_sweep(inputs, true, seen, nullptr);
  for (auto _ : state) {
    auto counts = qm::workers::reconciler::run_sweep(inputs, false, seen, nullptr);
    if (!counts || counts->skipped_unchanged != static_cast<std::uint64_t>(notes))
      state.SkipWithError("a quick sweep read a note");
  }
  state.counters["notes"] = 2 * notes;
}
BENCHMARK(BM_ReconcilerQuickSweepBesidePhotos)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first quick sweep after the full one, which found the quiet folders
// (and set their watches) as it read every note: it passes them over.
void BM_ReconcilerFirstQuickSweep(benchmark::State& state) {
  qm::log::set_max_level(qm::log::Level::warn);
  qm::testing::TempDir dir;
  const int notes = write_voice_notes(dir.path() / "Registry" / "me" / "voice");
  const qm::workers::reconciler::SweepInputs inputs = sweep_inputs(dir.path());
  for (auto _ : state) {
    state.PauseTiming();
    qm::workers::reconciler::SeenMtimes seen;
    (void)qm::workers::reconciler::run_sweep(inputs, true, seen, nullptr);
    state.ResumeTiming();
    auto counts = qm::workers::reconciler::run_sweep(inputs, false, seen, nullptr);
    if (!counts || counts->skipped_unchanged != static_cast<std::uint64_t>(notes))
      state.SkipWithError("a quick sweep read a note");
  }
  state.counters["notes"] = notes;
}
BENCHMARK(BM_ReconcilerFirstQuickSweep)->Unit(benchmark::kMillisecond)->Iterations(3);

// The full sweep of voice notes as the transcriber writes them: a front
// matter of a dozen keys and the transcript in the body. Every note is read.
void BM_ReconcilerFullSweep(benchmark::State& state) {
  qm::log::set_max_level(qm::log::Level::warn);
  qm::testing::TempDir dir;
  const int notes = count_from("QM_BENCH_NOTES", 50'000);
  const fs::path voice = dir.path() / "Registry" / "me" / "voice";
  std::string transcript;
  while (transcript.size() < 3000) transcript += "and then we walked down to the harbour to see the boats come in. ";
  for (int i = 0; i < notes; ++i) {
    const fs::path day = voice / "2025" / std::to_string(1 + i / 5000) / std::to_string(1 + (i / 200) % 25);
    if (i % 200 == 0) fs::create_directories(day);
    std::ofstream(day / ("n" + std::to_string(i) + ".md"))
        << "---\nstatus: done\naudio_status: done\nvisual_status: not_applicable\nmedia_type: voice_memo\n"
           "voice_source: apple_voice_memos\nsource_file: rec"
        << i
        << ".m4a\nsource_file_xxhash: 9f86d081884c7d65\nduration_secs: 93.4\n"
           "transcribed_at: 2025-03-01T10:00:00Z\ncaptured_at: 2025-03-01T09:58:00+01:00\n"
           "md_created_at: 2025-03-01T10:00:01Z\ntitle: A walk\nlatitude: 51.5\nlongitude: -0.12\n"
           "life_domains:\n- family\n- travel\n---\n\n# Voice Memo\n\n## Transcription\n\n"
        << transcript << "\n";
  }
  const qm::workers::reconciler::SweepInputs inputs = sweep_inputs(dir.path());
  for (auto _ : state) {
    qm::workers::reconciler::SeenMtimes seen;
    auto counts = qm::workers::reconciler::run_sweep(inputs, true, seen, nullptr);
    if (!counts || counts->checked != static_cast<std::uint64_t>(notes) || counts->skipped_unchanged != 0)
      state.SkipWithError("the full sweep did not read every note");
  }
  state.counters["notes"] = notes;
}
BENCHMARK(BM_ReconcilerFullSweep)->Unit(benchmark::kMillisecond)->Iterations(3);

// The bytes this process has read through read calls so far (the page
// cache's included), as /proc/self/io tells them.
std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

void BM_ReconcilerFullSweepRecorded(benchmark::State& state) {
  qm::log::set_max_level(qm::log::Level::warn);
  qm::testing::TempDir dir;
  const int notes = count_from("QM_BENCH_RECORDED_NOTES", 2'000);
  const std::size_t recording_bytes = static_cast<std::size_t>(count_from("QM_BENCH_RECORDING_KB", 1024)) << 10;
  const fs::path voice = dir.path() / "Registry" / "me" / "voice";
  const fs::path recordings = dir.path() / "rec";
  fs::create_directories(recordings);
  std::mt19937_64 random(7);
  std::string audio(recording_bytes, '\0');
  long long newest = 0;
  for (int i = 0; i < notes; ++i) {
    for (std::size_t at = 0; at + 8 <= audio.size(); at += 4096) {
      const std::uint64_t word = random();
      std::memcpy(audio.data() + at, &word, sizeof word);
    }
    const fs::path recording = recordings / ("rec" + std::to_string(i) + ".m4a");
    std::ofstream(recording, std::ios::binary) << audio;
    const fs::path day = voice / "2025" / std::to_string(1 + i / 5000) / std::to_string(1 + (i / 200) % 25);
    if (i % 200 == 0) fs::create_directories(day);
    std::ofstream(day / ("n" + std::to_string(i) + ".md"))
        << "---\nstatus: done\naudio_status: done\nvisual_status: not_applicable\nmedia_type: voice_memo\n"
           "voice_source: apple_voice_memos\nsource_file: rec"
        << i << ".m4a\nsource_file_xxhash: " << qm::base::file_xxhash(recording).value()
        << "\nduration_secs: 93.4\ntranscribed_at: 2025-03-01T10:00:00Z\n---\n\n# Voice Memo\n\nWords.\n";
    if (auto stamp = qm::platform::file_stamp(recording)) newest = std::max(newest, stamp->changed_ns);
  }
  // Recordings written a moment ago may still change within their time
  // stamps' grain: a steady vault's are older than that.
  while (qm::platform::latest_file_stamp_ns() < newest + 2'500'000'000LL)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const qm::workers::reconciler::SweepInputs inputs = sweep_inputs(dir.path());
  qm::workers::reconciler::SeenMtimes seen;
  (void)qm::workers::reconciler::run_sweep(inputs, true, seen, nullptr);  // the hour before
  std::uint64_t read = 0;
  for (auto _ : state) {
    const std::uint64_t before = bytes_read_so_far();
    auto counts = qm::workers::reconciler::run_sweep(inputs, true, seen, nullptr);
    read += bytes_read_so_far() - before;
    if (!counts || counts->checked != static_cast<std::uint64_t>(notes) || counts->source_changed != 0)
      state.SkipWithError("the full sweep did not find every recording unchanged");
  }
  state.counters["notes"] = notes;
  state.counters["MB_read_per_sweep"] = static_cast<double>(read) / state.iterations() / 1e6;
}
BENCHMARK(BM_ReconcilerFullSweepRecorded)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReconcilerPacedFullSweep(benchmark::State& state) {
  qm::log::set_max_level(qm::log::Level::warn);
  qm::testing::TempDir dir;
  const int notes = write_voice_notes(dir.path() / "Registry" / "me" / "voice");
  const qm::workers::reconciler::SweepInputs inputs = sweep_inputs(dir.path());
  const qm::workers::reconciler::SweepPace pace{};
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    qm::workers::reconciler::SeenMtimes seen;
    timespec cpu_began{}, cpu_ended{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_began);
    const auto began = std::chrono::steady_clock::now();
    auto counts = qm::workers::reconciler::run_sweep(inputs, true, seen, nullptr, &pace);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_ended);
    cpu += static_cast<double>(cpu_ended.tv_sec - cpu_began.tv_sec) + (cpu_ended.tv_nsec - cpu_began.tv_nsec) / 1e9;
    if (!counts || counts->checked != static_cast<std::uint64_t>(notes))
      state.SkipWithError("the paced sweep did not check every note");
  }
  state.counters["notes"] = notes;
  state.counters["cpu_percent_of_wall"] = 100 * cpu / wall;
}
BENCHMARK(BM_ReconcilerPacedFullSweep)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
