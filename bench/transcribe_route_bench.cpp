// Wall time of the `transcribe` command through the vault's daemon (import,
// event stream, the daemon's speech engine, the transcript read back from the
// note) against `transcribe --text-only` (an engine started by the command
// itself), on the same minute of flite speech, in the same run. The daemon
// runs for the whole benchmark, as it does for a person; each daemon-route
// run gets a copy that differs in one inaudible bit, so that it is imported
// anew rather than answered from the library.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/codec.h"
#include "core/models/config_record.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/speech.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kSentence =
    "the weather today will be cloudy in the morning with a chance of rain in the afternoon. "
    "please remember to call the office before noon and ask them to send the report. "
    "we will meet again next week to talk about the plans for the new garden and the house. ";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the program with `args` to its end; its exit status.
int run(const std::vector<std::string>& args, bool wait = true, pid_t* started = nullptr) {
  std::vector<std::string> argv_s{qm::build_paths::daemon_program()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  if (started) *started = pid;
  if (!wait) return 0;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Fixture {
  qm::testing::TempDir dir;
  fs::path wav = dir.path() / "minute.wav";
  double audio_secs = 0;
  pid_t daemon = 0;
  int copies = 0;

  Fixture() {
    ::setenv("HOME", (dir.path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    ::setenv("USER", "bench", 1);
    ::unsetenv("QM_CONFIG_DIR");
    fs::create_directories(dir.path() / "home");
    std::string text;
    for (int i = 0; i < 4; ++i) text += kSentence;
    if (!qm::testing::make_speech(wav, text)) std::abort();
    audio_secs = static_cast<double>(fs::file_size(wav) - 44) / (2 * 16000);

    // A fresh home's vault, its speech model the one this machine has.
    if (run({"daemon", "--once"}) != 0) std::abort();
    const fs::path config_file = dir.path() / "config" / "Tallyfern" / "config.json";
    auto config = qm::codec::read_from_text<qm::models::AppConfig>(slurp(config_file));
    if (!config) std::abort();
    config->whisper_model = "pocketsphinx-en-us";
    std::ofstream(config_file, std::ios::trunc) << qm::codec::to_json_text(*config);

    run({"daemon"}, false, &daemon);
    for (int i = 0; i < 600 && !port_file_exists(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The first job loads the engine's model; a person's daemon has done so
    // long before.
    if (run({"transcribe", fresh_copy().string()}) != 0) std::abort();
  }
  ~Fixture() {
    if (daemon > 0) {
      ::kill(daemon, SIGTERM);
      ::waitpid(daemon, nullptr, 0);
    }
  }
  bool port_file_exists() const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir.path() / "data", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() == "daemon.port") return true;
    return false;
  }
  // The recording with the low byte of its last sample changed.
  fs::path fresh_copy() {
    const fs::path copy = dir.path() / ("copy-" + std::to_string(++copies) + ".wav");
    std::string bytes = slurp(wav);
    bytes[bytes.size() - 2] = static_cast<char>(copies);
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void timed(benchmark::State& state, const std::vector<std::string>& args_before_file, bool fresh_each) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = fresh_each ? f.fresh_copy() : f.wav;
    std::vector<std::string> args = args_before_file;
    args.push_back(file.string());
    state.ResumeTiming();
    if (run(args) != 0) state.SkipWithError("transcribe failed");
  }
  state.counters["audio_secs"] = f.audio_secs;
}

void BM_TranscribeTextOnly(benchmark::State& state) {
  timed(state, {"transcribe", "--text-only", "-m", "pocketsphinx-en-us"}, false);
}
void BM_TranscribeThroughDaemon(benchmark::State& state) { timed(state, {"transcribe"}, true); }

BENCHMARK(BM_TranscribeTextOnly)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TranscribeThroughDaemon)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
