#include "base/legacy_settings.h"

#include "platform/files.h"

namespace qm::base {

namespace fs = std::filesystem;

Result<LegacyFolderMove> move_legacy_settings_folder(const fs::path& vault, std::string_view new_name) {
  const fs::path old_path = vault / kLegacySettingsFolder;
  const fs::path new_path = vault / new_name;
  std::error_code ec;
  const bool old_is_folder = fs::is_directory(old_path, ec);
  // Any entry at all counts, a dangling link too; an error counts as nothing.
  const bool new_exists = fs::exists(fs::symlink_status(new_path, ec));
  if (!old_is_folder || new_name == kLegacySettingsFolder) return LegacyFolderMove{};
  if (new_exists) return LegacyFolderMove{LegacyFolderMove::Kind::BothExist, {}};
  if (auto renamed = platform::rename_path(old_path, new_path); !renamed) return fail(std::move(renamed).error());
  return LegacyFolderMove{LegacyFolderMove::Kind::Moved, new_path};
}

}  // namespace qm::base
