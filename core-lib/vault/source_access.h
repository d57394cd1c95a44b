// Whether an asset's source file can still be reached.
#pragma once

#include <filesystem>
#include <optional>

#include "core/models/asset_frontmatter.h"

namespace qm::vault {

// Yes when the note names no `source_file` or no `voice_source`; otherwise
// whether the file exists: for apple_voice_memos `source_file` is relative to
// `apple_voice_memos_folder` (yes when no folder is given), for every other
// source it is taken as it is. Never fails.
bool source_is_accessible(const models::AssetFrontmatter& frontmatter,
                          const std::optional<std::filesystem::path>& apple_voice_memos_folder);

}  // namespace qm::vault
