// Names of sources made into folder names: the slug rule of device and
// partition names, and the check that an identity id or a provider given
// by an agent is a safe folder name before anything is made from it.
#pragma once

#include <string>
#include <string_view>

namespace qm::mcp::handlers {

// ASCII letters and digits lower-cased; other letters spelt in ASCII first
// (Ä as a, ß as ss); every run of anything else one "-", none at either
// end. "Travel Disk #2" is "travel-disk-2"; may be empty.
std::string source_slug(std::string_view text);

// True for 1 to 64 ASCII letters, digits, "-" and "_", the first a letter
// or digit: a name that is one folder and nothing else.
bool is_safe_folder_name(std::string_view name);

}  // namespace qm::mcp::handlers
