// The EXIF fields of a photo that the vault's watchers read: capture dates and
// their offsets, the GPS position, and the camera make; always those of the
// primary image, never of the thumbnail. The one module that knows the EXIF
// library: its headers stay in the .cpp.
//
//   auto fields = read_exif(bytes);   // none: no EXIF block or a container the reader does not know
//   if (fields && fields->date_time_original) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::photos {

// One rational component of an EXIF value.
struct ExifRational {
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
};

struct ExifFields {
  // Texts as the reader displays them, enclosing double quotes removed.
  std::optional<std::string> date_time_original;
  std::optional<std::string> offset_time_original;
  std::optional<std::string> date_time_digitized;
  std::optional<std::string> offset_time_digitized;
  std::optional<std::string> gps_latitude_ref;
  std::optional<std::string> gps_longitude_ref;
  std::optional<std::string> make;
  // The GPS coordinates' components when they are rationals; none otherwise.
  std::optional<std::vector<ExifRational>> gps_latitude;
  std::optional<std::vector<ExifRational>> gps_longitude;
  // The Orientation tag (1 to 8 when sane) and the pixel sizes the camera
  // recorded, as numbers; none when absent or not numeric.
  std::optional<std::int64_t> orientation;
  std::optional<std::int64_t> pixel_x;
  std::optional<std::int64_t> pixel_y;
  // Entries the reader could not read while it read the rest.
  std::uint32_t faulty_entries = 0;
};

// The fields of an image held in memory; none when it has no EXIF block, the
// container is not one the reader knows, or reading failed outright.
std::optional<ExifFields> read_exif(std::string_view bytes);

}  // namespace qm::photos
