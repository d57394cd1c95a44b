// What the media converter tells of itself (its encoders, filters and
// version) and of one media file (length, picture size, rotation, sound),
// read from what it prints.
//
//   auto caps = probe_converter("/usr/bin/ffmpeg");       // caps->filters holds "xfade", ...
//   auto probe = probe_media("/usr/bin/ffmpeg", clip);    // probe->width, probe->duration
//
// A probe fails only when the converter cannot be started; a file it cannot
// read gives a probe with no picture and no duration.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::film {

struct ConverterCaps {
  std::vector<std::string> encoders;
  std::vector<std::string> filters;
  // Whether the converter reads an option's value from a file with the "-/"
  // prefix (7.0 and later); older ones take a filter graph file through
  // "-filter_complex_script" instead.
  bool file_options = true;
};

struct MediaProbe {
  std::optional<double> duration;
  std::string picture_line;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t rotation = 0;
  bool has_audio = false;
};

Result<ConverterCaps> probe_converter(const std::filesystem::path& converter);
Result<std::vector<std::string>> list_converter_items(const std::filesystem::path& converter, std::string_view flag);
Result<MediaProbe> probe_media(const std::filesystem::path& converter, const std::filesystem::path& file);

// The readings themselves, over the converter's printed text.
std::vector<std::string> converter_items_from_listing(std::string_view listing);
MediaProbe media_probe_from_text(std::string_view stderr_text);
// Whether "ffmpeg version N..." names a converter of 7.0 or later; a version
// that is not a plain release number (a development build) counts as new.
bool version_reads_file_options(std::string_view version_text);

bool holds_name(const std::vector<std::string>& names, std::string_view name);

}  // namespace qm::film
