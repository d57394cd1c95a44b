// Digests of byte strings: SHA-256 for identifiers derived from stable texts,
// MD5 where a file format fixes it as a content fingerprint.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::platform {

// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

// The SHA-256 digest of a file's bytes, read in pieces of 64 KiB; the
// operating system's error when it cannot be opened or read.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// The MD5 digest of `data` as 32 lower-case hexadecimal digits. Not for
// anything that must resist a forger.
std::string md5_hex(std::string_view data);

}  // namespace qm::platform
