#include "core/models/record_forms.h"

#include "base/log.h"

namespace qm::models {

std::string_view diagnostic_text(MachineArch arch) {
  return arch == MachineArch::apple_silicon ? "AppleSilicon" : "Intel";
}

std::string_view diagnostic_text(VlmBackend backend) { return backend == VlmBackend::swiftlm ? "Swiftlm" : "Ollama"; }

std::string_view diagnostic_text(ClaudeBackend backend) {
  switch (backend) {
    case ClaudeBackend::anthropic:
      return "Anthropic";
    case ClaudeBackend::ollama_local:
      return "OllamaLocal";
    case ClaudeBackend::ollama_cloud:
      return "OllamaCloud";
    case ClaudeBackend::swiftlm_local:
      return "SwiftlmLocal";
  }
  return "Anthropic";
}

std::string diagnostic_text(const NodeRuntimeError& error) {
  std::string_view name = "Setup";
  switch (error.kind) {
    case NodeRuntimeError::Kind::download:
      name = "Download";
      break;
    case NodeRuntimeError::Kind::checksum:
      name = "Checksum";
      break;
    case NodeRuntimeError::Kind::setup:
      name = "Setup";
      break;
  }
  // log::quoted writes the debug form of a text: quotes, backslashes and
  // control characters escaped, everything else unchanged.
  return std::string(name) + "(" + log::quoted(error.message) + ")";
}

std::string_view gpu_work_type_name(GpuWorkType type) {
  switch (type) {
    case GpuWorkType::whisper:
      return "whisper";
    case GpuWorkType::vlm:
      return "vlm";
    case GpuWorkType::triage:
      return "triage";
  }
  return "whisper";
}

std::string gpu_completion_time(UtcTime time) { return format_rfc3339(time, "+00:00"); }

}  // namespace qm::models
