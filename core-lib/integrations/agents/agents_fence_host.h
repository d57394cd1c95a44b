// The agents' host as the fence's parts on the daemon's side ask it
// (fence_host.h): this vault's sessions in tmux, ending one, its status
// line, the sessions list, the daemon's events and the person's language.
//
//   tend_vault_keepers(vault, folders, agents_fence_host());
#pragma once

#include "core-lib/integrations/fence/fence_host.h"

namespace qm::agents {

const FenceHost& agents_fence_host();

}  // namespace qm::agents
