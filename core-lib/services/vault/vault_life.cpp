#include "core-lib/services/vault/vault_life.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/core.h>

#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/paths.h"
#include "base/room_text.h"
#include "base/text.h"
#include "codec/codec.h"
#include "core-lib/services/vault/vault_paths.h"
#include "platform/file_lock.h"
#include "platform/folder_presence.h"
#include "platform/folders.h"
#include "platform/processes.h"

namespace fs = std::filesystem;

namespace qm::services {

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

// A folder this user may not enter or list: nothing inside it can be told,
// so it is neither called the person's nor the app's.
bool may_enter(const fs::path& folder) {
  if (::access(folder.c_str(), R_OK | X_OK) == 0) return true;
  return errno != EACCES && errno != EPERM;
}

// Whether the vault's settings folder stands there but is another
// account's, or this user may not read and enter it.
bool settings_of_another_account(const fs::path& root) {
  for (std::string_view name : base::kVaultSettingsFolderNames)
    if (is_another_accounts_folder(root / std::string(name))) return true;
  return false;
}

bool is_empty_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_empty(folder, ec) && !ec;
}

// The folders that carry a gone vault's id, none of them the same folder:
// named, and which is the vault left to the person.
std::string carriers_text(const std::vector<fs::path>& carriers) {
  if (carriers.empty()) return {};
  std::string out = "; these folders carry its id, but none is the same folder: ";
  for (std::size_t i = 0; i < carriers.size(); ++i) out += (i == 0 ? "" : ", ") + carriers[i].string();
  return out + ". Open the app to say which of them is the vault (a copy is never taken for it)";
}

}  // namespace

bool is_another_accounts_folder(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != ::geteuid()) return true;
  return ::access(folder.c_str(), R_OK | X_OK) != 0 && (errno == EACCES || errno == EPERM);
}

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
    case VaultLife::cannot_enter:
      return "cannot_enter";
    case VaultLife::read_only:
      return "read_only";
    case VaultLife::other_account:
      return "other_account";
    case VaultLife::name_not_utf8:
      return "name_not_utf8";
    case VaultLife::out_of_space:
      return "out_of_space";
  }
  return "absent";
}

std::vector<std::string_view> vault_life_names() {
  std::vector<std::string_view> names;
  for (int i = 0; i <= static_cast<int>(VaultLife::out_of_space); ++i) {
    names.push_back(vault_life_name(static_cast<VaultLife>(i)));
  }
  return names;
}

VaultLife vault_life_of(const VaultFolderFacts& f) {
  // A path the settings cannot name is never used, whatever is there: a
  // daemon started on it would read other settings than the vault's.
  if (!f.name_is_text) return VaultLife::name_not_utf8;
  // A folder that cannot be entered may be the vault itself: told as such
  // before anything is decided from what cannot be seen inside it.
  if (f.exists && !f.enterable) return VaultLife::cannot_enter;
  // Another account's vault is told as such before anything else of it:
  // nothing of theirs is read, asked or written from here.
  if (f.exists && f.ours && f.settings_other_account) return VaultLife::other_account;
  // Once the app's, a folder that no longer is (moved, renamed, emptied of
  // its settings) is gone: making anything there would start a second vault.
  if (f.was_ours && (!f.exists || !f.ours)) return VaultLife::gone;
  // An empty folder holds nothing of the person's: one that cannot be
  // written is told as read-only, with its way on.
  if (f.exists && !f.ours && f.empty && !f.writable) return VaultLife::read_only;
  if (f.exists && !f.ours) return VaultLife::not_ours;
  if (!f.writable) return VaultLife::read_only;
  const bool ready = f.exists && f.settings_file && f.layout;
  // A ready vault runs on whatever room is left; the daemon tells of a full
  // disk itself. A first run needs its room first.
  if (!ready && f.space_free < kFirstRunSpaceBytes) return VaultLife::out_of_space;
  if (!f.exists) return VaultLife::absent;
  return ready ? VaultLife::ready : VaultLife::unfinished;
}

bool vault_path_is_text(const fs::path& root) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(root, ec);
  if (!base::is_valid_utf8(ec ? root.native() : absolute.native())) return false;
  return base::is_valid_utf8(base::canonical_vault_root(root).native());
}

bool is_vault_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder / base::kVaultSettingsFolder, ec) || fs::is_directory(folder / "Registry", ec);
}

VaultLook look_at_vault(const fs::path& root, bool was_ours, bool settings_elsewhere) {
  VaultFolderFacts f;
  f.name_is_text = vault_path_is_text(root);
  f.exists = entry_exists(root);
  f.enterable = !is_folder(root) || may_enter(root);
  f.ours = is_folder(root) && is_vault_folder(root);
  f.empty = is_empty_folder(root);
  f.settings_other_account = f.ours && f.enterable && settings_of_another_account(root);
  std::error_code ec;
  // A settings folder of an earlier name counts: the daemon's start renames it.
  for (std::string_view name : base::kVaultSettingsFolderNames)
    f.settings_file = f.settings_file || (f.ours && fs::is_regular_file(root / std::string(name) / "config.json", ec));
  f.layout = f.ours && is_folder(root / "Registry") && is_folder(root / "Notes");
  f.settings_file = f.settings_file || (f.ours && settings_elsewhere);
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

VaultLook with_room_to_work(VaultLook look, const fs::path& root, std::uint64_t needed) {
  if (look.life != VaultLife::ready) return look;
  std::error_code ec;
  const fs::space_info space = fs::space(root, ec);
  if (ec || space.available >= needed) return look;
  look.life = VaultLife::out_of_space;
  look.space_free = space.available;
  look.space_needed = needed;
  return look;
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
      return root.string() + " is gone (moved, renamed or deleted)" +
             (look.moved_to ? "; it is now " + look.moved_to->string() : carriers_text(look.carriers)) +
             ". Nothing was made again at the old place.";
    case VaultLife::cannot_enter:
      return "I cannot open " + root.string() + ": you have no permission to enter it.";
    case VaultLife::read_only:
      return root.string() + " cannot be written (the folder or its disk is read-only).";
    case VaultLife::other_account:
      return std::string(kOtherAccountVault) + ": " + root.string() + ". Choose another folder.";
    case VaultLife::name_not_utf8:
      return "I cannot use " + base::lossy_utf8(root.native()) +
             ": its name is not UTF-8 text, so the settings cannot name it. Rename the folder, or choose another "
             "one. I have not touched it.";
    case VaultLife::out_of_space:
      return "There is not enough free space for " + root.string() + ": " +
             base::room_text(look.space_needed, base::RoomRounding::up) + " is needed, " +
             base::room_text(look.space_free, base::RoomRounding::down) + " is free.";
    case VaultLife::absent:
    case VaultLife::unfinished:
      return root.string() + " is not set up yet: the first run makes it.";
    case VaultLife::ready:
      // Refused only where its settings cannot be found where every
      // program reads them.
      return root.string() + " is the app's vault, but its settings were not found in " + root.string() +
             "/.tallyfern/config.json. Open the app once, or name the settings folder in QM_CONFIG_DIR.";
  }
  return {};
}

// ---- The vault's own id ----

namespace {
std::string new_vault_id() {
  auto bytes = platform::random_bytes(16);
  if (!bytes) return {};
  std::string id;
  for (unsigned char c : *bytes) id += fmt::format("{:02x}", c);
  return id;
}
}  // namespace

Result<std::string> ensure_vault_id(const fs::path& root) {
  if (auto id = read_vault_id(root)) return *id;
  const fs::path folder = base::vault_config_dir(root);
  if (!is_folder(folder)) return fail(folder.string() + " is not there");
  const std::string id = new_vault_id();
  if (id.empty()) return fail("no random bytes for a vault id");
  auto made = base::create_file_atomically(folder / std::string(kVaultIdFileName), id + "\n");
  if (!made) return fail(std::move(made.error()));
  // Another program wrote its id first: that one stands. A file there that
  // holds no id is left for the person, and no id is told as kept.
  if (!*made) {
    if (auto theirs = read_vault_id(root)) return *theirs;
    return fail(base::display_path(folder / std::string(kVaultIdFileName)) + " holds no vault id");
  }
  return id;
}

namespace {

fs::path root_stamp_file(const fs::path& root) {
  return base::vault_config_dir(root) / std::string(kVaultRootFileName);
}

template <typename T>
std::optional<T> read_json_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  auto text = base::read_bounded(file, base::FileKind::data);
  if (!text) return std::nullopt;
  auto value = codec::read_from_text<T>(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<VaultRootStamp> stamp_in(const fs::path& file) {
  auto stamp = read_json_file<VaultRootStamp>(file);
  if (!stamp || stamp->place.empty()) return std::nullopt;
  return stamp;
}

std::optional<VaultRootStamp> current_stamp(const fs::path& root) {
  const auto now = vault_root_identity(root);
  if (!now) return std::nullopt;
  return VaultRootStamp{base::canonical_vault_root(root).string(), *now};
}

bool same_stamp(const VaultRootStamp& a, const VaultRootStamp& b) { return a.place == b.place && a.root == b.root; }

Result<void> write_stamp(const fs::path& file, const VaultRootStamp& stamp) {
  if (const auto old = stamp_in(file); old && same_stamp(*old, stamp)) return {};
  return base::write_file_atomically(file, codec::to_json_text(stamp) + "\n");
}

// Writes `id` over whatever the id file holds: an empty folder made in its
// place goes; anything else in its place is left, and the id is not kept.
bool write_vault_id(const fs::path& root, const std::string& id) {
  const fs::path file = base::vault_config_dir(root) / std::string(kVaultIdFileName);
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(file, ec)) && fs::is_empty(file, ec)) fs::remove(file, ec);
  return base::write_file_atomically(file, id + "\n").has_value() && read_vault_id(root) == id;
}

// Whether another folder than `root` stands as the vault of `id`: the place
// the window's record names, or the place the vault's own note names, still
// holding that id, and the folder noted there (a copy's note names its
// original). A second path to the same folder is not another.
bool vault_stands_elsewhere(const fs::path& root, const std::string& id,
                            const std::optional<OpenedVaultRecord>& record) {
  const auto here = platform::folder_identity(root);
  const auto stands = [&](const fs::path& place, const std::optional<VaultRootIdentity>& was) {
    if (place.empty() || same_vault_place(place, root) || read_vault_id(place) != id) return false;
    if (was && !is_recorded_root(place, *was)) return false;
    return platform::folder_identity(place) != here;
  };
  if (record && record->id == id && stands(fs::path(record->vault), record->root)) return true;
  const auto stamp = read_vault_root_stamp(root);
  return stamp && stands(fs::path(stamp->place), stamp->root);
}

}  // namespace

std::optional<VaultRootStamp> read_vault_root_stamp(const fs::path& root) { return stamp_in(root_stamp_file(root)); }

Result<std::string> settle_vault_id(const fs::path& root) {
  const fs::path folder = base::vault_config_dir(root);
  // A vault a daemon made on its own keeps its settings elsewhere and has no
  // settings folder; without one it would have no id, and the person's
  // answers would stay behind at its old place when it moves. Only the one
  // folder is made: a vault that went away is not begun again.
  if (!is_folder(folder) && is_vault_folder(root)) {
    if (auto made = platform::make_private_folder(folder); !made) return fail(std::move(made.error()));
  }
  if (!is_folder(folder)) return fail(folder.string() + " is not there");
  const auto record = read_opened_vault_record();
  const auto held = read_vault_id(root);
  std::optional<std::string> id = held;
  const bool recorded_place = record && record->id && same_vault_place(fs::path(record->vault), root);
  if (recorded_place) {
    if (auto restored = recorded_vault_id_at(root, record, held); restored && restored != held) {
      (void)write_vault_id(root, *restored);
      id = std::move(restored);
    }
  } else if (held && vault_stands_elsewhere(root, *held, record)) {
    // A copy opened on its own is a vault of its own from now on.
    const std::string fresh = new_vault_id();
    if (fresh.empty() || !write_vault_id(root, fresh))
      return fail(base::display_path(folder / std::string(kVaultIdFileName)) + " cannot be written");
    id = fresh;
  }
  if (!id) {
    auto made = ensure_vault_id(root);
    if (!made) return fail(std::move(made.error()));
    id = std::move(*made);
  }
  if (const auto stamp = current_stamp(root)) (void)write_stamp(root_stamp_file(root), *stamp);
  return *id;
}

std::optional<fs::path> place_vault_left(const fs::path& root) {
  const auto id = read_vault_id(root);
  if (!id) return std::nullopt;
  const auto left = [&](const std::string& place) {
    return !place.empty() && !same_vault_place(fs::path(place), root) && read_vault_id(fs::path(place)) != id &&
           !is_vault_folder(fs::path(place));
  };
  const auto stamp = read_vault_root_stamp(root);
  if (stamp && is_recorded_root(root, stamp->root) && left(stamp->place)) return fs::path(stamp->place);
  if (const auto record = read_opened_vault_record(); record && record->id == id && left(record->vault))
    return fs::path(record->vault);
  if (stamp && left(stamp->place)) return fs::path(stamp->place);
  return std::nullopt;
}

void take_over_vault_cache(const fs::path& root, const fs::path& was_at) {
  if (is_vault_folder(was_at)) return;
  const fs::path from = base::vault_cache_dir_for(was_at), to = base::vault_cache_dir_for(root);
  if (from == to || !is_folder(from)) return;
  // A daemon of the old place still at work holds its lock: left for it.
  auto lock = platform::FileLock::try_acquire(from / std::string(base::kVaultDaemonLockName));
  if (!lock || !*lock) return;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(to, ec))) {
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    return;
  }
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code inner;
    const fs::path target = to / it->path().filename();
    if (!fs::exists(fs::symlink_status(target, inner))) fs::rename(it->path(), target, inner);
  }
  fs::remove_all(from, ec);
}

Result<void> remember_vault_id_in_cache(const fs::path& root) {
  const auto id = read_vault_id(root);
  if (!id) return {};
  const fs::path cache = base::vault_cache_dir_for(root);
  const fs::path file = cache / std::string(kVaultIdFileName);
  std::error_code ec;
  fs::create_directories(cache, ec);
  // Which folder it was, so that once gone it is found again only as itself.
  if (const auto stamp = current_stamp(root)) (void)write_stamp(cache / std::string(kVaultRootFileName), *stamp);
  if (read_vault_id_file(file) == id) return {};
  return base::write_file_atomically(file, *id + "\n");
}

std::optional<std::string> known_vault_id(const fs::path& root) {
  if (auto id = read_vault_id(root)) return id;
  if (const auto record = read_opened_vault_record();
      record && record->id && same_vault_place(fs::path(record->vault), root))
    return record->id;
  return read_vault_id_file(base::vault_cache_dir_for(root) / std::string(kVaultIdFileName));
}

std::optional<fs::path> find_vault_by_id(const fs::path& old_root, std::string_view id,
                                         const VaultRootIdentity& recorded) {
  if (id.empty() || !old_root.has_parent_path()) return std::nullopt;
  const platform::FolderIdentity was{static_cast<dev_t>(recorded.dev), static_cast<ino_t>(recorded.ino)};
  const auto found = platform::find_folder_beside(old_root, was);
  // The same folder, and still a vault (its id file may have been damaged
  // on the way: the folder tells, not the file).
  if (!found || !is_recorded_root(*found, recorded) || !is_vault_folder(*found)) return std::nullopt;
  if (const auto held = read_vault_id(*found); held && *held != id) return std::nullopt;
  return found;
}

std::vector<fs::path> folders_with_vault_id(const fs::path& old_root, std::string_view id) {
  std::vector<fs::path> out;
  if (id.empty()) return out;
  const auto add = [&](const fs::path& candidate) {
    if (same_vault_place(candidate, old_root) || read_vault_id(candidate) != id) return;
    for (const fs::path& seen : out)
      if (same_vault_place(seen, candidate)) return;
    out.push_back(candidate);
  };
  if (old_root.has_parent_path()) {
    std::error_code ec;
    fs::directory_iterator entries(old_root.parent_path(), ec);
    std::size_t seen = 0;
    for (fs::directory_iterator end; !ec && entries != end && seen < 4096; entries.increment(ec), ++seen) {
      if (entries->path().filename() != old_root.filename() && is_folder(entries->path())) add(entries->path());
    }
  }
  if (const auto record = read_opened_vault_record(); record && record->id == id) add(fs::path(record->vault));
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<fs::path> where_vault_went(const fs::path& root, const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  std::optional<VaultRootIdentity> was;
  if (const auto record = read_opened_vault_record(); record && record->id == id && record->root) {
    was = record->root;
    const fs::path there(record->vault);
    if (!same_vault_place(there, root) && is_recorded_root(there, *was) && is_vault_folder(there)) return there;
  }
  if (!was) {
    if (auto noted = stamp_in(base::vault_cache_dir_for(root) / std::string(kVaultRootFileName))) was = noted->root;
  }
  if (!was) return std::nullopt;
  return find_vault_by_id(root, *id, *was);
}

void tell_where_vault_went(VaultLook& look, const fs::path& root, const std::optional<std::string>& id) {
  if (!look.moved_to) look.moved_to = where_vault_went(root, id);
  look.carriers.clear();
  if (!look.moved_to && id) look.carriers = folders_with_vault_id(root, *id);
}

}  // namespace qm::services
