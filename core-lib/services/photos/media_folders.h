// The folders whose photos and recordings the daemon finds by scanning: the
// configured list, or this computer's default folders (the XDG Pictures and
// Documents folders with the sub-folder rule below).
//
//   auto folders = effective_media_folders(config);   // sorted, no folder inside another
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/config_record.h"

namespace qm::photos {

// The default list for a Pictures and a Documents folder (either may be
// unknown), keeping the candidates that pass `is_folder`:
// Pictures/iCloud Photos/Photos, Pictures/iCloud Photos/Downloads and
// Pictures/Camera Roll, then Pictures/Screenshots when one of those three was
// kept; otherwise Pictures itself. Then the first of Documents/Sound
// recordings and Documents/Sound Recordings.
std::vector<std::filesystem::path> collect_media_folders(
    const std::optional<std::filesystem::path>& pictures, const std::optional<std::filesystem::path>& documents,
    const std::function<bool(const std::filesystem::path&)>& is_folder);

// The folder of an XDG user-folder key ("PICTURES") in a user-dirs.dirs text,
// with "$HOME" expanded; none when the key is missing or set to the home
// folder itself (how unused folders are written).
std::optional<std::filesystem::path> xdg_user_folder(std::string_view user_dirs, std::string_view key,
                                                     const std::filesystem::path& home);

// The defaults of this computer: the XDG Pictures and Documents folders
// (from user-dirs.dirs, else ~/Pictures and ~/Documents), tested for being
// existing folders.
std::vector<std::filesystem::path> default_media_folders();

// The configured `media_folders` when the key is present (even empty), else
// the defaults; sorted, without duplicates and without folders that lie
// inside another folder of the list.
std::vector<std::filesystem::path> effective_media_folders(const models::AppConfig& config);

// True when `root` is `path` or one of its ancestors, component by component.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace qm::photos
