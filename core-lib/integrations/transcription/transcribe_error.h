// How a transcription fails, and the small rules of the speech engine that
// the request and readiness share: which failures are about the audio file
// itself, which broken streams are worth a retry, how many threads the
// engine is asked for, and the name of the way an engine runs.
//
//   TranscribeError e = describe_transcribe_error(message, audio_path);
//   std::string shown = transcribe_error_text(e);   // "Stalled: the dezozodirud engine did not answer: ..."
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.h"

namespace qm::integrations::transcription {

struct Preempted {};
struct Timeout {};
struct NotApplicable {
  std::string text;
};
struct Stalled {
  std::string text;
};
struct Failed {
  std::string text;
};
using TranscribeError = std::variant<Preempted, Timeout, NotApplicable, Stalled, Failed>;

// "Transcription aborted", "Transcription stalled — no progress from sona for
// 10 minutes", "Not applicable: <text>", "Stalled: <text>", or the text alone.
std::string transcribe_error_text(const TranscribeError& error);
// The variant's name, for logs ("Preempted", "Timeout", ...).
std::string_view transcribe_error_kind(const TranscribeError& error);

inline constexpr std::string_view kSendFailedPrefix = "Failed to send transcribe request to sona";
inline constexpr std::string_view kInvalidAudioCode = R"("code":"invalid_audio")";

// Sorts the text of a failed transcribe request: an engine that did not
// answer is Stalled; an audio refusal is NotApplicable for a finished file
// (an hour old, or in the temporary folder) and Stalled for one that may
// still be written; anything else Failed.
TranscribeError describe_transcribe_error(std::string_view message, const std::filesystem::path& audio_path);
// The same with the temporary folder and the present time given.
TranscribeError describe_transcribe_error(std::string_view message, const std::filesystem::path& audio_path,
                                          const std::filesystem::path& temp_folder,
                                          std::filesystem::file_time_type now);

// True when a broken event stream's text names a passing network fault.
bool is_transient_stream_error(std::string_view text);

// The machine's parallelism minus one, held to 2..8 (2 when unknown).
std::int32_t cpu_thread_count();
std::int32_t cpu_thread_count_for(std::optional<unsigned> parallelism);

// How an engine runs, as the daemon's status reply names it.
enum class WhisperBackend { metal, vulkan, cpu_build, cpu_by_config, cpu_fallback };
std::string_view whisper_backend_text(WhisperBackend backend);
// Exactly the five texts; any other is an error naming them.
Result<WhisperBackend> parse_whisper_backend(std::string_view text);
// The backend of an engine started for the GPU on a processor architecture.
WhisperBackend backend_for_gpu_engine(std::string_view arch);
// The backend of a running engine: its no_gpu flag and the configuration's
// cpu_only switch (none when the configuration could not be read).
WhisperBackend backend_of_engine(bool no_gpu, std::optional<bool> cpu_only_transcription);

}  // namespace qm::integrations::transcription
