#include "core-lib/services/demo_dataset/demo_vault.h"

#include "core-lib/services/demo_dataset/dataset_manifest.h"
#include "core-lib/services/demo_dataset/demo_config.h"
#include "base/atomic_write.h"
#include "base/fs_error.h"
#include "base/paths.h"
#include "base/text.h"

namespace qm::services::demo {
namespace fs = std::filesystem;
namespace {

Error vault_fs_error(const std::error_code& ec) { return Error::from_errno(ec.value()); }

fs::file_status link_status(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec);
}

// Copies one regular file over whatever file or link lies at `to`.
Result<void> copy_one_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::is_symlink(link_status(to))) fs::remove(to, ec);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(vault_fs_error(ec));
  return {};
}

}  // namespace

Result<void> prepare_demo_vault(const fs::path& vault_root, const fs::path& dataset_root, std::string_view created_at) {
  const fs::path settings = base::vault_config_dir(vault_root);
  if (auto made = base::create_folders(settings); !made) return made;
  for (const char* folder : {"Registry", "Notes", "Media"}) {
    if (auto made = base::create_folders(vault_root / folder); !made) return made;
  }
  const fs::path config = settings / "config.json";
  std::error_code ec;
  if (fs::exists(link_status(config))) return {};
  // A temporary file of an older, interrupted run has no use any more.
  fs::remove(settings / "config.json.tmp", ec);
  // Never replaces: a configuration that appears meanwhile stays as it is.
  auto created = base::create_file_atomically(config, demo_vault_config_json(vault_root, dataset_root, created_at));
  if (!created) return std::unexpected(created.error());
  return {};
}

Result<std::size_t> copy_demo_question_cards(const fs::path& fixture_dir, const fs::path& household_vault) {
  const fs::path source = fixture_dir / "Registry" / std::string(kDemoPersonId) / "questions";
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return std::size_t{0};
  const fs::path destination = household_vault / "Registry" / std::string(kHouseholdId) / "questions";
  fs::remove_all(destination, ec);
  if (auto made = base::create_folders(destination); !made) return std::unexpected(made.error());
  std::size_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().extension().string() != ".md" || !fs::is_regular_file(link_status(it->path()))) continue;
    if (auto copied = copy_one_file(it->path(), destination / it->path().filename()); !copied)
      return std::unexpected(copied.error());
    ++count;
  }
  return count;
}

Result<void> copy_tree(const fs::path& source, const fs::path& destination) {
  const fs::file_status status = link_status(source);
  if (fs::is_directory(status)) {
    if (auto made = base::create_folders(destination); !made) return made;
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return fail(vault_fs_error(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return fail(vault_fs_error(ec));
      if (fs::is_symlink(link_status(it->path()))) continue;
      if (auto copied = copy_tree(it->path(), destination / it->path().filename()); !copied) return copied;
    }
    return {};
  }
  if (fs::is_symlink(status)) return {};
  if (destination.has_parent_path()) {
    if (auto made = base::create_folders(destination.parent_path()); !made) return made;
  }
  return copy_one_file(source, destination);
}

std::vector<FolderEntry> list_folder_with_children(const fs::path& folder) {
  std::vector<FolderEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    FolderEntry entry;
    entry.name = base::lossy_utf8(it->path().filename().string());
    std::error_code kind;
    entry.is_dir = it->is_directory(kind) && !it->is_symlink(kind);
    if (entry.is_dir) {
      std::error_code inner_ec;
      fs::directory_iterator inner(it->path(), inner_ec);
      for (; !inner_ec && inner != fs::directory_iterator(); inner.increment(inner_ec))
        entry.children.push_back(base::lossy_utf8(inner->path().filename().string()));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace qm::services::demo
