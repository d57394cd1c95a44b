// SHA-256 digests, for identifiers derived from stable texts.
#pragma once

#include <string>
#include <string_view>

namespace qm::platform {

// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

}  // namespace qm::platform
