#include "core-lib/services/migrations/vlm_reseed.h"

#include <algorithm>
#include <limits>

#include "core/models/model_defaults.h"

namespace qm::migrations {

bool is_minicpm_name(std::string_view model) {
  constexpr std::string_view kLatest = ":latest";
  while (model.ends_with(kLatest)) model.remove_suffix(kLatest.size());
  std::string lower(model);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return lower == "openbmb/minicpm-v4.5" || lower == "openbmb/minicpm-o4.5";
}

VlmReseedDecision reseed_vlm_backend(std::string_view raw, const models::AppConfig& config, std::uint64_t ram_gb,
                                     bool apple_silicon) {
  const auto clamped =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(ram_gb, std::numeric_limits<std::uint32_t>::max()));
  const models::ModelDefaults rec = models::recommend_model_defaults(
      clamped, apple_silicon ? models::MachineArch::apple_silicon : models::MachineArch::intel);
  VlmReseedDecision d;
  const bool stored =
      raw.find("\"vlm_backend\":") != std::string_view::npos || raw.find("\"vlm_backend\" :") != std::string_view::npos;
  if (!stored) {
    d.kind = VlmReseedDecision::seed_from_defaults;
    d.backend = rec.vlm_backend;
    d.model = rec.vlm_model;
    d.swiftlm_chat_model = rec.claude_swiftlm_model;
    d.ram_gb = ram_gb;
    d.apple_silicon = apple_silicon;
    return d;
  }
  const std::string& m = config.vlm_model;
  const bool hf_shaped = m.find('/') != std::string::npos;
  d.backend = config.vlm_backend;
  d.model = m;
  if (config.vlm_backend == models::VlmBackend::swiftlm) {
    if (is_minicpm_name(m)) {
      d.kind = VlmReseedDecision::ollama_only;
      d.backend = models::VlmBackend::ollama;
    } else if (!hf_shaped) {
      d.kind = VlmReseedDecision::repair_swiftlm;
      if (apple_silicon) {
        d.backend = models::VlmBackend::swiftlm;
        d.model = rec.vlm_model;
      } else {
        d.backend = models::VlmBackend::ollama;
      }
    }
    return d;
  }
  if (hf_shaped && !is_minicpm_name(m)) {
    d.kind = VlmReseedDecision::repair_ollama;
    if (apple_silicon) {
      d.backend = models::VlmBackend::swiftlm;
    } else {
      d.backend = models::VlmBackend::ollama;
      d.model = rec.vlm_model;
    }
  }
  return d;
}

}  // namespace qm::migrations
