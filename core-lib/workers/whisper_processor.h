// One transcription job from a waiting note to a written outcome: the note is
// claimed with its lock, its audio found (or a video's audio extracted), the
// speech engine driven with the partial text published as it grows, and the
// outcome recorded in the note. Returns the final status update, or the
// debug text of the error (`Preempted`, `Stalled("…")`, `Failed("…")`;
// `Cancelled` when the person cancelled the asset while it ran, the note then
// left as they did).
//
//   SpeechEngine engine = ...;            // the speech engine client's calls
//   auto r = co_await transcribe_asset(job, engine, emitter, photo_port);
//
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
// Rules: the processor never touches the index. A recording is deleted only
// when its note holds the whole transcript in its body.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/workers/gpu_scheduler_loop.h"
#include "core-lib/workers/partial_transcript.h"
#include "platform/error.h"

namespace qm::workers {

struct EngineAnswer {
  std::string text;
  std::optional<double> end_secs;
  std::optional<std::string> detected_language;
};
struct EngineError {
  enum class Kind : std::uint8_t { preempted, timeout, not_applicable, stalled, failed };
  Kind kind = Kind::failed;
  std::string text;
};
// `Preempted`, `Timeout`, `NotApplicable("…")`, `Stalled("…")`, `Failed("…")`.
std::string engine_error_debug_text(const EngineError& error);

struct ConvertFailure {
  bool timed_out = false;
  std::string text;
};

// What the processor needs of the speech engine client and the media tools.
struct SpeechEngine {
  std::function<boost::asio::awaitable<bool>()> is_running;
  std::function<boost::asio::awaitable<Result<void>>()> ensure_ready;
  std::function<boost::asio::awaitable<std::expected<EngineAnswer, EngineError>>(
      std::filesystem::path audio, std::optional<std::string> language, bool translate,
      std::function<void(const PartialProgress&)> on_progress)>
      transcribe;
  std::function<std::optional<std::string>(std::string_view transcript)> quality_warning;
  std::function<std::optional<std::string>(double duration, double covered)> coverage_warning;
  std::function<Result<double>(const std::filesystem::path&)> probe_duration;
  std::function<Result<std::string>(const std::filesystem::path&)> file_hash;
  // 16 kHz mono WAV from a video; ends the converter itself when it overruns.
  std::function<std::expected<void, ConvertFailure>(const std::filesystem::path& in, const std::filesystem::path& out,
                                                    std::chrono::seconds limit)>
      convert_audio;
  std::function<void()> reset;  // drop the engine process after a bad transcript
  // The speech recognition helper of the Apple Speech road, when there is
  // one (null: none), and the longest wait for its answer.
  std::function<std::optional<std::filesystem::path>()> speech_helper;
  std::chrono::milliseconds speech_helper_limit{600000};
};

inline constexpr std::string_view kCancelledJob = "Cancelled";

inline constexpr std::string_view kSourceUnreadable =
    "Full Disk Access required: the daemon cannot read voice memo files. Grant Full Disk Access in System Settings "
    "\u2192 Privacy & Security.";

// The extracted audio of a video: a name of its own in the per-user
// temporary folder.
std::filesystem::path video_audio_temp_path(const std::filesystem::path& source);

boost::asio::awaitable<Result<AssetStatusUpdate>> transcribe_asset(WhisperJob job, const SpeechEngine& engine,
                                                                   std::shared_ptr<runtime::EventEmitter> emitter,
                                                                   std::optional<std::uint16_t> photo_port,
                                                                   bool auto_delete_recording);

}  // namespace qm::workers
