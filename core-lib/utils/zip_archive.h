// Unpacking a zip or xz-compressed tar archive into a folder (the managed
// Node.js runtime ships as one), and streaming one member out of a zip
// archive (health exports). This module is the only one that includes
// libarchive's headers.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

// Where reading one member failed, so that callers can word each case.
enum class ZipStage { open, read, not_found, open_entry, write };
struct ZipFailure {
  ZipStage stage;
  std::string text;  // the library's or the sink's text
};

// Streams the first entry, in archive order, whose name `wanted` accepts to
// `sink` in blocks; a sink that returns false stops the copy (stage write,
// with `sink_failure` as the text). Nothing but that entry's bytes is read.
std::expected<void, ZipFailure> read_zip_member(const std::filesystem::path& archive,
                                                const std::function<bool(std::string_view name)>& wanted,
                                                const std::function<bool(std::string_view block)>& sink,
                                                const std::function<std::string()>& sink_failure = {});

}  // namespace qm::utils
