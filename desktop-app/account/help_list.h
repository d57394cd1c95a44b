// The help list of the areas screens: the daemon's list and the file it
// keeps it in, opened with the desktop's handler.
#pragma once

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::desktop {

// GET /hy/help-list of the vault's daemon, checked strictly.
qm::Result<json::Value> fetch_help_list();
// Opens the file the daemon names as the list's `path`.
qm::Result<void> help_list_open_file();

}  // namespace qm::desktop
