// Message authentication codes for texts sent to outside services.
#pragma once

#include <string>
#include <string_view>

namespace qm::platform {

// HMAC-SHA256 of `data` under `key` (its bytes as given), as 64 lower-case
// hexadecimal digits.
std::string hmac_sha256_hex(std::string_view key, std::string_view data);

}  // namespace qm::platform
