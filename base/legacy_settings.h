// Moving a vault's oldest settings folder, ".quillmoor", to the current name.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace qm::base {

inline constexpr std::string_view kLegacySettingsFolder = ".quillmoor";

struct LegacyFolderMove {
  enum class Kind {
    NotNeeded,  // no ".quillmoor" folder, or the new name is ".quillmoor"
    BothExist,  // something already has the new name; nothing was touched
    Moved,      // renamed; `new_path` is the folder under its new name
  };
  Kind kind = Kind::NotNeeded;
  std::filesystem::path new_path;
};

// Renames <vault>/.quillmoor to <vault>/<new_name> when that is safe. Fails
// only when the rename fails, with its error; nothing is copied or merged.
Result<LegacyFolderMove> move_legacy_settings_folder(const std::filesystem::path& vault, std::string_view new_name);

}  // namespace qm::base
