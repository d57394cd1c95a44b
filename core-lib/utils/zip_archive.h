// Unpacking a zip or xz-compressed tar archive into a folder (the managed
// Node.js runtime ships as one). This module is the only one that includes
// libarchive's headers.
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

enum class ArchiveFormat { zip, tar_xz };
// As extract_zip_archive, for an archive of the given format.
Result<void> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                             ArchiveFormat format);

}  // namespace qm::utils
