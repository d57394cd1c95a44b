// The desktop application's own log: one file named after the product
// ("Tallyfern.log") in the platform layer's logs folder, every line marked
// with the tag of the area that wrote it, stamped in UTC. Writing never fails
// towards the caller.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::desktop {

// The logs folder (not created here).
std::filesystem::path app_logs_folder();
std::filesystem::path app_log_path();

// "<stamp> [<tag>] <message>", or "<stamp> [<tag> @ <vault name>] <message>"
// when a vault was chosen at start; a new file first gets the UTF-8 byte
// order mark.
void append_app_log(std::string_view tag, std::string_view message);

}  // namespace qm::desktop
