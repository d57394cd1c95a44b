// How a few small types are written out: the diagnostic texts that log lines
// and console messages print for some enumerations, the text names of the GPU
// queue's job kinds, and the JSON form of a finished GPU job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/describe.h"
#include "core/models/asset_time.h"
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

// One finished job of the GPU queue. Written as a JSON object with all ten
// keys; an absent optional text is written as null.
struct GpuCompletion {
  std::string work_type;  // gpu_work_type_name
  std::string model_name;
  std::string asset_path;
  std::string completed_at;  // gpu_completion_time
  std::uint64_t wall_ms = 0;
  std::string outcome;                // "success", "skipped" or "failed"
  std::optional<std::string> reason;  // with "skipped" and "failed"
  std::optional<std::string> preview;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> media_type;
  friend bool operator==(const GpuCompletion&, const GpuCompletion&) = default;
};

// The end time of a job as RFC 3339 in UTC with the offset "+00:00" and a
// fraction (3, 6 or 9 digits) only when it is not zero.
std::string gpu_completion_time(UtcTime time);

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::GpuCompletion> = record<models::GpuCompletion>(
    "GpuCompletion", field(&models::GpuCompletion::work_type, "work_type"),
    field(&models::GpuCompletion::model_name, "model_name"), field(&models::GpuCompletion::asset_path, "asset_path"),
    field(&models::GpuCompletion::completed_at, "completed_at"), field(&models::GpuCompletion::wall_ms, "wall_ms"),
    field(&models::GpuCompletion::outcome, "outcome"), field(&models::GpuCompletion::reason, "reason"),
    field(&models::GpuCompletion::preview, "preview"), field(&models::GpuCompletion::photo_uuid, "photo_uuid"),
    field(&models::GpuCompletion::media_type, "media_type"));
QM_CODEC_COMPILED_ONCE(models::GpuCompletion);

}  // namespace qm::codec
