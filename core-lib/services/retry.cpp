#include "core-lib/services/retry.h"

#include <algorithm>

#include "core-lib/services/config_service.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/vault_paths.h"
#include "core/models/vault_layout.h"

namespace qm::services {

RetryKind parse_retry_kind(std::string_view word) {
  std::string lower(word);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "audio") return RetryKind::audio;
  if (lower == "visual") return RetryKind::visual;
  if (lower == "all" || lower.empty()) return RetryKind::all;
  return RetryKind::unknown;
}

namespace {

std::vector<std::string> keep_current_identity_paths(const std::vector<index::FailedItem>& rows,
                                                     const std::optional<std::string>& identity_folder,
                                                     const std::filesystem::path& registry) {
  std::vector<std::string> paths;
  for (const index::FailedItem& row : rows)
    if (utils::path_is_under_identity_folder(row.file_path, registry, identity_folder)) paths.push_back(row.file_path);
  return paths;
}

}  // namespace

Result<std::vector<std::string>> failed_asset_paths(index::RegistryIndex& index, std::string_view kind) {
  Result<std::vector<index::FailedItem>> rows;
  if (kind == "audio") {
    rows = index::failed_audio_items(index);
  } else if (kind == "visual") {
    rows = index::failed_visual_items(index);
  } else {
    return std::vector<std::string>{};
  }
  if (!rows) return fail(std::move(rows).error());
  const std::optional<std::string> identity_folder = utils::get_current_identity_folder();
  // Without a configuration the filter runs against an empty registry folder.
  std::filesystem::path registry;
  if (auto config = config::load_config()) registry = models::registry_dir(*config);
  return keep_current_identity_paths(*rows, identity_folder, registry);
}

Result<std::vector<std::string>> retry_candidates(index::RegistryIndex& index, RetryKind kind) {
  std::vector<std::string> paths;
  if (kind != RetryKind::visual) {
    auto audio = failed_asset_paths(index, "audio");
    if (!audio) return audio;
    paths = std::move(*audio);
  }
  if (kind == RetryKind::visual || kind == RetryKind::all) {
    auto visual = failed_asset_paths(index, "visual");
    if (!visual) return visual;
    paths.insert(paths.end(), visual->begin(), visual->end());
  }
  std::ranges::sort(paths);
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

Result<std::size_t> count_failed_assets(index::RegistryIndex& index, std::string_view kind) {
  auto paths = failed_asset_paths(index, kind);
  if (!paths) return fail(std::move(paths).error());
  return paths->size();
}

}  // namespace qm::services
