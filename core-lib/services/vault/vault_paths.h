// Folders of one vault outside the settings folder: the active identity's
// folder inside the registry, the media, photo and voice folders the scanners
// work on, the asset notes under a folder, and the per-vault cache folder that
// holds the index database, the daemon's port file and the agents' working
// folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::base {

// ---- Identity folders ----

// The active identity's folder relative to the registry folder: its "icloud"
// cloud source folder when it has one, else <id>/local/<machine name>. None
// when the configuration cannot be loaded or names no active identity.
std::optional<std::string> get_current_identity_folder();
std::optional<std::string> resolve_identity_folder(const models::AppConfig& config, std::string_view machine,
                                                   char separator);

// The configuration's active_identity_id; none when unset or unreadable.
std::optional<std::string> load_active_identity_id();

// False only for a path inside `base` (the registry folder) that does not lie
// under the current identity's folder. Folders are compared by whole path
// components: alice/local/macbook is not under alice/local/mac.
bool path_is_under_current_identity(const std::filesystem::path& path, const std::filesystem::path& base);
// The same test against a given identity folder (none: every path belongs).
bool path_is_under_identity_folder(const std::filesystem::path& path, const std::filesystem::path& base,
                                   const std::optional<std::string>& identity_folder);
// That test for many paths against one base and identity folder, which are
// split once; a path written plainly ("/" between names, no empty or "."
// name) is judged by its text alone, any other by its components.
class IdentityFolderFilter {
 public:
  IdentityFolderFilter(const std::filesystem::path& base, std::optional<std::string> identity_folder);
  bool keeps(const std::filesystem::path& path) const;
  // When the base and the folder are written plainly, the texts of the two
  // folders of the text test: a path written plainly is kept exactly when
  // it does not lie within the first, or lies within the second (the
  // folder inside the base), a path lying within a folder when it is the
  // folder's text or begins with it and "/". None with no folder or
  // otherwise.
  std::optional<std::pair<std::string, std::string>> plain_folders() const;
  // Whether there is a folder to test against (none keeps every path).
  bool has_folder() const { return folder_.has_value(); }

 private:
  std::filesystem::path base_;
  std::optional<std::string> folder_;
  std::vector<std::filesystem::path> base_parts_, folder_parts_;
  bool plain_ = false;  // base and folder plain, so plain paths take the text test
};

// Whether `path` is `folder` or lies inside it, compared by whole components
// ("a/./b" is "a/b"; /v/Registry2 is not inside /v/Registry). Lexical: the
// caller resolves links first when they matter.
bool path_lies_under(const std::filesystem::path& path, const std::filesystem::path& folder);

// The first component of the path relative to `base`; none outside `base`,
// for `base` itself, and for a component that starts with '.'.
std::optional<std::string> identity_id_from_path(const std::filesystem::path& path, const std::filesystem::path& base);

// ---- Asset notes and named folders ----

// The walks over folder trees. Links to folders are followed, but each walk
// visits a folder (by device and inode) once, and never follows a link that
// leads to a folder containing the walk's start, so loops of links cannot
// multiply what a walk finds. A folder that cannot be listed is passed over
// with a warning naming it, and counted over every walk the object served.
class FolderWalk {
 public:
  FolderWalk() = default;
  // Folders passed over because they could not be listed, by this walk and
  // by its branches.
  std::size_t skipped_folders() const;
  // A walk for another thread, to run beside this one: it keeps its own
  // visits, but the folders it passes over are warned about and counted
  // once with this walk's.
  FolderWalk branch() const;

  // Internal to the walks: the start of the next walk (visits forgotten),
  // entering a folder (false when it was visited or leads to a folder that
  // contains the start), and a folder passed over.
  void start(const std::filesystem::path& root);
  bool enter(const std::filesystem::path& folder);
  void skip(const std::filesystem::path& folder, const std::error_code& error);

 private:
  std::set<std::pair<unsigned long long, unsigned long long>> visited_;
  std::set<std::pair<unsigned long long, unsigned long long>> above_root_;
  struct Skipped {
    std::mutex mutex;
    std::set<std::filesystem::path> folders;  // each logged and counted once
  };
  std::shared_ptr<Skipped> skipped_ = std::make_shared<Skipped>();
};

// Every file with the extension "md" (case-sensitive) under `folder`, depth
// first in listing order; the empty list for a missing folder. Folders that
// cannot be listed are passed over (see FolderWalk).
Result<std::vector<std::filesystem::path>> list_asset_files(const std::filesystem::path& folder);
Result<std::vector<std::filesystem::path>> list_asset_files(const std::filesystem::path& folder, FolderWalk& walk);
// Whether list_asset_files(folder) would list any note: the walk stops at
// the first one it finds.
bool holds_asset_note(const std::filesystem::path& folder);
void walk_files_recursive(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files,
                          FolderWalk& walk);

// The same walk for callers that look at a great many notes: the folders as
// walked and each note's name, so that a note's path is only made when it is
// needed (`path(i)` is what list_asset_files gives for it).
struct WalkedNotes {
  struct Note {
    std::uint32_t folder = 0;   // index into `folders`
    std::uint32_t name_at = 0;  // offset into `names`, where the name is followed by a NUL
    std::uint32_t name_size = 0;
    bool link = false;  // the note itself is a link
  };
  std::vector<std::filesystem::path> folders;
  std::string names;
  std::vector<Note> notes;  // depth first in listing order

  std::string_view name(const Note& note) const { return {names.data() + note.name_at, note.name_size}; }
  std::filesystem::path path(const Note& note) const { return folders[note.folder] / name(note); }
};
// Adds the notes that list_asset_files(folder, walk) finds to `out`.
void list_asset_notes(const std::filesystem::path& folder, WalkedNotes& out, FolderWalk& walk);

// Folders named "media", "photos" or "voice" from 1 to 6 levels below `root`,
// not searched inside a match nor inside "_unmapped".
std::vector<std::filesystem::path> find_media_dirs(const std::filesystem::path& root, FolderWalk* walk = nullptr);
std::vector<std::filesystem::path> find_photos_dirs(const std::filesystem::path& root, FolderWalk* walk = nullptr);
std::vector<std::filesystem::path> find_voice_dirs(const std::filesystem::path& root, FolderWalk* walk = nullptr);
void find_named_dirs(const std::filesystem::path& folder, std::string_view name,
                     std::vector<std::filesystem::path>& found, int depth, FolderWalk& walk);
// What find_named_dirs finds below `root` for each of `names` (at most 32),
// in one walk of the tree: folders that no name is sought in are not
// listed, and none is listed twice.
std::vector<std::vector<std::filesystem::path>> find_named_dirs(const std::filesystem::path& root,
                                                                std::span<const std::string_view> names);

// The current identity's folders that the processors work on, given the
// registry folder. Photos and voice also look in this machine's own folder of
// the identity.
std::vector<std::filesystem::path> current_identity_media_dirs(const std::filesystem::path& registry);
std::vector<std::filesystem::path> photo_dirs_for_processing(const std::filesystem::path& registry);
std::vector<std::filesystem::path> voice_dirs_for_processing(const std::filesystem::path& registry);

// "voice_memo", "video" or "photo" for an asset note's path and media type.
std::string_view registry_item_type_name(std::string_view path, const std::optional<std::string>& media_type);

// ---- Per-vault cache folder ----

// The cache key of a vault path: trailing '/' removed, '/' made '_'; with
// `windows` also trailing '\' removed and '\' and ':' made '_'.
std::string vault_cache_key(std::string_view path, bool windows);

// The one spelling of a vault folder that every program keys its cache on:
// a leading "~" made the home folder, made absolute, every link and "."/".."
// resolved as far as the folders exist, no trailing '/'. Two spellings of one
// folder ("v/", "~/v", a link to v) give the same path.
std::filesystem::path canonical_vault_root(const std::filesystem::path& root);

// <app cache>/vaults/<key of canonical_vault_root(root)>, not created: the
// folder the daemon of that vault writes daemon.port, daemon.lock and its
// index to, and where the desktop application looks for them.
std::filesystem::path vault_cache_dir_for(const std::filesystem::path& root);

// The name of the daemon's lock in that folder.
inline constexpr std::string_view kVaultDaemonLockName = "daemon.lock";

// <app cache>/vaults/<key of the vault root>, created. The first call in a
// process that resolves the vault moves an index database left directly in
// the application cache folder into it (not when QM_CONFIG_DIR is set).
// Without a vault root: keyed on QM_CONFIG_DIR when set, else the
// application cache folder itself.
std::filesystem::path vault_cache_dir();

// Moves <cache>/registry_index.sqlite and its -wal and -shm files into
// `folder`, unless QM_CONFIG_DIR is set or `folder` already holds an index.
void migrate_legacy_registry_index(const std::filesystem::path& cache, const std::filesystem::path& folder);

// <vault cache>/agent-cwd, created: the working folder of the daemon and of
// the agent programs it starts.
std::filesystem::path agent_cwd_dir();

// `text` with every '/' made '_'.
std::string slash_to_underscore(std::string_view text);

}  // namespace qm::base
