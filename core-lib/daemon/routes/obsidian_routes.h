// POST /obsidian/install installs or updates the note app's plug-in in the
// vault's notes folder and answers a sentence for the person; GET
// /obsidian/status tells whether it is installed and which versions are
// built in and installed. Both answer 200.
#pragma once

#include <span>
#include <string>

#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

// The reply bodies, keys in their declared order.
std::string handle_obsidian_install();
std::string handle_obsidian_status();

std::span<const RouteRow> obsidian_routes();

}  // namespace qm::daemon
