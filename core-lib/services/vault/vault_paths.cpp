#include "core-lib/services/vault/vault_paths.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>

#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/models/vault_layout.h"
#include "platform/files.h"
#include "platform/folder_times.h"
#include "platform/folders.h"
#include "platform/resolved_paths.h"

namespace qm::base {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVaultPathsLog = "quillmoor::base::vault_paths";
constexpr std::string_view kIndexFile = "registry_index.sqlite";

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool metadata_readable(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

// The path's components, without empty and "." ones, so that "a/b/" and
// "a/./b" name the same folder as "a/b".
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const fs::path& part : p)
    if (!part.empty() && part != ".") out.push_back(part);
  return out;
}

// The components of `path` below `base`; none when `path` does not lie inside it.
std::optional<std::vector<fs::path>> components_below(const fs::path& path, const fs::path& base) {
  std::vector<fs::path> p = components(path), b = components(base);
  if (b.size() > p.size() || !std::equal(b.begin(), b.end(), p.begin())) return std::nullopt;
  return std::vector<fs::path>(p.begin() + static_cast<std::ptrdiff_t>(b.size()), p.end());
}

std::vector<fs::path> named_dirs(const fs::path& root, std::string_view name, FolderWalk* shared) {
  std::vector<fs::path> found;
  if (!metadata_readable(root)) return found;
  FolderWalk own;
  FolderWalk& walk = shared ? *shared : own;
  walk.start(root);
  find_named_dirs(root, name, found, 0, walk);
  return found;
}

// Adds the notes below `folder` to `out`, the walk already started; with
// `first_only` it stops at the first note added, and answers whether it did.
bool walk_asset_notes(const fs::path& folder, WalkedNotes& out, FolderWalk& walk, bool first_only = false);

std::pair<unsigned long long, unsigned long long> id_pair(const platform::FileId& id) { return {id.device, id.inode}; }

// The identity's own folder and, for photos and voice, this machine's folder
// of the identity as well.
std::vector<fs::path> processing_dirs(const fs::path& registry, std::string_view kind, std::string_view warning,
                                      bool include_machine_folder) {
  std::vector<fs::path> dirs;
  const std::optional<std::string> folder = get_current_identity_folder();
  if (!folder) {
    log::warn(kVaultPathsLog, "{}", warning);
    return dirs;
  }
  if (fs::path own = registry / *folder / kind; is_folder(own)) dirs.push_back(own);
  if (!include_machine_folder) return dirs;
  const std::string id = folder->substr(0, folder->find_first_of("/\\"));
  const fs::path local = registry / id / "local" / machine_name() / kind;
  if (is_folder(local) && std::ranges::find(dirs, local) == dirs.end()) dirs.push_back(local);
  return dirs;
}

}  // namespace

// ---- Identity folders ----

std::optional<std::string> get_current_identity_folder() {
  auto config = config::load_config();
  if (!config) return std::nullopt;
  return resolve_identity_folder(*config, machine_name(), '/');
}

std::optional<std::string> resolve_identity_folder(const models::AppConfig& config, std::string_view machine,
                                                   char separator) {
  const models::Identity* identity = models::active_identity(config);
  if (identity == nullptr) {
    log::error(kVaultPathsLog, "get_current_identity_folder: no active identity configured \u2014 run migration first");
    return std::nullopt;
  }
  for (const models::CloudSource& source : config.cloud_sources) {
    if (source.identity_id == identity->id && source.provider == "icloud")
      return lossy_utf8(models::cloud_source_dir(source).native());
  }
  std::string folder = identity->id;
  folder += separator;
  folder += "local";
  folder += separator;
  folder += machine;
  log::debug(kVaultPathsLog, "get_current_identity_folder: identity '{}' has no iCloud source \u2014 using {}",
             identity->id, folder);
  return folder;
}

std::optional<std::string> load_active_identity_id() {
  auto config = config::load_config();
  if (!config) return std::nullopt;
  return config->active_identity_id;
}

bool path_lies_under(const fs::path& path, const fs::path& folder) {
  return components_below(path, folder).has_value();
}

namespace {

// Whether the text names its components exactly when split at "/": no empty
// or "." name, no other separator, no root alone.
bool plain_path_text(std::string_view text) {
  if (text.empty() || text == "." || text == "/" || text.ends_with('/') || text.ends_with("/.") ||
      text.starts_with("./"))
    return false;
  if (fs::path::preferred_separator != '/' && text.find(static_cast<char>(fs::path::preferred_separator)) != text.npos)
    return false;
  return text.find("//") == text.npos && text.find("/./") == text.npos;
}

// `text` is `prefix` or lies inside it, both plain.
bool text_within(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix) && (text.size() == prefix.size() || text[prefix.size()] == '/');
}

}  // namespace

IdentityFolderFilter::IdentityFolderFilter(const fs::path& base, std::optional<std::string> identity_folder)
    : base_(base), folder_(std::move(identity_folder)), base_parts_(components(base)) {
  if (!folder_) return;
  folder_parts_ = components(*folder_);
  plain_ = plain_path_text(base_.native()) && plain_path_text(*folder_);
}

bool IdentityFolderFilter::keeps(const fs::path& path) const {
  if (!folder_) return true;
  if (plain_ && plain_path_text(path.native())) {
    const std::string_view text = path.native();
    if (!text_within(text, base_.native())) return true;
    const std::string_view rest = text.substr(std::min(text.size(), base_.native().size() + 1));
    return text_within(rest, *folder_);
  }
  const std::vector<fs::path> parts = components(path);
  if (base_parts_.size() > parts.size() || !std::equal(base_parts_.begin(), base_parts_.end(), parts.begin()))
    return true;
  const std::size_t below = parts.size() - base_parts_.size();
  return folder_parts_.size() <= below && std::equal(folder_parts_.begin(), folder_parts_.end(),
                                                     parts.begin() + static_cast<std::ptrdiff_t>(base_parts_.size()));
}

std::optional<std::pair<std::string, std::string>> IdentityFolderFilter::plain_folders() const {
  if (!folder_ || !plain_) return std::nullopt;
  return std::pair(base_.native(), base_.native() + "/" + *folder_);
}

bool path_is_under_identity_folder(const fs::path& path, const fs::path& base,
                                   const std::optional<std::string>& identity_folder) {
  return IdentityFolderFilter(base, identity_folder).keeps(path);
}

bool path_is_under_current_identity(const fs::path& path, const fs::path& base) {
  return path_is_under_identity_folder(path, base, get_current_identity_folder());
}

std::optional<std::string> identity_id_from_path(const fs::path& path, const fs::path& base) {
  const auto rest = components_below(path, base);
  if (!rest || rest->empty()) return std::nullopt;
  std::string first = lossy_utf8(rest->front().native());
  if (first.starts_with('.')) return std::nullopt;
  return first;
}

// ---- Asset notes and named folders ----

void FolderWalk::start(const fs::path& root) {
  visited_.clear();
  above_root_.clear();
  if (auto id = platform::file_id(root)) visited_.insert(id_pair(*id));
  std::error_code ec;
  fs::path folder = fs::canonical(root, ec);
  if (ec) return;
  // The root and every folder that contains it.
  for (;;) {
    if (auto id = platform::file_id(folder)) above_root_.insert(id_pair(*id));
    if (!folder.has_relative_path()) break;
    folder = folder.parent_path();
  }
}

bool FolderWalk::enter(const fs::path& folder) {
  const auto id = platform::file_id(folder);
  if (!id) return true;  // listing it will tell what is wrong
  if (!visited_.insert(id_pair(*id)).second) return false;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(folder, ec)) && above_root_.contains(id_pair(*id))) {
    log::debug(kVaultPathsLog, "Not following {}: it leads to a folder that contains the walk's start",
               log::quoted(folder.native()));
    return false;
  }
  return true;
}

std::size_t FolderWalk::skipped_folders() const {
  std::lock_guard lock(skipped_->mutex);
  return skipped_->folders.size();
}

FolderWalk FolderWalk::branch() const {
  FolderWalk walk;
  walk.skipped_ = skipped_;
  return walk;
}

void FolderWalk::skip(const fs::path& folder, const std::error_code& error) {
  {
    std::lock_guard lock(skipped_->mutex);
    if (!skipped_->folders.insert(folder).second) return;
  }
  log::warn(kVaultPathsLog, "Skipping folder {}, which cannot be listed: {}", log::quoted(folder.native()),
            Error::from_errno(error.value()).display());
}

Result<std::vector<fs::path>> list_asset_files(const fs::path& folder) {
  FolderWalk walk;
  return list_asset_files(folder, walk);
}

Result<std::vector<fs::path>> list_asset_files(const fs::path& folder, FolderWalk& walk) {
  WalkedNotes walked;
  list_asset_notes(folder, walked, walk);
  std::vector<fs::path> files;
  files.reserve(walked.notes.size());
  for (const WalkedNotes::Note& note : walked.notes) files.push_back(walked.path(note));
  return files;
}

void list_asset_notes(const fs::path& folder, WalkedNotes& out, FolderWalk& walk) {
  if (!metadata_readable(folder)) return;
  walk.start(folder);
  walk_asset_notes(folder, out, walk);
}

bool holds_asset_note(const fs::path& folder) {
  if (!metadata_readable(folder)) return false;
  FolderWalk walk;
  walk.start(folder);
  WalkedNotes walked;
  return walk_asset_notes(folder, walked, walk, true);
}

void walk_files_recursive(const fs::path& folder, std::vector<fs::path>& files, FolderWalk& walk) {
  WalkedNotes walked;
  walk_asset_notes(folder, walked, walk);
  files.reserve(files.size() + walked.notes.size());
  for (const WalkedNotes::Note& note : walked.notes) files.push_back(walked.path(note));
}

namespace {

// Whether a listed entry is a folder or a link to one; `link` tells whether
// it is a link. The entry's type mostly comes with the listing, so files cost
// no stat.
bool leads_to_folder(const platform::FolderListing& listing, std::string_view name, platform::EntryKind kind,
                     bool& link) {
  link = kind == platform::EntryKind::link;
  bool folder = kind == platform::EntryKind::folder;
  if (kind == platform::EntryKind::unknown) {
    const auto facts = listing.facts(name, false);
    link = facts && facts->link;
    folder = facts && facts->folder;
  }
  if (link) {
    const auto facts = listing.facts(name, true);
    folder = facts && facts->folder;
  }
  return folder;
}

bool walk_asset_notes(const fs::path& folder, WalkedNotes& out, FolderWalk& walk, bool first_only) {
  platform::FolderListing listing(folder);
  if (!listing.is_open()) {
    walk.skip(folder, listing.error());
    return false;
  }
  const auto folder_index = static_cast<std::uint32_t>(out.folders.size());
  out.folders.push_back(folder);
  std::string_view name;
  platform::EntryKind kind;
  while (listing.next(name, kind)) {
    bool link = false;
    if (leads_to_folder(listing, name, kind, link)) {
      // The folder's own path is kept before the entry's, as the entry's
      // name lives in the listing's buffer only until the next call.
      const fs::path entry = out.folders[folder_index] / name;
      if (walk.enter(entry) && walk_asset_notes(entry, out, walk, first_only)) return true;
    } else if (name.size() > 3 && name.ends_with(".md")) {  // "x.md" has the extension ".md"; ".md" has none
      const auto at = static_cast<std::uint32_t>(out.names.size());
      out.names.append(name);
      out.names.push_back('\0');
      out.notes.push_back({folder_index, at, static_cast<std::uint32_t>(name.size()), link});
      if (first_only) return true;
    }
  }
  // A listing that broke off part-way: what was listed counts, the rest of
  // the folder is passed over.
  if (listing.error()) walk.skip(folder, listing.error());
  return false;
}

}  // namespace

namespace {

// The folders named names[i] below `folder`, for each i whose bit is set in
// `sought`, added to *found[i]: each folder is listed once for all the names
// still sought in it, and each name keeps its own walk (*walks[i]), so that
// it finds what a walk of its own would, in the same order. Folders of notes
// hold thousands of files: the listing makes a path only for the entries
// that lead to folders.
void find_each_named_dir(const fs::path& folder, std::span<const std::string_view> names, std::uint32_t sought,
                         std::span<std::vector<fs::path>* const> found, int depth, std::span<FolderWalk* const> walks) {
  if (depth > 5 || !is_folder(folder)) return;
  platform::FolderListing listing(folder);
  auto skip = [&](const std::error_code& error) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if ((sought & (1u << i)) != 0) walks[i]->skip(folder, error);
  };
  if (!listing.is_open()) return skip(listing.error());
  std::string_view file_name;
  platform::EntryKind kind;
  while (listing.next(file_name, kind)) {
    bool link = false;
    if (!leads_to_folder(listing, file_name, kind, link)) continue;
    if (file_name == "_unmapped") continue;
    const fs::path entry = folder / file_name;
    std::uint32_t below = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if ((sought & (1u << i)) == 0 || !walks[i]->enter(entry)) continue;
      if (file_name == names[i]) {
        found[i]->push_back(entry);
      } else {
        below |= 1u << i;
      }
    }
    if (below != 0) find_each_named_dir(entry, names, below, found, depth + 1, walks);
  }
  if (listing.error()) skip(listing.error());
}

}  // namespace

void find_named_dirs(const fs::path& folder, std::string_view name, std::vector<fs::path>& found, int depth,
                     FolderWalk& walk) {
  const std::string_view names[] = {name};
  std::vector<fs::path>* const into[] = {&found};
  FolderWalk* const walks[] = {&walk};
  find_each_named_dir(folder, names, 1, into, depth, walks);
}

std::vector<std::vector<fs::path>> find_named_dirs(const fs::path& root, std::span<const std::string_view> names) {
  std::vector<std::vector<fs::path>> found(names.size());
  if (names.empty() || names.size() > 32 || !metadata_readable(root)) return found;
  FolderWalk first;
  std::vector<FolderWalk> walks;
  std::vector<FolderWalk*> each;
  std::vector<std::vector<fs::path>*> into;
  walks.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    walks.push_back(first.branch());  // a folder passed over is warned about once for all
    walks.back().start(root);
    each.push_back(&walks.back());
    into.push_back(&found[i]);
  }
  find_each_named_dir(root, names, names.size() == 32 ? ~0u : (1u << names.size()) - 1, into, 0, each);
  return found;
}

std::vector<fs::path> find_media_dirs(const fs::path& root, FolderWalk* walk) {
  return named_dirs(root, "media", walk);
}
std::vector<fs::path> find_photos_dirs(const fs::path& root, FolderWalk* walk) {
  return named_dirs(root, "photos", walk);
}
std::vector<fs::path> find_voice_dirs(const fs::path& root, FolderWalk* walk) {
  return named_dirs(root, "voice", walk);
}

std::vector<fs::path> current_identity_media_dirs(const fs::path& registry) {
  return processing_dirs(registry, "media",
                         "No current identity set, cannot determine media directories for processing", false);
}

std::vector<fs::path> photo_dirs_for_processing(const fs::path& registry) {
  return processing_dirs(registry, "photos",
                         "No current identity set, cannot determine photo directories for processing", true);
}

std::vector<fs::path> voice_dirs_for_processing(const fs::path& registry) {
  return processing_dirs(registry, "voice",
                         "No current identity set, cannot determine voice directories for processing", true);
}

std::string_view registry_item_type_name(std::string_view path, const std::optional<std::string>& media_type) {
  const std::string_view type = media_type ? std::string_view(*media_type) : std::string_view();
  if (path_has_component(path, "voice")) return "voice_memo";
  if (path_has_component(path, "media")) {
    if (type == "video") return "video";
    if (type == "audio") return "voice_memo";
    return "photo";
  }
  return type == "video" ? "video" : "photo";
}

// ---- Per-vault cache folder ----

std::string vault_cache_key(std::string_view path, bool windows) {
  while (path.ends_with('/')) path.remove_suffix(1);
  std::string key = slash_to_underscore(path);
  if (windows) {
    while (key.ends_with('\\')) key.pop_back();
    if (key.empty()) return key;
    for (char& c : key)
      if (c == '\\' || c == ':') c = '_';
  }
  return key;
}

void migrate_legacy_registry_index(const fs::path& cache, const fs::path& folder) {
  if (config_dir_from_env()) return;
  if (!metadata_readable(cache / kIndexFile)) return;
  if (metadata_readable(folder / kIndexFile)) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return;
  for (std::string_view suffix : {"", "-wal", "-shm"}) {
    const fs::path source = cache / (std::string(kIndexFile) + std::string(suffix));
    const fs::path target = folder / (std::string(kIndexFile) + std::string(suffix));
    if (!metadata_readable(source)) continue;
    fs::rename(source, target, ec);
    if (!ec) {
      log::info(kVaultPathsLog, "Migrated {} -> {}", log::quoted(source.native()), log::quoted(target.native()));
    } else {
      log::warn(kVaultPathsLog, "Legacy index migration failed for {}: {}", log::quoted(source.native()), ec.message());
    }
  }
}

namespace {

// The cache holds the index of the person's archive and the port of the
// daemon's API: the cache folder and the vault's own folder are this user's
// alone, whatever mode they were made with before.
void make_cache_folder_private(const fs::path& cache, const fs::path& folder) {
  for (const fs::path& each : {cache, folder}) {
    if (auto made = platform::make_private_folders(each); !made) {
      log::warn(kVaultPathsLog, "could not create the vault cache dir {}: {}", log::quoted(each.native()),
                made.error().display());
      return;
    }
  }
}

}  // namespace

fs::path canonical_vault_root(const fs::path& root) {
  std::string text = root.native();
  if (text == "~" || text.starts_with("~/")) {
    if (auto home = home_dir()) text = home->native() + text.substr(1);
  }
  fs::path path(text);
  std::error_code ec;
  if (path.is_relative()) {
    fs::path absolute = fs::absolute(path, ec);
    if (!ec) path = std::move(absolute);
  }
  // The root is asked for at every turn of the start: resolved once, then
  // only looked at again.
  fs::path resolved = platform::canonical_path(path, ec);
  if (ec) resolved = fs::weakly_canonical(path, ec);
  if (ec) resolved = path.lexically_normal();
  std::string out = resolved.native();
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}

fs::path vault_cache_dir_for(const fs::path& root) {
  const std::string key = vault_cache_key(lossy_utf8(canonical_vault_root(root).native()), true);
  return key.empty() ? app_cache_dir() / "vaults" : app_cache_dir() / "vaults" / key;
}

fs::path vault_cache_dir() {
  const fs::path cache = app_cache_dir();
  const auto config = config::load_config();
  if (config && !config->quillmoor_path.empty()) {
    const fs::path parent = models::registry_dir(*config).parent_path();
    if (!parent.empty()) {
      // The desktop application finds daemon.port through the same function.
      const fs::path folder = vault_cache_dir_for(parent);
      // The index of the old shared cache moves into the first vault's folder
      // asked for, once per folder this process serves.
      static std::mutex legacy_lock;
      static std::set<fs::path> legacy_moved;
      {
        std::lock_guard lock(legacy_lock);
        if (legacy_moved.insert(folder).second) migrate_legacy_registry_index(cache, folder);
      }
      make_cache_folder_private(cache, folder);
      return folder;
    }
  }
  const std::optional<std::string> config_dir = config_dir_from_env();
  if (!config_dir) {
    make_cache_folder_private(cache, cache);
    return cache;
  }
  const std::string key = vault_cache_key(lossy_utf8(*config_dir), true);
  log::warn(kVaultPathsLog,
            "vault root unresolved for QM_CONFIG_DIR={}; keying the cache                  on the config directory "
            "rather than sharing the primary's",
            log::quoted(*config_dir));
  const fs::path folder = key.empty() ? cache / "vaults" : cache / "vaults" / key;
  make_cache_folder_private(cache, folder);
  return folder;
}

fs::path agent_cwd_dir() {
  const fs::path folder = vault_cache_dir() / "agent-cwd";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

std::string slash_to_underscore(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '/') c = '_';
  return out;
}

}  // namespace qm::base
