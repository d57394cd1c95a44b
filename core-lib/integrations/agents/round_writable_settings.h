// What the guard of the programs started (round_writable_guard.h) asks of
// the settings and of the sandbox's start: the vault the settings name, and
// the folders its rounds write (round_writable_folders).
//
//   agents::install_round_writable_guard(agents::configured_round_writable());
#pragma once

#include "core-lib/integrations/fence/round_writable_guard.h"

namespace qm::agents {

RoundWritable configured_round_writable();

}  // namespace qm::agents
