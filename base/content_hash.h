// Content hashes of files: the 64-bit XXH3 hash of the whole file, the form
// of `source_file_xxhash` (16 lower-case hex digits).
//
//   auto hash = file_xxhash(recording);   // "9f86d081884c7d65"
#pragma once

#include <filesystem>
#include <string>

#include "platform/error.h"

namespace qm::base {

// Reads the file in blocks; fails when it cannot be opened or read.
Result<std::string> file_xxhash(const std::filesystem::path& path);

}  // namespace qm::base
