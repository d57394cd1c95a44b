// Content hashes of files: the 64-bit XXH3 hash of the whole file, the form
// of `source_file_xxhash` (16 lower-case hex digits).
//
//   auto hash = file_xxhash(recording);   // "9f86d081884c7d65"
#pragma once

#include <filesystem>
#include <string>

#include "platform/error.h"
#include "platform/files.h"

namespace qm::base {

// Reads the file in blocks; fails when it cannot be opened or read.
Result<std::string> file_xxhash(const std::filesystem::path& path);

// The same hash, with the file's stamp as it was opened and as it was once
// read to its end: equal stamps tell that nothing changed the file while it
// was read (up to the grain of its times).
struct StampedHash {
  std::string hash;
  platform::FileStamp opened, ended;
};
Result<StampedHash> file_xxhash_stamped(const std::filesystem::path& path);

}  // namespace qm::base
