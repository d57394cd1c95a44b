// Small file and path operations of the film renderer: what kind of media a
// file holds by its first bytes, moving a finished output into place, and
// paths of an edit list resolved inside the vault.
//
//   auto out = resolve_vault_path(vault, "Media/studios/memories/c1.mp4");   // vault / ...
//   auto kind = sniff_media_kind(file);                                      // "heic", "mov", ...
//
// Rules a caller must know:
// - A path of an edit list never climbs out with "..", and an absolute path
//   counts only when it lies in the vault (outputs) or in the vault and the
//   folders the film may read (inputs); "C:..." is a relative name here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::film {

// "jpg", "png", "tif", "webp", "heic", "mov" or "mp4" from the first 12 bytes;
// none for anything else or an unreadable file.
std::optional<std::string> sniff_media_kind(const std::filesystem::path& file);

// The picture size that a JPEG (8-bit baseline, extended or progressive)
// or PNG file states in its header, from the file's first bytes; none for
// any other file or a header cut short, which the converter must then read.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};
std::optional<PictureSize> picture_size_from_header(std::string_view bytes);

// Renames, or copies and removes when the rename is refused (another file
// system). "could not write <target>: <reason>" when the copy fails.
Result<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The path as text, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// The trimmed text joined to the vault root, or taken as it is when absolute;
// "`<text>` climbs out of the vault" when any component is "..".
Result<std::filesystem::path> resolve_vault_path(const std::filesystem::path& vault_root, std::string_view text);

// Where a film may read and write: the vault, and for reading also the
// folders the person opened to the tools.
struct FilmPlaces {
  std::filesystem::path vault_root;
  std::vector<std::filesystem::path> read_roots;
};

enum class PathUse { read, write };

// resolve_vault_path, then the path (as the file system resolves it) must lie
// in the vault, or for reading in one of the read roots: "`<text>` lies
// outside the vault" otherwise.
Result<std::filesystem::path> resolve_film_path(const FilmPlaces& places, std::string_view text, PathUse use);

// Vault-relative with "/" when under the vault root, else the whole path.
std::string vault_display_path(const std::filesystem::path& vault_root, const std::filesystem::path& path);

std::uint64_t file_size_or_zero(const std::filesystem::path& path);

}  // namespace qm::film
