// The scaled photo the photo server answers: a JPEG that fits 600 by 600
// pixels (aspect ratio kept, smaller images enlarged), turned the way the
// camera's orientation tag says. Made anew for every request; nothing is
// written beside the photo.
//
//   auto jpeg = make_photo_thumbnail("/home/ada/Pictures/IMG_0001.HEIC");
//   // failures: "ffmpeg could not read …: …", "could not run ffmpeg: …", …
//
// The image library decodes in process (JPEG, PNG, HEIC and the rest it
// reads); when it cannot, the media converter is the fallback, each run under
// a time limit. A JPEG that neither can read is served as stored when it is
// at most 4 MiB.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::photos {

inline constexpr int kThumbnailSize = 600;
inline constexpr std::uint64_t kDirectJpegLimit = 4194304;
inline constexpr std::string_view kThumbnailScaleFilter = "scale=600:600:force_original_aspect_ratio=decrease";

struct ThumbnailOptions {
  // The converter to run (none: the one beside the executable).
  std::optional<std::filesystem::path> converter;
  std::chrono::milliseconds converter_limit{std::chrono::seconds(60)};
  // Skip the in-process decoder (tests of the converter road).
  bool converter_only = false;
};

// The in-process thumbnail; the library's error text on failure.
Result<std::string> library_thumbnail(const std::filesystem::path& photo);

// Whether the file's extension names a HEIC/HEIF image (any case).
bool is_heif_file(const std::filesystem::path& photo);
// The whole picture, turned upright, as PNG bytes, decoded in process (HEIC
// through libheif); the library's error text on failure.
Result<std::string> library_png(const std::filesystem::path& photo);

// The first frame of `input` as one JPEG from the converter, scaled with
// `filter` when given.
Result<std::string> ffmpeg_jpeg_frame(const std::filesystem::path& input, std::optional<std::string_view> filter,
                                      const ThumbnailOptions& options = {});

Result<std::string> make_photo_thumbnail(const std::filesystem::path& photo, const ThumbnailOptions& options = {});

}  // namespace qm::photos
