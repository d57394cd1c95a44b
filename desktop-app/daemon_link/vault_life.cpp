#include "desktop-app/daemon_link/vault_life.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <mutex>

#include "base/paths.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/folder_presence.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Whether anything at all stands at `path`: a file or a link where the vault
// would be is the person's, never a place to make one.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// The folder itself, or while it is missing the nearest folder above it
// (where it would be made).
fs::path nearest_existing(const fs::path& root) {
  fs::path at = root;
  while (!at.empty() && !is_folder(at)) {
    const fs::path up = at.parent_path();
    if (up == at) break;
    at = up;
  }
  return at;
}

struct DiskFacts {
  bool writable = true;
  std::uint64_t free = ~0ull;
};

DiskFacts disk_facts(const fs::path& folder) {
  DiskFacts out;
  if (folder.empty()) return out;
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) == 0) {
    out.free = static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
    if ((st.f_flag & ST_RDONLY) != 0) out.writable = false;
  }
  // Permissions as well as a read-only disk; access() answers for both.
  if (::access(folder.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    out.writable = false;
  return out;
}

struct Remembered {
  std::mutex lock;
  fs::path root;
  std::optional<platform::FolderIdentity> id;
};

Remembered& remembered() {
  static Remembered r;
  return r;
}

}  // namespace

std::string_view vault_life_name(VaultLife life) {
  switch (life) {
    case VaultLife::absent:
      return "absent";
    case VaultLife::not_ours:
      return "not_ours";
    case VaultLife::unfinished:
      return "unfinished";
    case VaultLife::ready:
      return "ready";
    case VaultLife::gone:
      return "gone";
    case VaultLife::read_only:
      return "read_only";
    case VaultLife::out_of_space:
      return "out_of_space";
  }
  return "absent";
}

VaultLife vault_life_of(const VaultFolderFacts& f) {
  // Once the app's, a folder that no longer is (moved, renamed, emptied of
  // its settings) is gone: making anything there would start a second vault.
  if (f.was_ours && (!f.exists || !f.ours)) return VaultLife::gone;
  if (f.exists && !f.ours) return VaultLife::not_ours;
  if (!f.writable) return VaultLife::read_only;
  const bool ready = f.exists && f.settings_file && f.layout;
  // A ready vault runs on whatever room is left; the daemon tells of a full
  // disk itself. A first run needs its room first.
  if (!ready && f.space_free < kFirstRunSpaceBytes) return VaultLife::out_of_space;
  if (!f.exists) return VaultLife::absent;
  return ready ? VaultLife::ready : VaultLife::unfinished;
}

VaultLook look_at_vault(const fs::path& root, bool was_ours) {
  VaultFolderFacts f;
  f.exists = entry_exists(root);
  f.ours = is_folder(root) && is_vault_dir(root);
  std::error_code ec;
  // A settings folder of an earlier name counts: the daemon's start renames it.
  for (std::string_view name : base::kVaultSettingsFolderNames)
    f.settings_file = f.settings_file || (f.ours && fs::is_regular_file(root / std::string(name) / "config.json", ec));
  f.layout = f.ours && is_folder(root / "Registry") && is_folder(root / "Notes");
  const DiskFacts disk = disk_facts(nearest_existing(root));
  f.writable = disk.writable;
  f.space_free = disk.free;
  f.was_ours = was_ours;
  VaultLook look;
  look.life = vault_life_of(f);
  look.space_free = disk.free == ~0ull ? 0 : disk.free;
  if (look.life == VaultLife::out_of_space) look.space_needed = kFirstRunSpaceBytes;
  return look;
}

VaultLook look_at_open_vault() {
  const fs::path root = vault_root_dir();
  Remembered& r = remembered();
  std::lock_guard lock(r.lock);
  // Another vault (a test choosing another folder) starts afresh.
  if (r.root != root) {
    r.root = root;
    r.id.reset();
  }
  VaultLook look = look_at_vault(root, r.id.has_value());
  if (look.life == VaultLife::gone) {
    const auto now = platform::folder_identity(root);
    if (now && *now != *r.id) {
      // Another folder stands at the old place now: it is the person's, and
      // is told as any folder of theirs is.
      look = look_at_vault(root, false);
    }
  } else if (r.id && look.life != VaultLife::ready) {
    // The vault moved away and something began a folder of the app's at the
    // old place (a card raised again by a daemon still at work): still gone.
    if (const auto now = platform::folder_identity(root); now && *now != *r.id) {
      look.life = VaultLife::gone;
      look.space_needed = 0;
    }
  }
  if (look.life == VaultLife::gone && r.id) {
    if (const auto now = platform::folder_identity(root); !now || *now != *r.id) {
      look.moved_to = platform::find_folder_beside(root, *r.id);
    }
  } else if (look.life != VaultLife::absent && look.life != VaultLife::not_ours && is_vault_dir(root)) {
    r.id = platform::folder_identity(root);
  }
  return look;
}

void forget_seen_vault() {
  Remembered& r = remembered();
  std::lock_guard lock(r.lock);
  r.root.clear();
  r.id.reset();
}

bool daemon_may_start(VaultLife life) { return life == VaultLife::ready; }

std::string not_a_vault_folder(const fs::path& root) {
  // The page finds the path and the product in this sentence to word it in
  // the person's language: keep its form.
  return root.string() + " already exists and is not a Tallyfern folder. I have not touched it.";
}

std::string vault_life_refusal(const VaultLook& look, const fs::path& root) {
  switch (look.life) {
    case VaultLife::not_ours:
      return not_a_vault_folder(root);
    case VaultLife::gone:
      return root.string() + " is gone (moved, renamed or deleted while the app was open)" +
             (look.moved_to ? "; it is now " + look.moved_to->string() : std::string()) +
             ". Nothing was made again at the old place.";
    case VaultLife::read_only:
      return root.string() + " cannot be written (the folder or its disk is read-only).";
    case VaultLife::out_of_space:
      return "There is not enough free space for " + root.string() + ": " + std::to_string(look.space_needed) +
             " bytes are needed, " + std::to_string(look.space_free) + " are free.";
    case VaultLife::absent:
    case VaultLife::unfinished:
      return root.string() + " is not set up yet: the first run makes it.";
    case VaultLife::ready:
      break;
  }
  return {};
}

}  // namespace qm::desktop
