// Unpacking a zip archive into a folder (the managed Node.js runtime ships
// as one). This module is the only one that includes libarchive's headers.
#pragma once

#include <filesystem>

#include "platform/error.h"

namespace qm::utils {

// Extracts every entry of the zip file at `archive` into `destination`,
// creating folders as needed. Entries whose names would land outside the
// destination (absolute names, "..") and links that point outside it are
// refused. Stops at the first failure, whose text is the operating system's
// or the reader's; entries extracted before it stay.
Result<void> extract_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace qm::utils
