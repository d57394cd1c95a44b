#include "core-lib/services/vault/vault_life.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/core.h>

#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/paths.h"
#include "base/text.h"
#include "codec/codec.h"
#include "core-lib/services/vault/vault_paths.h"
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

bool is_empty_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_empty(folder, ec) && !ec;
}

bool same_place(const fs::path& a, const fs::path& b) {
  return base::canonical_vault_root(a) == base::canonical_vault_root(b);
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
    case VaultLife::cannot_enter:
      return "cannot_enter";
    case VaultLife::read_only:
      return "read_only";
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

VaultLook look_at_vault(const fs::path& root, bool was_ours) {
  VaultFolderFacts f;
  f.name_is_text = vault_path_is_text(root);
  f.exists = entry_exists(root);
  f.enterable = !is_folder(root) || may_enter(root);
  f.ours = is_folder(root) && is_vault_folder(root);
  f.empty = is_empty_folder(root);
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
             (look.moved_to ? "; it is now " + look.moved_to->string() : std::string()) +
             ". Nothing was made again at the old place.";
    case VaultLife::cannot_enter:
      return "I cannot open " + root.string() + ": you have no permission to enter it.";
    case VaultLife::read_only:
      return root.string() + " cannot be written (the folder or its disk is read-only).";
    case VaultLife::name_not_utf8:
      return "I cannot use " + base::lossy_utf8(root.native()) +
             ": its name is not UTF-8 text, so the settings cannot name it. Rename the folder, or choose another "
             "one. I have not touched it.";
    case VaultLife::out_of_space:
      return "There is not enough free space for " + root.string() + ": " + std::to_string(look.space_needed) +
             " bytes are needed, " + std::to_string(look.space_free) + " are free.";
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
std::optional<std::string> id_in(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  auto text = base::read_bounded(file, base::FileKind::data);
  if (!text) return std::nullopt;
  std::string id(base::trim(*text));
  // An id is a short word of hex digits; anything else is no id of ours.
  if (id.empty() || id.size() > 64 || id.find_first_not_of("0123456789abcdef") != std::string::npos)
    return std::nullopt;
  return id;
}
}  // namespace

std::optional<std::string> read_vault_id(const fs::path& root) {
  return id_in(base::vault_config_dir(root) / std::string(kVaultIdFileName));
}

Result<std::string> ensure_vault_id(const fs::path& root) {
  if (auto id = read_vault_id(root)) return *id;
  const fs::path folder = base::vault_config_dir(root);
  if (!is_folder(folder)) return fail(folder.string() + " is not there");
  auto bytes = platform::random_bytes(16);
  if (!bytes) return fail(std::move(bytes.error()));
  std::string id;
  for (unsigned char c : *bytes) id += fmt::format("{:02x}", c);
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

Result<void> remember_vault_id_in_cache(const fs::path& root) {
  const auto id = read_vault_id(root);
  if (!id) return {};
  const fs::path file = base::vault_cache_dir_for(root) / std::string(kVaultIdFileName);
  if (id_in(file) == id) return {};
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  return base::write_file_atomically(file, *id + "\n");
}

std::optional<std::string> known_vault_id(const fs::path& root) {
  if (auto id = read_vault_id(root)) return id;
  return id_in(base::vault_cache_dir_for(root) / std::string(kVaultIdFileName));
}

std::optional<fs::path> find_vault_by_id(const fs::path& old_root, std::string_view id) {
  if (id.empty() || !old_root.has_parent_path()) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator entries(old_root.parent_path(), ec);
  std::size_t seen = 0;
  for (fs::directory_iterator end; !ec && entries != end && seen < 4096; entries.increment(ec), ++seen) {
    const fs::path candidate = entries->path();
    if (candidate.filename() == old_root.filename() || !is_folder(candidate)) continue;
    if (const auto found = read_vault_id(candidate); found && *found == id) return candidate;
  }
  return std::nullopt;
}

// ---- The window's record ----

std::optional<fs::path> opened_vault_record_path() {
  const fs::path cache = base::app_cache_dir();
  if (cache.empty() || !cache.is_absolute()) return std::nullopt;
  return cache / "opened-vault.json";
}

std::optional<OpenedVaultRecord> read_opened_vault_record() {
  const auto path = opened_vault_record_path();
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return std::nullopt;
  auto text = base::read_bounded(*path, base::FileKind::data);
  if (!text) return std::nullopt;
  auto record = codec::read_from_text<OpenedVaultRecord>(*text);
  if (!record || record->vault.empty() || !fs::path(record->vault).is_absolute()) return std::nullopt;
  return std::move(*record);
}

Result<void> write_opened_vault_record(const fs::path& root) {
  const auto path = opened_vault_record_path();
  if (!path) return fail("no application cache folder");
  OpenedVaultRecord record{.vault = root.string(), .id = read_vault_id(root)};
  if (auto old = read_opened_vault_record(); old && old->vault == record.vault && old->id == record.id) return {};
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  return base::write_file_atomically(*path, codec::to_json_text(record));
}

bool follow_opened_vault(const fs::path& from, const fs::path& to) {
  const auto old = read_opened_vault_record();
  if (!old || !same_place(fs::path(old->vault), from)) return false;
  return write_opened_vault_record(to).has_value();
}

std::optional<fs::path> where_vault_went(const fs::path& root, const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  if (const auto record = read_opened_vault_record(); record && record->id == id) {
    const fs::path there(record->vault);
    if (!same_place(there, root) && read_vault_id(there) == id) return there;
  }
  return find_vault_by_id(root, *id);
}

}  // namespace qm::services
