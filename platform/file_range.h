// A part of a regular file read at once, for serving byte ranges: the file
// is opened without following a link at its own name and without waiting
// (a FIFO cannot hold the read), and its kind is checked on the opened
// descriptor, so what is read is the regular file the path names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/error.h"

namespace qm::platform {

struct FileRange {
  std::uint64_t file_size = 0;  // the whole file's size when it was opened
  std::string bytes;            // from the offset, at most the length asked for
};

// The bytes of `path` from `offset`, at most `length` of them (fewer at the
// end of the file; none from an offset at or past it). Fails with "not a
// regular file" for anything else, and with the system's error.
Result<FileRange> read_file_range(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length);

}  // namespace qm::platform
