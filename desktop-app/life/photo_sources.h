// The person's photos for the life-archive screens, as data URLs: read only
// from inside the vault's "Media" folder and the media folders the person
// ticked (links resolved), formats a page cannot show turned into one JPEG
// frame by the media converter.
//
//   auto roots = media_roots();                       // {<vault>/Media, ticked folders...}
//   photo_data_url("2024/03/IMG_1.JPG", roots);       // "data:image/jpeg;base64,..."
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::desktop {

inline constexpr std::uintmax_t kPhotoDataLimit = 12u * 1024u * 1024u;

std::vector<std::filesystem::path> media_roots();
std::optional<std::string> photo_data_url(std::string_view stored_path,
                                          const std::vector<std::filesystem::path>& roots);

// {uuid: data URL} for the first 40 identifiers found in the index.
qm::Result<json::Value> photo_sources(const std::vector<std::string>& uuids);

// The row positions an even sample of `count` takes from `rows` rows (the
// caller stops early once it has `count` photos).
std::vector<std::size_t> month_photo_positions(std::size_t rows, std::size_t count);
// Up to `limit` (12 at most; 6 when none) photos of a month key, evenly
// sampled from the month's photos in capture order.
qm::Result<json::Value> month_photos(std::string_view period, std::optional<std::uint64_t> limit);

}  // namespace qm::desktop
