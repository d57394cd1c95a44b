// Real-time factor of the speech engine through the daemon's client (engine
// process, HTTP upload, streamed events) against the same recognition done
// in this process with no engine around it (ffmpeg decode and pocketsphinx),
// on one file of speech made with flite at start. The counter "rtf" is
// seconds of audio per second of work (higher is faster); the client's
// overhead is the difference between the two.
#include <benchmark/benchmark.h>

#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core-lib/integrations/transcription/dezozodirud.h"
#include "core-lib/runtime/async.h"
#include "base/log.h"
#include "core/models/speech_models.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"
#include "stand-ins/vudu/recognizer.h"

namespace {

namespace fs = std::filesystem;
namespace tx = qm::integrations::transcription;

constexpr const char* kText =
    "the weather today will be cloudy in the morning with a chance of rain in the afternoon. "
    "please remember to call the office before noon and ask them to send the report. "
    "we will meet again next week to talk about the plans for the new garden and the house.";

struct Fixture {
  qm::testing::TempDir dir;
  fs::path wav = dir.path() / "speech.wav";
  double audio_secs = 0;
  Fixture() {
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    ::setenv("QM_CONFIG_DIR", (dir.path() / "config").c_str(), 1);
    qm::log::set_max_level(qm::log::Level::warn);
    const std::string cmd = "flite -voice rms -t '" + std::string(kText) + "' -o '" + wav.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    auto samples = qm::vudu::decode_audio(wav);
    if (!samples) std::abort();
    audio_secs = static_cast<double>(samples->size()) / qm::vudu::kSampleRate;
    auto model = qm::models::speech_model_path("pocketsphinx-en-us");
    if (!model) std::abort();
    fs::copy_file(qm::build_paths::vudu_model_manifest(), *model, fs::copy_options::overwrite_existing);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void report(benchmark::State& state, double busy_secs) {
  state.counters["audio_secs"] = fixture().audio_secs;
  state.counters["rtf"] = fixture().audio_secs * static_cast<double>(state.iterations()) / busy_secs;
}

void BM_PocketsphinxAlone(benchmark::State& state) {
  Fixture& f = fixture();
  auto recognizer = qm::vudu::Recognizer::load(qm::build_paths::vudu_model_manifest());
  if (!recognizer) state.SkipWithError("model not loaded");
  double busy = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto samples = qm::vudu::decode_audio(f.wav);
    std::string text;
    for (const qm::vudu::Span& span : qm::vudu::speech_spans(*samples))
      text +=
          (*recognizer)->recognise(std::span<const std::int16_t>(samples->data() + span.begin, span.end - span.begin));
    benchmark::DoNotOptimize(text);
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  report(state, busy);
}
BENCHMARK(BM_PocketsphinxAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThroughTheClient(benchmark::State& state) {
  Fixture& f = fixture();
  qm::runtime::Runtime rt(2);
  tx::EngineSettings settings;
  settings.program = fs::path(qm::build_paths::vudu_program());
  tx::Dezozodirud d = tx::new_dezozodirud("pocketsphinx-en-us",
                                          qm::models::speech_model_path("pocketsphinx-en-us")->string(), settings);
  auto ready = boost::asio::co_spawn(rt.executor(), tx::ensure_vudu_ready(d), boost::asio::use_future).get();
  if (!ready) state.SkipWithError("engine not ready");
  double busy = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto t = boost::asio::co_spawn(rt.executor(), tx::transcribe_with_vudu(d, f.wav, std::nullopt, false, {}, nullptr),
                                   boost::asio::use_future)
                 .get();
    if (!t) state.SkipWithError("transcription failed");
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  report(state, busy);
}
BENCHMARK(BM_ThroughTheClient)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
