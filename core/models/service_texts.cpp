#include "core/models/service_texts.h"

namespace qm::models {

std::string_view whisper_backend_text(WhisperBackend backend) {
  switch (backend) {
    case WhisperBackend::metal: return "metal";
    case WhisperBackend::vulkan: return "vulkan";
    case WhisperBackend::cpu_build: return "cpu-build";
    case WhisperBackend::cpu_by_config: return "cpu-by-config";
    case WhisperBackend::cpu_fallback: return "cpu-fallback";
  }
  return "";
}

std::string transcribe_failure_text(const TranscribeFailure& failure) {
  using Kind = TranscribeFailure::Kind;
  switch (failure.kind) {
    case Kind::aborted: return "Transcription aborted";
    case Kind::stalled_ten_minutes: return "Transcription stalled \u2014 no progress from sona for 10 minutes";
    case Kind::not_applicable: return "Not applicable: " + failure.detail;
    case Kind::stalled: return "Stalled: " + failure.detail;
    case Kind::other: return failure.detail;
  }
  return failure.detail;
}

}  // namespace qm::models
