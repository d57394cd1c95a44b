// Names and paths of new asset notes: "<YYYYmmdd HHMMSS>-<HASH8>.md", filed by
// the UTC day of capture.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::base {

// The capture time in UTC as "%Y%m%d %H%M%S", '-', and the first 8 characters
// of the content hash in upper case. A capture time that does not read as RFC
// 3339 (leniently: 'T', 't' or a blank between date and time, "UTC" in any case
// as the offset) stands for the current time.
std::string asset_note_stem(std::string_view captured_at, std::string_view content_hash);

struct ParsedAssetNoteStem {
  std::string timestamp;  // "YYYY-MM-DDTHH:MM:SSZ"
  std::string rest;       // what follows the first '-', usually the hash part
  friend bool operator==(const ParsedAssetNoteStem&, const ParsedAssetNoteStem&) = default;
};

// Reads a note's file stem back into its capture time and the rest; none when
// the stem is not of that form or its time is not a valid date and time.
std::optional<ParsedAssetNoteStem> parse_asset_note_stem(std::string_view stem);

// base/voice/YYYY/MM/DD/<stem>.md, by the capture day in UTC. A capture time
// that does not read is logged and replaced by the current time.
std::filesystem::path voice_asset_path(const std::filesystem::path& base, std::string_view captured_at,
                                       std::string_view stem);
// base/<identity folder>/voice/YYYY/MM/DD/<stem>.md
std::filesystem::path identity_voice_asset_path(const std::filesystem::path& base, std::string_view identity_folder,
                                                std::string_view captured_at, std::string_view stem);
// base/<identity folder>/media/YYYY/MM/DD/<stem>.md
std::filesystem::path identity_media_asset_path(const std::filesystem::path& base, std::string_view identity_folder,
                                                std::string_view captured_at, std::string_view stem);

}  // namespace qm::base
