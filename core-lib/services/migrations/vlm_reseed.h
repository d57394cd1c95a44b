// The decision of the vision back-end reseed: seed the back-end and model from
// the machine's recommendation when config.json never stored `vlm_backend`,
// and repair a back-end that cannot load its model. Pure; the start-up step
// that applies it lives with the other start-up migrations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/models/config_record.h"

namespace qm::migrations {

struct VlmReseedDecision {
  enum Kind { seed_from_defaults, repair_ollama, repair_swiftlm, ollama_only, consistent };
  Kind kind = consistent;
  models::VlmBackend backend = models::VlmBackend::ollama;
  std::string model;
  std::string swiftlm_chat_model;  // seed_from_defaults: filled in only where the setting is empty
  std::uint64_t ram_gb = 0;        // seed_from_defaults
  bool apple_silicon = false;      // seed_from_defaults
};

// A MiniCPM vision model of Ollama's: the name less every trailing ":latest",
// lower-cased, is "openbmb/minicpm-v4.5" or "openbmb/minicpm-o4.5".
bool is_minicpm_name(std::string_view model);

// `raw` is config.json as read (empty when unreadable): the key counts as
// stored when `"vlm_backend":` or `"vlm_backend" :` occurs in it.
VlmReseedDecision reseed_vlm_backend(std::string_view raw, const models::AppConfig& config, std::uint64_t ram_gb,
                                     bool apple_silicon);

}  // namespace qm::migrations
