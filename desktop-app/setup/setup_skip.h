// Skipping the first setup question: an open card is marked dismissed by
// the person and the skip logged; the first-run facts come back either way.
#pragma once

#include <expected>
#include <string>

#include "codec/json_value.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/error.h"

namespace qm::desktop {

// "<card path>: <error>" when the card cannot be read or rewritten.
qm::Result<FirstRunFacts> skip_first_setup_question();

}  // namespace qm::desktop
