#include "core-lib/integrations/agents/quarantine_places.h"

#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/services/vault/vault_identity.h"

namespace qm::agents {

QuarantinePlaces quarantine_places(const std::filesystem::path& vault) {
  return {vault, services::vault_private_key(vault), sessions_folder_path()};
}

}  // namespace qm::agents
