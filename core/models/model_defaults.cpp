#include "core/models/model_defaults.h"

#include "base/text.h"

namespace qm::models {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct Row {
  const char* vlm_model;
  VlmBackend vlm_backend;
  const char* whisper_model;
  const char* triage_model;
  const char* claude_ollama_model;
  const char* claude_swiftlm_model;
};

constexpr Row kTierZero = {"moondream:1.8b", VlmBackend::ollama, "medium", "", "", ""};

// Rows of tiers 1 to 4, Apple Silicon then Intel.
constexpr Row kRows[4][2] = {
    {{"mlx-community/gemma-4-e2b-it-4bit", VlmBackend::swiftlm, "large-v3-turbo", "qwen3:0.6b", "gemma4:e2b",
      "mlx-community/gemma-4-e2b-it-4bit"},
     {"moondream:1.8b", VlmBackend::ollama, "large-v3-turbo", "", "gemma4:e2b", ""}},
    {{"mlx-community/Qwen3-VL-4B-Instruct-4bit", VlmBackend::swiftlm, "large-v3-turbo", "qwen3:4b", "gpt-oss:20b",
      "mlx-community/Qwen3-8B-4bit"},
     {"qwen3-vl:2b", VlmBackend::ollama, "large-v3-turbo", "qwen3:4b", "gemma4:e2b", ""}},
    {{"lmstudio-community/Qwen3-VL-8B-Instruct-MLX-4bit", VlmBackend::swiftlm, "large-v3-turbo", "qwen3:4b",
      "gemma4:26b", "mlx-community/Qwen3.6-35B-A3B-4bit"},
     {"qwen3-vl:2b", VlmBackend::ollama, "large-v3-turbo", "qwen3:4b", "gemma4:e2b", ""}},
    {{"lmstudio-community/Qwen3-VL-8B-Instruct-MLX-4bit", VlmBackend::swiftlm, "large-v3-turbo", "qwen3:4b",
      "qwen3.6:35b", "mlx-community/Qwen3.6-35B-A3B-4bit"},
     {"qwen3-vl:2b", VlmBackend::ollama, "large-v3-turbo", "qwen3:4b", "gemma4:e2b", ""}},
};

}  // namespace

MachineArch host_machine_arch() { return MachineArch::intel; }

int model_memory_tier(std::uint32_t ram_gb) {
  if (ram_gb < 9) return 0;
  if (ram_gb <= 16) return 1;
  if (ram_gb <= 32) return 2;
  if (ram_gb <= 48) return 3;
  return 4;
}

ModelDefaults recommend_model_defaults(std::uint32_t ram_gb, MachineArch arch) {
  const int tier = model_memory_tier(ram_gb);
  const Row& row = tier == 0 ? kTierZero : kRows[tier - 1][arch == MachineArch::apple_silicon ? 0 : 1];
  return ModelDefaults{
      .vlm_model = row.vlm_model,
      .whisper_model = row.whisper_model,
      .triage_model = row.triage_model,
      .claude_ollama_model = row.claude_ollama_model,
      .claude_swiftlm_model = row.claude_swiftlm_model,
      .vlm_backend = row.vlm_backend,
      .claude_backend = ClaudeBackend::anthropic,
  };
}

bool is_ollama_cloud_model(std::string_view model) {
  const std::string name = ascii_lower(base::trim(model));
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos) return false;
  std::string_view tag = std::string_view(name).substr(colon + 1);
  while (true) {
    const std::size_t dash = tag.find('-');
    if (tag.substr(0, dash) == "cloud") return true;
    if (dash == std::string_view::npos) return false;
    tag.remove_prefix(dash + 1);
  }
}

bool model_matches_default_vlm(std::string_view model) {
  constexpr std::string_view kLatest = ":latest";
  while (model.ends_with(kLatest)) model.remove_suffix(kLatest.size());
  const std::string name = ascii_lower(model);
  return name != "openbmb/minicpm-v4.5" && name != "openbmb/minicpm-o4.5";
}

}  // namespace qm::models
