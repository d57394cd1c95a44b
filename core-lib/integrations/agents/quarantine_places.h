// The places of a vault's quarantines as the daemon and the window hold
// them (quarantines.h takes them handed in): its private folders' key and
// the agents' sessions folder.
//
//   for (const fs::path& top : quarantine_folders(quarantine_places(vault))) ...
#pragma once

#include <filesystem>

#include "core-lib/integrations/fence/quarantines.h"

namespace qm::agents {

QuarantinePlaces quarantine_places(const std::filesystem::path& vault);

}  // namespace qm::agents
