#include "core-lib/services/vault/vault_fence.h"

#include <fmt/core.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/atomic_write.h"
#include "base/fs_error.h"
#include "platform/write_fence.h"
#include "base/log.h"
#include "core/models/vault_layout.h"
#include "platform/kept_folders.h"
#include "platform/resolved_paths.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

// Links resolved as far as the path exists; the rest kept as written.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = platform::canonical_path(path, ec);
  if (ec) out = fs::weakly_canonical(path, ec);
  if (ec) return fs::absolute(path, ec).lexically_normal();
  return out;
}

std::string_view verb(FenceAct act) {
  switch (act) {
    case FenceAct::remove:
      return "delete";
    case FenceAct::read:
      return "read";
    case FenceAct::change:
      break;
  }
  return "change";
}

}  // namespace

VaultFence::VaultFence(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    // A NUL would cut the folder short, to "/" at worst.
    if (folder.empty() || !folder.is_absolute() || folder.native().find('\0') != std::string::npos) continue;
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

VaultFence VaultFence::for_registry(const fs::path& registry) {
  auto config = config::load_config();
  return for_registry(registry, config ? &*config : nullptr);
}

VaultFence VaultFence::for_registry(const fs::path& registry, const models::AppConfig* config) {
  std::vector<fs::path> folders{registry};
  if (config != nullptr) {
    const VaultFence configured = from_config(*config);
    folders.insert(folders.end(), configured.folders().begin(), configured.folders().end());
  }
  return VaultFence(folders);
}

VaultFence::NoteCheck::Folder& VaultFence::NoteCheck::folder(const fs::path& walked) {
  if (last_walked_ != nullptr && *last_walked_ == walked.native()) return *last_;
  auto [it, added] = folders_.try_emplace(walked.native());
  if (added) {
    it->second.resolved = resolved(walked);
    // A note is one plain component below its folder: when the folder lies
    // inside a folder of the fence, so does the note.
    it->second.inside = fence_.lies_inside(it->second.resolved);
  }
  last_walked_ = &it->first;
  last_ = &it->second;
  return it->second;
}

bool VaultFence::NoteCheck::admits_plain_notes_of(const fs::path& walked) { return folder(walked).inside; }

bool VaultFence::NoteCheck::admits(const fs::path& note, bool link) {
  static std::mutex warned_lock;
  static std::set<std::string> warned;
  const fs::path where = link ? resolved(note) : folder(note.parent_path()).resolved / note.filename();
  if (fence_.lies_inside(where)) return true;
  std::lock_guard guard(warned_lock);
  if (warned.insert(note.native()).second)
    log::warn(target_, "Leaving out {}: it leads to {}, outside the vault", base::display_path(note),
              base::display_path(where));
  return false;
}

bool VaultFence::lies_inside(const fs::path& resolved_path) const {
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const fs::path& folder) { return base::path_lies_under(resolved_path, folder); });
}

std::vector<fs::path> VaultFence::notes_inside(std::vector<fs::path> notes, std::string_view target) const {
  NoteCheck check(*this, target);
  std::vector<fs::path> kept;
  kept.reserve(notes.size());
  for (fs::path& note : notes) {
    std::error_code ec;
    const bool link = fs::is_symlink(fs::symlink_status(note, ec));
    if ((!link && check.admits_plain_notes_of(note.parent_path())) || check.admits(note, link))
      kept.push_back(std::move(note));
  }
  return kept;
}

Result<fs::path> VaultFence::admit(const fs::path& path, FenceAct act) const {
  const fs::path target = resolved(path);
  for (const fs::path& folder : folders_) {
    if (base::path_lies_under(target, folder)) return target;
  }
  const fs::path plain = resolved(path.parent_path()) / path.filename();
  if (path.has_filename() && plain != target) {
    return fail(fmt::format("Refusing to {} {}: it leads to {}, outside the vault", verb(act), base::display_path(path),
                            base::display_path(target)));
  }
  return fail(fmt::format("Refusing to {} {}: it lies outside the vault", verb(act), base::display_path(path)));
}

Result<fs::path> VaultFence::make_folders(const fs::path& folder) const {
  auto admitted = admit(folder, FenceAct::change);
  if (!admitted) return admitted;
  if (auto made = platform::make_folders(*admitted); !made) {
    return fail(fmt::format("could not make {}: {}", base::display_path(folder),
                            platform::make_folders_failure_words(made.error())));
  }
  auto again = admit(folder, FenceAct::change);
  if (again && *again != *admitted) {
    return fail(fmt::format("Refusing to change {}: it changed while it was made", base::display_path(folder)));
  }
  return again;
}

Result<void> VaultFence::write_file(const fs::path& path, std::string_view contents) const {
  if (auto folder = make_folders(path.parent_path()); !folder) return fail(std::move(folder).error());
  auto target = admit(path, FenceAct::change);
  if (!target) return fail(std::move(target).error());
  return base::write_file_atomically(*target, contents);
}

void fence_writes_below_vault(const models::AppConfig& config) {
  if (config.quillmoor_path.empty()) return;
  platform::fence_writes({config.quillmoor_path, models::registry_dir(config), models::notes_dir(config)},
                         VaultFence::from_config(config).folders());
}

}  // namespace qm::services
