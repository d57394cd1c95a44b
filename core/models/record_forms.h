// How a few small types are written out: the diagnostic texts that log lines
// and console messages print for some enumerations, the text names of the GPU
// queue's job kinds, and the JSON form of a finished GPU job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/config_settings.h"
#include "core/models/model_defaults.h"

namespace qm::models {

// The value's name in CamelCase: AppleSilicon, Intel.
std::string_view diagnostic_text(MachineArch arch);
// Ollama, Swiftlm.
std::string_view diagnostic_text(VlmBackend backend);
// Anthropic, OllamaLocal, OllamaCloud, SwiftlmLocal.
std::string_view diagnostic_text(ClaudeBackend backend);

// A failure to make the managed Node.js runtime ready.
struct NodeRuntimeError {
  enum class Kind { download, checksum, setup };
  Kind kind = Kind::setup;
  std::string message;
};
// The kind's name and the message quoted in parentheses: Setup("no space").
std::string diagnostic_text(const NodeRuntimeError& error);

// The kind of a job of the GPU queue.
enum class GpuWorkType { whisper = 0, vlm = 1, triage = 2 };
// "whisper", "vlm", "triage".
std::string_view gpu_work_type_name(GpuWorkType type);

}  // namespace qm::models
