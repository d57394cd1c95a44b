#include "core-lib/services/vault_fence.h"

#include <fmt/core.h>

#include <algorithm>
#include <system_error>

#include "core-lib/services/vault_paths.h"
#include "core-lib/utils/fs_error.h"
#include "core/models/vault_layout.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

// Links resolved as far as the path exists; the rest kept as written.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  if (ec) return fs::absolute(path, ec).lexically_normal();
  return out;
}

std::string_view verb(FenceAct act) { return act == FenceAct::remove ? "delete" : "change"; }

}  // namespace

VaultFence::VaultFence(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    if (folder.empty() || !folder.is_absolute()) continue;
    fs::path r = resolved(folder);
    if (std::find(folders_.begin(), folders_.end(), r) == folders_.end()) folders_.push_back(std::move(r));
  }
}

VaultFence VaultFence::from_config(const models::AppConfig& config) {
  std::vector<fs::path> folders;
  if (!config.quillmoor_path.empty()) {
    folders.emplace_back(config.quillmoor_path);
    folders.push_back(fs::path(config.quillmoor_path) / "Media");
  }
  folders.push_back(models::registry_dir(config));
  folders.push_back(models::notes_dir(config));
  if (config.media_path_override) folders.emplace_back(*config.media_path_override);
  if (config.media_folders) {
    for (const std::string& folder : *config.media_folders) folders.emplace_back(folder);
  }
  return VaultFence(folders);
}

std::expected<fs::path, std::string> VaultFence::admit(const fs::path& path, FenceAct act) const {
  const fs::path target = resolved(path);
  for (const fs::path& folder : folders_) {
    if (utils::path_lies_under(target, folder)) return target;
  }
  const fs::path plain = resolved(path.parent_path()) / path.filename();
  if (path.has_filename() && plain != target) {
    return std::unexpected(fmt::format("Refusing to {} {}: it leads to {}, outside the vault", verb(act),
                                       utils::display_path(path), utils::display_path(target)));
  }
  return std::unexpected(
      fmt::format("Refusing to {} {}: it lies outside the vault", verb(act), utils::display_path(path)));
}

}  // namespace qm::services
