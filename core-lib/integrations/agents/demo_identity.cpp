#include "core-lib/integrations/agents/demo_identity.h"

#include "core-lib/services/config/config_service.h"

namespace qm::agents {

std::optional<std::pair<std::string, std::string>> load_active_identity() {
  auto config = config::load_config();
  if (!config || !config->active_identity_id) return std::nullopt;
  for (const auto& identity : config->identities) {
    if (identity.id != *config->active_identity_id) continue;
    if (!identity.demo_dataset_root) return std::nullopt;
    return std::pair{*identity.demo_dataset_root, identity.id};
  }
  return std::nullopt;
}

Result<void> create_reminder(const json::Value&) { return fail(std::string(kRemindersUnsupported)); }

}  // namespace qm::agents
