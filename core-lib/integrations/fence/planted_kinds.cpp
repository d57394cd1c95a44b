#include "core-lib/integrations/fence/planted_kinds.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/entry_move.h"
#include "platform/files.h"

namespace qm::agents {
namespace fs = std::filesystem;

namespace {

thread_local std::uint64_t folders_opened = 0;

bool lies_strictly_below(const fs::path& path, const fs::path& folder) {
  const std::string& a = path.native();
  const std::string& b = folder.native();
  return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && (b.ends_with('/') || a[b.size()] == '/');
}

// The folder's path below the place, "" for the place itself.
fs::path below_place(const RoundPlace& place, const fs::path& folder) {
  const fs::path rel = folder.lexically_relative(place.folder);
  return rel == "." ? fs::path() : rel;
}

// A folder's listing, read with the C library: a walk over a large vault
// meets each entry once, and a path made and taken apart for each (as a
// directory iterator does) cost more than the reading itself.
struct Listing {
  DIR* dir = nullptr;
  int error = 0;  // why it could not be opened
  explicit Listing(const std::string& folder) : dir(::opendir(folder.c_str())) {
    if (!dir) error = errno;
  }
  ~Listing() {
    if (dir) ::closedir(dir);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
};

// Whether the entry is a folder, not a link to one: from the listing's
// type where the file system gives one.
bool is_plain_folder(DIR* dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  return ::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

std::string joined(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (!out.ends_with('/')) out.push_back('/');
  out.append(name);
  return out;
}

void walk_from(const RoundPlace& place, const fs::path& top, const std::string& top_name,
               std::vector<PlantedEntry>& found, std::vector<UnseenFolder>* unseen) {
  std::vector<std::pair<std::string, std::string>> pending{{top.native(), top_name}};
  std::string name;
  while (!pending.empty()) {
    auto [here, named] = std::move(pending.back());
    pending.pop_back();
    std::optional<Listing> listing;
    listing.emplace(here);
    ++folders_opened;
    if (!listing->dir && listing->error == EACCES &&
        platform::open_folders_to_owner(place.folder, below_place(place, here)))
      listing.emplace(here);
    if (!listing->dir) {
      // Gone meanwhile, it hides nothing; else nothing in it is seen.
      if (unseen && listing->error != ENOENT && listing->error != ENOTDIR)
        unseen->push_back({named, listing->error == ENAMETOOLONG});
      continue;
    }
    const bool in_note_folder = place.note_folder && fs::path(here) == place.folder;
    bool broke_off = false;
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(listing->dir);
      if (!entry) {
        broke_off = errno != 0;
        break;
      }
      const std::string_view file = entry->d_name;
      if (file == "." || file == "..") continue;
      name.assign(named).append("/").append(file);
      const bool folder = is_plain_folder(listing->dir, *entry);
      if (vault::tool_entry_kind(name, in_note_folder, folder) != vault::ToolEntry::none) {
        const fs::path path = joined(here, file);
        auto planted = entry_as_owner_sees_it(place.folder, below_place(place, path), name);
        if (planted && *planted)
          found.push_back(std::move(**planted));
        else if (!planted && unseen)
          unseen->push_back({named, planted.error().os_error() == ENAMETOOLONG});
        continue;
      }
      if (folder) pending.emplace_back(joined(here, file), name);
    }
    if (broke_off && unseen) unseen->push_back({named, false});  // the listing broke off
  }
}

}  // namespace

std::vector<RoundPlace> round_places_among(const fs::path& vault, const std::vector<fs::path>& writable) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(vault, ec);
  std::vector<RoundPlace> places;
  for (const fs::path& folder : writable) {
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (ec || real.empty()) continue;
    const fs::path rel = real.lexically_relative(root);
    RoundPlace place{real, real.generic_string(), false};
    if (rel.empty() || rel == ".") continue;  // the vault itself is no round's
    if (!rel.native().starts_with("..")) {
      place.name = rel.generic_string();
      place.note_folder = !rel.begin()->native().starts_with('.');
    }
    if (std::none_of(places.begin(), places.end(), [&](const RoundPlace& p) { return p.folder == real; }))
      places.push_back(std::move(place));
  }
  // A folder inside another is walked as part of that one.
  std::vector<RoundPlace> outermost;
  for (const RoundPlace& place : places) {
    if (std::none_of(places.begin(), places.end(),
                     [&](const RoundPlace& other) { return lies_strictly_below(place.folder, other.folder); }))
      outermost.push_back(place);
  }
  std::sort(outermost.begin(), outermost.end(),
            [](const RoundPlace& a, const RoundPlace& b) { return a.folder < b.folder; });
  return outermost;
}

bool is_planted_kind(std::string_view relative, bool in_note_folder_itself) {
  return vault::tool_entry_kind(relative, in_note_folder_itself) != vault::ToolEntry::none;
}

std::optional<PlantedEntry> entry_as_it_stands(const fs::path& path, std::string name) {
  auto state = platform::look_at(path);
  if (!state || !*state) return std::nullopt;
  return PlantedEntry{std::move(name), (*state)->stamp.id.device, (*state)->stamp.id.inode,
                      platform::entry_birth_ns(path).value_or(0), (*state)->stamp.changed_ns};
}

Result<std::optional<PlantedEntry>> entry_as_owner_sees_it(const fs::path& place, const fs::path& relative,
                                                           std::string name) {
  const fs::path path = relative.empty() ? place : place / relative;
  auto state = platform::look_at(path);
  if (!state && state.error().os_error() == EACCES &&
      platform::open_folders_to_owner(place, relative.empty() ? fs::path() : relative.parent_path()))
    state = platform::look_at(path);
  if (!state && state.error().os_error() == ENOTDIR) return std::optional<PlantedEntry>();  // gone meanwhile
  if (!state) return fail(state.error());
  if (!*state) return std::optional<PlantedEntry>();
  return std::optional<PlantedEntry>(PlantedEntry{std::move(name), (*state)->stamp.id.device, (*state)->stamp.id.inode,
                                                  platform::entry_birth_ns(path).value_or(0),
                                                  (*state)->stamp.changed_ns});
}

std::vector<PlantedEntry> planted_entries_in(const std::vector<RoundPlace>& places, std::vector<UnseenFolder>* unseen) {
  std::vector<PlantedEntry> found;
  for (const RoundPlace& place : places) walk_from(place, place.folder, place.name, found, unseen);
  return found;
}

std::vector<PlantedEntry> planted_entries_below(const RoundPlace& place, const fs::path& folder,
                                                std::vector<UnseenFolder>* unseen) {
  std::vector<PlantedEntry> found;
  const fs::path rel = below_place(place, folder);
  walk_from(place, folder, rel.empty() ? place.name : place.name + "/" + rel.generic_string(), found, unseen);
  return found;
}

std::vector<PlantedEntry> planted_entries_in(const fs::path& vault, const std::vector<fs::path>& writable) {
  return planted_entries_in(round_places_among(vault, writable));
}

namespace {

// How much of a git folder in the making is looked through, at most: a
// clone writes a few packs, not a tree this large.
constexpr std::size_t kGitFolderLookLimit = 100000;
constexpr std::uint64_t kCloneConfigLimit = 64 * 1024;

// What a clone writes at the top of its git folder; anything else there
// steers git (commondir, gitdir, rebase-merge, sequencer, modules, ...).
constexpr std::string_view kCloneTopEntries[] = {"head",        "config",    "description", "hooks",  "info",
                                                 "objects",     "refs",      "branches",    "index",  "logs",
                                                 "packed-refs", "orig_head", "fetch_head",  "shallow"};

// The settings a clone writes: "section.key", or "section.*.key" for those
// of a named remote or branch.
constexpr std::string_view kCloneSettings[] = {"core.repositoryformatversion",
                                               "core.filemode",
                                               "core.bare",
                                               "core.logallrefupdates",
                                               "core.ignorecase",
                                               "core.precomposeunicode",
                                               "core.symlinks",
                                               "extensions.objectformat",
                                               "remote.*.url",
                                               "remote.*.fetch",
                                               "branch.*.remote",
                                               "branch.*.merge"};

bool lock_or_temporary(std::string_view name) { return name.ends_with(".lock") || name.starts_with("tmp_"); }

std::int64_t changed_ns_of(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000LL + st.st_ctim.tv_nsec;
}

}  // namespace

bool holds_only_clone_settings(std::string_view config) {
  std::string section;  // "core", or "remote.*" for a named one
  for (std::size_t at = 0; at <= config.size();) {
    std::size_t end = config.find('\n', at);
    if (end == std::string_view::npos) end = config.size();
    const std::string_view line = base::trim(config.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.ends_with('\\')) return false;  // a value continued: no clone writes one
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos || !base::trim(line.substr(close + 1)).empty()) return false;
      const std::string_view inside = line.substr(1, close - 1);
      const std::size_t quote = inside.find('"');
      section = base::ascii_lower(base::trim(inside.substr(0, quote)));
      if (quote != std::string_view::npos) section += ".*";
      if (section.find('.') != std::string::npos && quote == std::string_view::npos) return false;
      continue;
    }
    const std::size_t equals = line.find('=');
    const std::string key = base::ascii_lower(base::trim(line.substr(0, equals)));
    const std::string setting = section + "." + key;
    if (section.empty() || std::none_of(std::begin(kCloneSettings), std::end(kCloneSettings),
                                        [&](std::string_view s) { return s == setting; }))
      return false;
  }
  return true;
}

GitFolderInMaking look_at_git_folder_in_making(const fs::path& git_folder) {
  GitFolderInMaking out;
  struct stat top {};
  if (::lstat(git_folder.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return out;
  out.changed_ns = changed_ns_of(top);
  bool inert = true;
  std::error_code ec;
  for (fs::directory_iterator it(git_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = base::ascii_lower(it->path().filename().string());
    if (!lock_or_temporary(name) && std::none_of(std::begin(kCloneTopEntries), std::end(kCloneTopEntries),
                                                 [&](std::string_view e) { return e == name; }))
      inert = false;
  }
  if (ec) return out;
  // Only git's samples among the hooks, and no remote of the old kind.
  for (fs::directory_iterator it(git_folder / "hooks", ec), end; !ec && it != end; it.increment(ec))
    if (!it->path().filename().string().ends_with(".sample") || !it->is_regular_file(ec)) inert = false;
  if (!fs::is_empty(git_folder / "branches", ec) && !ec) inert = false;
  for (const char* elsewhere : {"objects/info/alternates", "objects/info/http-alternates"})
    if (fs::exists(fs::symlink_status(git_folder / elsewhere, ec))) inert = false;
  const fs::path config = git_folder / "config";
  if (fs::exists(fs::symlink_status(config, ec))) {
    const auto text = platform::read_regular_file(config, kCloneConfigLimit);
    if (!text || !holds_only_clone_settings(*text)) inert = false;
  }
  // The whole folder, for git's locks and temporary files and its latest
  // change; links are never followed.
  std::size_t looked = 0;
  for (fs::recursive_directory_iterator it(git_folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (++looked > kGitFolderLookLimit) return out;  // too large to be judged as still in the making
    if (lock_or_temporary(it->path().filename().native())) out.writing = true;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0) out.changed_ns = std::max(out.changed_ns, changed_ns_of(st));
  }
  out.inert = inert && !ec;
  return out;
}

std::uint64_t note_folders_opened() { return folders_opened; }

}  // namespace qm::agents
