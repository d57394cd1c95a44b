// Unpacking a zip or xz-compressed tar archive into a folder (the managed
// Node.js runtime ships as one), and streaming one member out of a zip
// archive (health exports). This module is the only one that includes
// libarchive's headers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::base {

// How far an archive may expand, so that a small hostile archive cannot fill
// the disk or the memory of whoever reads it. A member is refused once it
// has given more than `most_ratio` bytes for each compressed byte read for
// it (checked from `ratio_from` bytes on, as small members of repeated
// bytes are ordinary), or once the members together give more than
// `most_bytes`; a header that declares more than `most_bytes` is refused
// before anything is read.
struct ExpansionBounds {
  std::uint64_t most_bytes = std::uint64_t{16} << 30;
  std::uint64_t most_ratio = 100;
  std::uint64_t ratio_from = std::uint64_t{16} << 20;
};

// "<name> expands to more than 100 times its compressed size" and
// "<name> expands past 16 GiB, the most an archive may give".
std::string expansion_ratio_refusal(std::string_view name, std::uint64_t most_ratio);
std::string expansion_size_refusal(std::string_view name, std::uint64_t most_bytes);

// Extracts every entry of the zip file at `archive` into `destination`,
// creating folders as needed. Entries whose names would land outside the
// destination (absolute names, "..") and links that point outside it are
// refused. Stops at the first failure, whose text is the operating system's
// or the reader's; entries extracted before it stay. An archive that
// expands past `bounds` fails with the refusal texts above.
Result<void> extract_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                 const ExpansionBounds& bounds = {});

enum class ArchiveFormat { zip, tar_xz };
// As extract_zip_archive, for an archive of the given format.
Result<void> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                             ArchiveFormat format, const ExpansionBounds& bounds = {});

// Where reading one member failed, so that callers can word each case
// (too_large: the member passed the bounds, the text says which).
enum class ZipStage { open, read, not_found, open_entry, write, too_large };
struct ZipFailure {
  ZipStage stage;
  std::string text;  // the library's or the sink's text
};

// Streams the first entry, in archive order, whose name `wanted` accepts to
// `sink` in blocks; a sink that returns false stops the copy (stage write,
// with `sink_failure` as the text). Nothing but that entry's bytes is read,
// and no more of them than `bounds` allow.
std::expected<void, ZipFailure> read_zip_member(const std::filesystem::path& archive,
                                                const std::function<bool(std::string_view name)>& wanted,
                                                const std::function<bool(std::string_view block)>& sink,
                                                const std::function<std::string()>& sink_failure = {},
                                                const ExpansionBounds& bounds = {});

}  // namespace qm::base
