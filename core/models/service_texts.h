// Fixed vocabularies of records that the daemon reads from local services or
// reports about them: the speech engine's compute path, the texts of a failed
// transcription and of a stopped download.
#pragma once

#include <string>
#include <string_view>

namespace qm::models {

// How the speech engine runs, as the status reply names it.
enum class WhisperBackend { metal = 0, vulkan = 1, cpu_build = 2, cpu_by_config = 3, cpu_fallback = 4 };

// "metal", "vulkan", "cpu-build", "cpu-by-config", "cpu-fallback".
std::string_view whisper_backend_text(WhisperBackend backend);

// A failed transcription as the speech-engine client hands it up.
struct TranscribeFailure {
  enum class Kind { aborted, stalled_ten_minutes, not_applicable, stalled, other };
  Kind kind = Kind::other;
  std::string detail;  // not_applicable, stalled and other only
};

// The text by which a failed transcription is shown and logged.
std::string transcribe_failure_text(const TranscribeFailure& failure);

// The failure of a download that its caller stopped.
inline constexpr std::string_view kDownloadAbortedByCaller = "Download aborted by caller";

}  // namespace qm::models
