// Which local models fit a machine, and two tests on model names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/describe.h"
#include "core/models/config_settings.h"

namespace qm::models {

// The processor family of a machine, as a client names it ("apple_silicon",
// "intel"). The local MLX models are recommended only for Apple Silicon.
enum class MachineArch { apple_silicon = 0, intel = 1 };
// The same family as log lines name it (AppleSilicon, Intel).
using CpuArch = MachineArch;

// This build's processor family: always Intel here.
MachineArch host_machine_arch();

// The models recommended for a machine.
struct ModelDefaults {
  std::string vlm_model;
  std::string whisper_model;
  std::string triage_model;          // empty for none
  std::string claude_ollama_model;   // empty for none
  std::string claude_swiftlm_model;  // empty for none
  VlmBackend vlm_backend = VlmBackend::ollama;
  ClaudeBackend claude_backend = ClaudeBackend::anthropic;
  friend bool operator==(const ModelDefaults&, const ModelDefaults&) = default;
};

// The memory tier of a machine: below 9 GB 0, to 16 GB 1, to 32 GB 2, to 48 GB
// 3, above 4.
int model_memory_tier(std::uint32_t ram_gb);

// The recommendation for a machine with `ram_gb` whole gigabytes of memory.
ModelDefaults recommend_model_defaults(std::uint32_t ram_gb, MachineArch arch);

// True for an Ollama model that runs in Ollama's cloud: after trimming and
// lower-casing, a '-'-separated piece of the text after the first ':' is "cloud"
// ("gpt-oss:120b-cloud").
bool is_ollama_cloud_model(std::string_view model);

// False when the name (less any trailing ":latest", then lower-cased) is one of
// the two built-in MiniCPM vision models; true for every other name.
bool model_matches_default_vlm(std::string_view model);

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe_enum<models::MachineArch> =
    enumeration<models::MachineArch>("MachineArch", word(models::MachineArch::apple_silicon, "apple_silicon"),
                                     word(models::MachineArch::intel, "intel"));

template <>
inline constexpr auto describe<models::ModelDefaults> =
    record<models::ModelDefaults>("ModelDefaults", field(&models::ModelDefaults::vlm_model, "vlm_model"),
                                  field(&models::ModelDefaults::whisper_model, "whisper_model"),
                                  field(&models::ModelDefaults::triage_model, "triage_model"),
                                  field(&models::ModelDefaults::claude_ollama_model, "claude_ollama_model"),
                                  field(&models::ModelDefaults::claude_swiftlm_model, "claude_swiftlm_model"),
                                  field(&models::ModelDefaults::vlm_backend, "vlm_backend"),
                                  field(&models::ModelDefaults::claude_backend, "claude_backend"));
QM_CODEC_COMPILED_ONCE(models::ModelDefaults);

}  // namespace qm::codec
