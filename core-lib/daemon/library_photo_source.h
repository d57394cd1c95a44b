// Local files for the photo-library items a film's edit list names by their
// library id: the item's own source file when the index records one that is
// on disk, else the daemon's photo server ("/original" or "/live") fetched
// into the render's working folder. A Live Photo's clip is its short video.
//
//   LibraryPhotoSource source({.index_path = std::nullopt, .port = 21442});
//   auto still = source.still_file("ABC-123/L0/001", work);
//   auto clip = source.clip_file("ABC-123/L0/001", work);   // "`…` is a photo, and …" when none
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::daemon {

struct LivePhotoRow {
  std::optional<std::string> source_file;
  std::string item_type;
  bool live_photo = false;
};

// The index row of a library id, read-only; none when the database cannot be
// opened, the query fails or no row matches. No path: the vault's index.
std::optional<LivePhotoRow> lookup_live_photo_source(const std::optional<std::filesystem::path>& index_path,
                                                     std::string_view id);

// "jpg", "png", "gif", "tif", "webp", "heic", "mov", "mp4" from the first 12
// bytes; none when unreadable or unknown.
std::optional<std::string> sniff_media_kind(const std::filesystem::path& file);

// GET /photos/<id><route> from the daemon on 127.0.0.1 (no port: the vault's
// running daemon) into `folder`, named after the id and route, with the
// extension of its kind. An id of anything but letters, digits, '-' and '/'
// is refused before any request.
Result<std::filesystem::path> fetch_library_photo(std::optional<std::uint16_t> port, std::string_view id,
                                                  std::string_view route, const std::filesystem::path& folder);

class PhotoSource {
 public:
  virtual ~PhotoSource() = default;
  virtual Result<std::filesystem::path> still_file(std::string_view id, const std::filesystem::path& folder) = 0;
  virtual Result<std::filesystem::path> clip_file(std::string_view id, const std::filesystem::path& folder) = 0;
};

struct LibraryPhotoSourceOptions {
  std::optional<std::filesystem::path> index_path;
  std::optional<std::uint16_t> port;
};

class LibraryPhotoSource final : public PhotoSource {
 public:
  explicit LibraryPhotoSource(LibraryPhotoSourceOptions options) : options_(std::move(options)) {}
  Result<std::filesystem::path> still_file(std::string_view id, const std::filesystem::path& folder) override;
  Result<std::filesystem::path> clip_file(std::string_view id, const std::filesystem::path& folder) override;

 private:
  LibraryPhotoSourceOptions options_;
};

}  // namespace qm::daemon
