#include "core-lib/services/registry_index/schema_owner.h"

#include "core-lib/services/config/config_service.h"
#include "core/models/vault_layout.h"

namespace qm::index {

std::optional<std::string> notes_rows_owner_identity() {
  auto config = config::load_config();
  if (!config) return std::nullopt;
  const models::Identity* owner = models::primary_identity(*config);
  if (owner == nullptr) return std::nullopt;
  return owner->id;
}

}  // namespace qm::index
