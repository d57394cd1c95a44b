// The engine client against the real engine program of this build: real
// recognition of speech made with flite, and each failure path through the
// engine's scripted mode (VUDU_SCRIPT).
#include "core-lib/integrations/transcription/dezozodirud.h"

#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "core-lib/integrations/transcription/transcription_stats.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/models/speech_models.h"
#include "platform/child_process.h"
#include "platform/system.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/stuck_fifo.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/speech.h"

namespace qm::integrations::transcription {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::string_view kModel = "pocketsphinx-en-us";

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EngineClient : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    env_.set("QM_CONFIG_DIR", (dir_.path() / "config").string());
    env_.unset("VUDU_SCRIPT");
    fs::create_directories(dir_.path() / "config");
    config::invalidate_config_cache();
    auto file = models::speech_model_path(kModel);
    ASSERT_TRUE(file);
    fs::copy_file(qm::build_paths::vudu_model_manifest(), *file, fs::copy_options::overwrite_existing);
    model_file_ = *file;
    log::set_max_level(log::Level::debug);
    log::set_sink([this](log::Level level, std::string_view, std::string_view message) {
      std::lock_guard guard(mutex_);
      lines_.emplace_back(message);
      levels_.push_back(level);
    });
  }
  void TearDown() override {
    log::set_sink({});
    log::set_max_level(log::Level::info);
    config::invalidate_config_cache();
  }

  bool logged(std::string_view text) { return level_of(text).has_value(); }
  std::optional<log::Level> level_of(std::string_view text) {
    std::lock_guard guard(mutex_);
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i] == text) return levels_[i];
    return std::nullopt;
  }
  bool logged_matching(std::string_view prefix, std::string_view suffix) {
    std::lock_guard guard(mutex_);
    for (const auto& l : lines_)
      if (l.starts_with(prefix) && l.ends_with(suffix) &&
          l.find_first_not_of("0123456789", prefix.size()) == l.size() - suffix.size())
        return true;
    return false;
  }
  int count_logged_prefix(std::string_view prefix) {
    std::lock_guard guard(mutex_);
    int n = 0;
    for (const auto& l : lines_) n += l.starts_with(prefix) ? 1 : 0;
    return n;
  }

  void script(std::string_view json) {
    const fs::path p = dir_.path() / "scenario.json";
    std::ofstream(p) << json;
    env_.set("VUDU_SCRIPT", p.string());
  }
  void configure(bool cpu_only, bool gpu_only) {
    auto c = config::load_config();
    ASSERT_TRUE(c);
    c->cpu_only_transcription = cpu_only;
    c->gpu_only_transcription = gpu_only;
    ASSERT_TRUE(config::save_config_and_refresh_cache(*c));
  }

  EngineSettings settings() {
    EngineSettings s;
    s.program = fs::path(qm::build_paths::vudu_program());
    s.spawn.ready = 10s;
    s.load_retry_base = 50ms;
    s.stream_retry_base = 20ms;
    return s;
  }
  Dezozodirud handle() { return handle(settings()); }
  Dezozodirud handle(EngineSettings s) { return new_dezozodirud(std::string(kModel), model_file_.string(), s); }

  template <class T>
  T run(runtime::Task<T> task) {
    return asio::co_spawn(rt_.executor(), std::move(task), asio::use_future).get();
  }
  Result<void> ready(const Dezozodirud& d) { return run(ensure_vudu_ready(d)); }
  std::expected<Transcript, TranscribeError> transcribe(const Dezozodirud& d, const fs::path& audio,
                                                        ProgressCallback cb = {}, PreemptFlag preempt = {}) {
    return run(transcribe_with_vudu(d, audio, std::nullopt, false, std::move(cb), std::move(preempt)));
  }

  // Speech made now with flite's clearest voice.
  fs::path speech(std::string_view words) {
    const fs::path wav = dir_.path() / "speech.wav";
    EXPECT_TRUE(qm::testing::make_speech(wav, words));
    return wav;
  }
  fs::path some_file() {
    const fs::path p = dir_.path() / "clip.wav";
    std::ofstream(p) << "RIFF";
    return p;
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  fs::path model_file_;
  runtime::Runtime rt_{2};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<log::Level> levels_;
};

TEST_F(EngineClient, RecognisesSpeechAfterFallingBackToTheCpu) {
  const fs::path wav = speech("the quick brown fox jumps over the lazy dog");
  Dezozodirud d = handle();
  ASSERT_TRUE(ready(d)) << "engine not ready";
  // This machine has no GPU: the engine refuses, and the client falls back.
  // Where no graphics device exists the failed GPU try is only a debug line.
  EXPECT_EQ(level_of("Failed to load model with GPU: Vudu load_model failed: no GPU device: this engine runs on "
                     "the CPU only. Retrying without GPU..."),
            platform::gpu_device_present() ? log::Level::warn : log::Level::debug);
  EXPECT_TRUE(logged("Vudu model loaded successfully without GPU (CPU-only fallback)"));
  EXPECT_EQ(whisper_backend(d), WhisperBackend::cpu_fallback);

  std::vector<TranscriptionProgress> seen;
  auto t = transcribe(d, wav, [&](TranscriptionProgress p) { seen.push_back(std::move(p)); });
  ASSERT_TRUE(t) << transcribe_error_text(t.error());
  int heard = 0;
  for (std::string_view w : {"quick", "brown", "fox", "jumps", "over", "lazy", "dog"})
    heard += t->text.find(w) != std::string::npos ? 1 : 0;
  EXPECT_GE(heard, 5) << t->text;
  EXPECT_EQ(t->detected_language, "en");
  ASSERT_TRUE(t->end_secs);
  EXPECT_GT(*t->end_secs, 1.0);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().partial_text, t->text);
  EXPECT_TRUE(logged("Vudu process already initialized and alive"));

  const std::string stats = read_file(base::app_logs_dir() / kStatsFileName);
  EXPECT_NE(stats.find(R"("model":"pocketsphinx-en-us","backend":"cpu")"), std::string::npos) << stats;
  EXPECT_NE(stats.find(R"("detected_language":"en")"), std::string::npos) << stats;
  EXPECT_EQ(std::count(stats.begin(), stats.end(), '\n'), 1);
}

TEST_F(EngineClient, StartFailures) {
  script(R"({"stderr": ["fatal: no device", "second"], "exit_before_ready": true})");
  auto r = ready(handle());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("Failed to parse sona ready signal: ")) << r.error().display();
  EXPECT_TRUE(r.error().display().ends_with("\n\nsona stderr: fatal: no device")) << r.error().display();

  script(R"({"ready_line": "{\"status\":\"ready\",\"port\":1} {}"})");
  r = ready(handle());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("Failed to parse sona ready signal: ")) << r.error().display();

  script(R"({"silent_before_ready": true, "stderr": ["warming up"]})");
  EngineSettings s = settings();
  // Long enough for a slow start (a sanitizer build on a busy machine) to
  // have written its stderr line before the wait ends.
  s.spawn.ready = 2s;
  r = ready(handle(s));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Failed to read sona ready signal: no ready line within 2 s\n\nsona stderr: warming up");
  EXPECT_EQ(running_engines(), 0);

  s.program = dir_.path() / "no-such-vudu";
  r = ready(handle(s));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("Failed to spawn sona binary at " + s.program->string() + ": "));
}

TEST_F(EngineClient, LoadFailures) {
  script(R"({"load": [{"status": 500, "body": "out of memory"}]})");
  configure(true, false);
  auto r = ready(handle());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Failed to load model in CPU-only mode: Vudu load_model failed: out of memory");
  EXPECT_TRUE(logged("CPU-only transcription enabled; skipping GPU attempt"));

  configure(false, true);
  r = ready(handle());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "GPU-only transcription is enabled but sona failed to load the model with GPU: Vudu load_model failed: "
            "out of memory. Disable 'GPU-only transcription' in Settings to allow CPU fallback.");

  configure(false, false);
  script(R"({"load": [{"die": true}]})");
  r = ready(handle());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Failed to load model even without GPU: Vudu process died during model loading\n\nsona stderr: vudu: "
            "the engine crashed while loading the model");

  // A model file that is missing where the handle says it is: the engine's 404.
  script("{}");
  Dezozodirud d = new_dezozodirud(std::string(kModel), (dir_.path() / "elsewhere.bin").string(), settings());
  r = ready(d);
  ASSERT_FALSE(r);
  EXPECT_TRUE(
      r.error().display().starts_with("Failed to load model even without GPU: Vudu load_model failed: "
                                      "model file not found: "))
      << r.error().display();
  EXPECT_EQ(running_engines(), 0);
}

TEST_F(EngineClient, GpuRetryRecyclesTheCpuEngineUnlessATranscriptionRuns) {
  EngineSettings s = settings();
  s.gpu_retry = 0s;
  Dezozodirud d = handle(s);
  ASSERT_TRUE(ready(d));
  {
    auto busy = d.state->in_flight.try_lock();
    ASSERT_TRUE(busy);
    ASSERT_TRUE(ready(d));
    EXPECT_TRUE(logged("Vudu is on the CPU fallback but a transcription is in flight; deferring the Metal retry"));
  }
  ASSERT_TRUE(ready(d));
  // The age is whole seconds since the GPU try: 0, or more on a busy machine.
  EXPECT_TRUE(logged_matching("Vudu is running on the CPU fallback (last GPU attempt: ",
                              "s ago); recycling it to retry Metal"));
  EXPECT_EQ(count_logged_prefix("Vudu model loaded successfully without GPU"), 2);

  // A CPU engine by configuration stays when the switch is turned off, once
  // the handle has no GPU try on record: it is recycled.
  configure(true, false);
  Dezozodirud c = handle(settings());
  ASSERT_TRUE(ready(c));
  EXPECT_EQ(whisper_backend(c), WhisperBackend::cpu_by_config);
  configure(false, false);
  ASSERT_TRUE(ready(c));
  EXPECT_TRUE(
      logged("Vudu is running on the CPU fallback (last GPU attempt: never in this process); recycling it "
             "to retry Metal"));
}

TEST_F(EngineClient, AtMostTwoEnginesRunAtOnce) {
  Dezozodirud a = handle(), b = handle();
  ASSERT_TRUE(ready(a));
  ASSERT_TRUE(ready(b));
  EngineSettings s = settings();
  s.spawn.engine_place = 200ms;
  auto r = ready(handle(s));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Too many speech engines are running (2); none ended within 0.2 s");
  a = Dezozodirud{};
  EXPECT_TRUE(ready(handle(s)));
}

struct StreamCase {
  const char* name;
  std::string answer;
  std::string expect;  // the transcript, or the error's text
  int requests = 1;
};

TEST_F(EngineClient, StreamOutcomes) {
  const std::string seg = R"({\"type\":\"segment\",\"start\":0,\"end\":1.5,\"text\":\" hello\"})";
  const StreamCase cases[] = {
      {"server error", R"({"status": 500, "body": "decoder crashed"})", "Vudu transcribe failed: decoder crashed"},
      {"line split across chunks",
       R"({"chunks": ["{\"type\":\"segment\",\"start\":0,\"end\":1.5,\"te", "xt\":\" hel", "lo\"}\n{\"type\":\"result\",\"text\":\"x\"}\n"]})",
       " hello"},
      {"result only", R"({"events": ["{\"type\":\"result\",\"text\":\" from result\"}"]})", " from result"},
      {"nothing", R"({"events": ["{\"type\":\"progress\",\"progress\":50}", "not json", ""]})",
       "No segments found in transcription"},
      {"error event", (R"({"events": [")" + seg + R"(", "{\"type\":\"error\",\"message\":\"decoder lost\"}"]})"),
       "Vudu error: decoder lost"},
      {"drop after a segment", (R"({"events": [")" + seg + R"("], "then": "drop"})"), "Vudu stream error: ", 1},
      {"drop before any segment", R"({"events": ["{\"type\":\"progress\",\"progress\":5}"], "then": "drop"})",
       "Vudu stream error: ", 3},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    script(std::string(R"({"transcribe": [)") + c.answer + "]}");
    Dezozodirud d = handle();
    const int before = count_logged_prefix("Sending transcription request to Vudu...");
    auto t = transcribe(d, some_file());
    const std::string got = t ? t->text : transcribe_error_text(t.error());
    if (c.expect.ends_with(": "))
      EXPECT_TRUE(got.starts_with(c.expect + "Error reading sona stream chunk: ")) << got;
    else
      EXPECT_EQ(got, c.expect);
    EXPECT_EQ(count_logged_prefix("Sending transcription request to Vudu...") - before, c.requests);
  }
  EXPECT_EQ(count_logged_prefix("Vudu stream error on attempt "), 2);
  EXPECT_TRUE(logged("Failed to parse sona event: expected value at line 1 column 1 (line: not json)") ||
              count_logged_prefix("Failed to parse sona event: ") == 1);
}

TEST_F(EngineClient, RefusedAudioStallPreemptionAndLanguage) {
  // The engine refuses an audio file in the temporary folder: nothing to do.
  script(R"({"transcribe": [{"status": 400, "body": "{\"error\":{\"code\":\"invalid_audio\"}}"}]})");
  auto t = transcribe(handle(), some_file());
  ASSERT_FALSE(t);
  EXPECT_EQ(transcribe_error_text(t.error()),
            "Not applicable: the audio file is empty or unfinished, so there is nothing to transcribe");

  script(R"({"transcribe": [{"events": ["{\"type\":\"progress\",\"progress\":1}"], "then": "stall"}]})");
  EngineSettings s = settings();
  s.stall = 400ms;
  t = transcribe(handle(s), some_file());
  ASSERT_FALSE(t);
  EXPECT_TRUE(std::holds_alternative<Timeout>(t.error()));
  EXPECT_TRUE(logged("Transcription stalled \u2014 no progress from sona for 0.4s"));

  auto flag = std::make_shared<std::atomic<bool>>(true);
  t = transcribe(handle(s), some_file(), {}, flag);
  ASSERT_FALSE(t);
  EXPECT_EQ(transcribe_error_text(t.error()), "Transcription aborted");

  // The language line goes out on the engine's error output as the answer
  // starts; the pause before the one event lets the client's reader take it
  // in on a loaded machine, as a real engine's recognition time does.
  script(
      R"({"detected_language": "de", "transcribe": [{"delay_ms": 300, "events": ["{\"type\":\"segment\",\"start\":0,\"end\":2,\"text\":\" hallo\"}"]}]})");
  t = transcribe(handle(), some_file());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->detected_language, "de");
  EXPECT_TRUE(logged("Detected language from Vudu: de"));

  // A missing audio file: the open failure, passed through the sorting rule.
  t = transcribe(handle(), dir_.path() / "missing.wav");
  ASSERT_FALSE(t);
  EXPECT_EQ(transcribe_error_text(t.error()), "Failed to open audio file: No such file or directory (os error 2)");

  // A FIFO under the recording's name fails at once, without waiting for a
  // writer (which would hold a thread of the runtime for good).
  qm::testing::StuckFifo fifo(dir_.path() / "fifo.wav");
  const auto started = std::chrono::steady_clock::now();
  t = transcribe(handle(), fifo.path());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_FALSE(t);
  EXPECT_EQ(transcribe_error_text(t.error()), "Failed to open audio file: not a regular file");
}

}  // namespace
}  // namespace qm::integrations::transcription
