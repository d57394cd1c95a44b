#include "core/models/config_settings.h"

namespace qm::models {

SuggestedActionParam suggested_action_param(const SuggestedAction& action) {
  if (const auto* label = std::get_if<SuggestedActionLabel>(&action)) return {label->label, std::nullopt};
  return std::get<SuggestedActionParam>(action);
}

}  // namespace qm::models
