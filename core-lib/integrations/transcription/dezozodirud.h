// The speech engine as every transcription call site holds it: the handle
// (model name, the engine in use, the in-flight lock, the model path, the
// last GPU try), readiness (model on disk, engine running, model loaded on
// the GPU or else the CPU), and one transcription streamed from the engine.
//
//   Dezozodirud d = new_dezozodirud("base", model_path_text);
//   if (auto ready = co_await ensure_vudu_ready(d); !ready) ...      // error text
//   auto t = co_await transcribe_with_vudu(d, "/tmp/memo.m4a", std::nullopt, false, on_progress, nullptr);
//   if (t) use(t->text); else show(transcribe_error_text(t.error()));
//
// Rules: copies of a handle share one engine; the engine stops when the last
// copy is dropped. The awaiting functions run on the async runtime (include
// core-lib/runtime/async.h in the .cpp that calls them); they do their
// blocking work (engine start, HTTP) on the runtime's blocking pool.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core-lib/integrations/transcription/transcribe_error.h"
#include "core-lib/integrations/transcription/vudu_process.h"
#include "core-lib/runtime/sync.h"
#include "platform/error.h"

namespace qm::integrations::transcription {

// The engine's timers and where it is found; the defaults are the system's,
// tests shorten them.
struct EngineSettings {
  std::optional<std::filesystem::path> program;  // none: `vudu` beside the executable
  SpawnLimits spawn;
  std::chrono::milliseconds load_timeout{std::chrono::seconds(300)};
  std::chrono::milliseconds load_retry_base{500};
  std::chrono::milliseconds stall{std::chrono::seconds(600)};
  std::chrono::milliseconds stream_retry_base{250};
  std::chrono::seconds gpu_retry{600};
};

struct DezozodirudState {
  std::string model_name;
  EngineSettings settings;
  runtime::AsyncMutex<std::unique_ptr<VuduProcess>> slot;
  runtime::AsyncMutex<bool> in_flight;
  runtime::Locked<std::filesystem::path> model_path;
  runtime::Locked<std::optional<std::chrono::steady_clock::time_point>> last_gpu_attempt;
};

// The handle; copies share everything.
struct Dezozodirud {
  std::shared_ptr<DezozodirudState> state;
  const std::string& model_name() const { return state->model_name; }
};

Dezozodirud new_dezozodirud(std::string model_name, std::string model_path, EngineSettings settings = {});
// A handle of the model with its file in the speech models folder (the empty
// path when that folder cannot be had).
Dezozodirud dezozodirud_for_model(std::string model_name, EngineSettings settings = {});

void record_gpu_attempt_time(const Dezozodirud& d);
std::optional<std::chrono::steady_clock::duration> last_gpu_attempt_time(const Dezozodirud& d);

// Makes the model present, the engine run and the model loaded; an error text.
boost::asio::awaitable<Result<void>> ensure_vudu_ready(Dezozodirud d);

// Asks the engine to load the model (three attempts when it does not answer).
boost::asio::awaitable<Result<void>> load_vudu_model(VuduProcess& engine, std::string model_path,
                                                     std::optional<std::uint32_t> gpu_device,
                                                     const EngineSettings& settings);

// Stops the handle's engine in the background; the next readiness starts anew.
void reset_vudu_process(const Dezozodirud& d, boost::asio::any_io_executor executor);
boost::asio::awaitable<bool> vudu_process_running(Dezozodirud d);
// How the engine in the slot runs; none when the slot is busy or empty.
std::optional<WhisperBackend> whisper_backend(const Dezozodirud& d);

// What a progress callback receives.
struct TranscriptionProgress {
  std::optional<double> transcribed_secs;
  std::string segment_text;
  std::string partial_text;
  std::uint64_t segments = 0;
  float progress = 0;
};
using ProgressCallback = std::function<void(TranscriptionProgress)>;

struct Transcript {
  std::optional<double> end_secs;
  std::string text;
  std::optional<std::string> detected_language;
};

using PreemptFlag = std::shared_ptr<std::atomic<bool>>;

// One file through the engine: readiness, the multipart upload streamed from
// disk, the event stream with its stall limit, preemption checks and up to
// two retries of a stream that broke before its first segment.
boost::asio::awaitable<std::expected<Transcript, TranscribeError>> transcribe_with_vudu(
    Dezozodirud d, std::filesystem::path audio_path, std::optional<std::string> language, bool translate,
    ProgressCallback on_progress, PreemptFlag preempt);

}  // namespace qm::integrations::transcription
