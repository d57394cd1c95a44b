// The worker-start upkeep of the vault: the folders the enabled features
// write into, and, while the agent feature is on, the agent's wiring
// (the product's skill, CLAUDE.md pointing at it, the agent settings, the
// home guard and the built-in skills). Switching a feature off removes
// nothing.
//
//   if (auto r = ensure_feature_folders(vault, effective_features(config),
//                                       notes_folder_is_symlink(vault)); !r)
//     log::warn(..., "Folder scaffold failed: {}", r.error().display());
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/models/config_settings.h"
#include "platform/error.h"

namespace qm::services {

// The brand skill's SKILL.md relative to the data folder: what CLAUDE.md
// points the agent at.
inline constexpr std::string_view kCurrentReference = ".claude/skills/tallyfern/SKILL.md";

// `text` with every older reference-file name replaced by kCurrentReference.
std::string repoint_claude_md(std::string_view text);

struct FeatureFolderSteps {
  // The home guard; apply_home_guard when empty. Its failure is logged and
  // the pass goes on.
  std::function<Result<void>(const std::filesystem::path&)> home_guard;
};

Result<void> ensure_feature_folders(std::string_view data_folder, const models::AppFeatures& features, bool mobile_sync,
                                    const FeatureFolderSteps& steps = {});

// The worker start's call: only for a configured vault; a failure is
// logged as "Folder scaffold failed: {}" and start-up goes on.
void scaffold_feature_folders(std::string_view data_folder, const models::AppFeatures& features);

}  // namespace qm::services
