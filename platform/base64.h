// Standard Base64 (RFC 4648 alphabet, padded), strict on reading: a length
// that is not a multiple of four, a character outside the alphabet, padding
// anywhere but at the end, or bits left over under the padding refuse the
// text, so every byte string has exactly one accepted form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace qm::platform
