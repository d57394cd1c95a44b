#include "core-lib/integrations/fence/vault_keeper_judge.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <limits.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "core-lib/integrations/fence/vault_keeper_rules.h"
#include "decisions/tool_entries.h"

namespace qm::agents::keeping {
namespace {

std::vector<std::string_view> parts_of(std::string_view rel) {
  std::vector<std::string_view> parts;
  while (!rel.empty()) {
    const std::size_t slash = rel.find('/');
    if (slash != 0) parts.push_back(rel.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return parts;
}

bool same_name(std::string_view a, const char* b) {
  return a.size() == strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

}  // namespace

KeptRoot& kept_root() {
  static KeptRoot root;
  return root;
}

namespace {
thread_local const char* last_refused_why = nullptr;
}  // namespace

const char* refused_why() { return last_refused_why; }
void forget_refusal() { last_refused_why = nullptr; }

int refuse(const char* why) {
  last_refused_why = why;
  return -EPERM;
}

int refuse_too_long() {
  last_refused_why = kPathTooLong;
  return -ENAMETOOLONG;
}

bool refused_by_the_rules(int result) {
  return last_refused_why && (result == -EPERM || (result == -ENAMETOOLONG && last_refused_why == kPathTooLong));
}

int open_below_vault(const std::string& rel, int flags) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, kept_root().fd, rel.c_str(), &how, sizeof how);
  return fd < 0 ? -errno : static_cast<int>(fd);
}

bool exists_below_vault(const std::string& rel) {
  struct stat st {};
  return ::fstatat(kept_root().fd, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool is_folder_below_vault(const std::string& rel) {
  struct stat st {};
  return ::fstatat(kept_root().fd, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool a_tools_entry(const std::string& rel, bool is_folder) {
  return qm::vault::agents_may_not_make(kind_below_root(kept_root().name, rel, is_folder));
}

bool a_tools_entry_standing(const std::string& rel) {
  const bool as_file = a_tools_entry(rel, false);
  if (as_file == a_tools_entry(rel, true)) return as_file;
  return a_tools_entry(rel, is_folder_below_vault(rel));
}

namespace {

// Whether the folder at `rel` (below the root) takes names without regard
// to letter case (folder_folds_case); where it cannot be opened, it folds.
bool folds_case_below_vault(const std::string& rel) {
  const int fd = rel.empty() ? ::openat(kept_root().fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : open_below_vault(rel, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return true;
  const bool folds = qm::agents::folder_folds_case(fd);
  ::close(fd);
  return folds;
}

// True for a folder made under a name of HEAD's letters that git, comparing
// names as the folder that holds it does, does not take for HEAD: no
// repository is made of it (a folder never is a HEAD git reads, but one git
// finds where it looks for HEAD has the person's tools take the folder
// above it for a repository).
bool a_folder_git_passes_by(const Place& place, Change change, bool made_folder, std::string_view name) {
  if (change != Change::makes || !made_folder || names_a_git_folder(name)) return false;
  const std::size_t slash = place.rel.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : place.rel.substr(0, slash);
  return !names_a_repository_entry(name, folds_case_below_vault(folder));
}

// The length of the root's own path as the system names it (its real
// path), remembered for each root: a caller may judge below several.
std::size_t root_path_length() {
  struct Known {
    int fd;
    dev_t dev;
    ino_t ino;
    std::size_t length;
  };
  thread_local std::vector<Known> known;
  struct stat st {};
  const int fd = kept_root().fd;
  if (::fstat(fd, &st) != 0) return kept_root().name.size();
  for (const Known& k : known)
    if (k.fd == fd && k.dev == st.st_dev && k.ino == st.st_ino) return k.length;
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
  const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : kept_root().name.size();
  std::erase_if(known, [&](const Known& k) { return k.fd == fd; });
  known.push_back({fd, st.st_dev, st.st_ino, length});
  return length;
}

// Whether an entry `rel` below the root would pass the longest path
// followed; `below` more characters under it.
bool too_long_below_root(std::size_t rel, std::size_t below = 0) {
  return root_path_length() + 1 + rel + below > kLongestFollowedPath;
}

// 0 when no entry below the folder at `from` would pass the longest path
// followed once the folder stands at `to`, else the refusal. Only folders
// are opened (each by its path below the root, which stays within the
// limit); where more of them than kMoveLookLimit would be, the rename is
// not made (EXDEV), and the agent's copy makes each entry one by one.
// Walks every entry below the folder at `from`, by its path below that
// folder and whether it is one (a link is none): `visit` answers 0 to go
// on, and says whether to look inside a folder; else its answer ends the
// walk. -errno where a folder cannot be opened.
int walk_below(const std::string& from,
               const std::function<int(const std::string& sub, bool folder, bool& inside)>& visit) {
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string below = std::move(pending.back());
    pending.pop_back();
    const int fd = open_below_vault(below.empty() ? from : from + "/" + below, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return fd;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return -errno;
    }
    int verdict = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string sub = below.empty() ? std::string(name) : below + "/" + std::string(name);
      bool folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        folder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      bool inside = false;
      verdict = visit(sub, folder, inside);
      if (verdict) break;
      if (folder && inside) pending.push_back(sub);
    }
    ::closedir(dir);
    if (verdict) return verdict;
  }
  return 0;
}

int too_deep_below_move(const std::string& from, const std::string& to) {
  if (to.size() <= from.size()) return 0;  // nothing below gets longer
  if (too_long_below_root(to.size(), 1)) return refuse_too_long();
  const std::size_t room = kLongestFollowedPath - root_path_length() - 1 - to.size();
  std::size_t looked = 0;
  const int walked = walk_below(from, [&](const std::string& sub, bool folder, bool& inside) {
    if (1 + sub.size() > room) return refuse_too_long();
    inside = folder;
    return folder && ++looked > kMoveLookLimit ? -EXDEV : 0;
  });
  return walked == -ENAMETOOLONG ? refuse_too_long() : walked;
}

}  // namespace

int refusal(const Place& place, Change change, InGit* in_git, bool made_folder) {
  if (place.top || place.rel.empty()) return refuse(kTheRootItself);
  // A name the system could not follow to hides whatever is made in it
  // from the watch and the person's tools alike.
  if (change == Change::makes && too_long_below_root(place.rel.size())) return refuse_too_long();
  const std::vector<std::string_view> parts = parts_of(place.rel);
  if (parts.empty()) return refuse(kTheRootItself);
  InGit found;
  std::string prefix;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!prefix.empty()) prefix += '/';
    prefix.append(parts[i]);
    const bool last = i + 1 == parts.size();
    // Nothing inside an entry of the person's tools (an editor's settings
    // folder, a nested Obsidian folder) is the agents'; what lies in a git
    // folder the rules below judge.
    if (!last && !names_a_git_folder(parts[i]) && a_tools_entry(prefix, true)) return refuse(kInAToolsEntry);
    if (last && change != Change::takes_away) break;
    // A git folder: one named `.git`, or one holding HEAD (bare, a linked
    // work tree's, a submodule's); no agent made either.
    const bool git_folder = names_a_git_folder(parts[i]) || exists_below_vault(prefix + "/HEAD");
    const bool work_tree = !git_folder && exists_below_vault(prefix + "/.git");
    if (last) {
      // The repository itself, renamed or removed whole.
      if (git_folder || work_tree) return refuse(kThePersonsRepository);
      break;
    }
    if (place.mode == Mode::round && (git_folder || work_tree)) return refuse(kInARoundsRepository);
    if (git_folder) {
      std::string within;
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        if (!within.empty()) within += '/';
        within.append(parts[j]);
      }
      if (steers_git(within)) return refuse(kSteersGit);
      if (!found.inside) {
        found.inside = true;
        found.real = names_a_git_folder(parts[i]) || exists_below_vault(prefix + "/objects") ||
                     exists_below_vault(prefix + "/commondir");
        found.folder = prefix;
        found.within = std::move(within);
      }
    }
  }
  const std::string_view name = parts.back();
  if (names_a_repository_entry(name) && !a_folder_git_passes_by(place, change, made_folder, name)) {
    // A HEAD that stands in a repository git keeps replacing makes no new
    // repository: that one may be made (kind_refusal says how); any other
    // makes one. The repository's own HEAD is not taken away either, and
    // a `.git` (the folder, or the file naming one) stays as it is.
    if (change == Change::makes && !(found.inside && found.real && head_place(found.within) != HeadPlace::none))
      return refuse(kMakesARepository);
    if (change == Change::takes_away && found.inside && head_place(found.within) == HeadPlace::top)
      return refuse(kThePersonsRepository);
    if (change == Change::changes && names_a_git_folder(name)) return refuse(kThePersonsRepository);
  } else if (change == Change::makes ? a_tools_entry(place.rel, made_folder) : a_tools_entry_standing(place.rel)) {
    // Made by an agent it would be a plant; standing, it is the person's.
    return refuse(kAToolsEntry);
  }
  if (in_git) *in_git = std::move(found);
  return 0;
}

bool is_regular_below_vault(const std::string& rel) {
  struct stat st {};
  return ::fstatat(kept_root().fd, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

int kind_refusal(const Place& place, const InGit& in, Made made, mode_t renamed) {
  if (!in.inside) return 0;
  const bool regular = made == Made::file || (made == Made::renamed && S_ISREG(renamed));
  if (made == Made::other || (made == Made::renamed && !regular)) return refuse(kNotMadeThere);
  const std::string_view name = std::string_view(place.rel).substr(place.rel.rfind('/') + 1);
  if (names_a_repository_entry(name)) {
    const HeadPlace at = head_place(in.within);
    if (!regular) return refuse(kNotMadeThere);
    // The repository's HEAD only replaced where it stands; the others also
    // made, in a folder git could never take for a repository (with no
    // objects beside them, which cannot be made beside them after).
    if (at == HeadPlace::top && (made != Made::renamed || !is_regular_below_vault(place.rel)))
      return refuse(kMakesARepository);
    const std::string folder = place.rel.substr(0, place.rel.rfind('/'));
    if (at != HeadPlace::top && (exists_below_vault(folder + "/objects") || exists_below_vault(folder + "/commondir")))
      return refuse(kMakesARepository);
  }
  const std::size_t slash = in.within.find('/');
  if (names_an_operation_folder(std::string_view(in.within).substr(0, slash)) && slash == std::string::npos &&
      made != Made::folder)
    return refuse(kNotMadeThere);
  if (made == Made::hard_link && command_file(in.within) != CommandFile::none) return refuse(kRunsAProgram);
  return 0;
}

bool shapes_a_repository(const Place& place) {
  const std::string_view name = std::string_view(place.rel).substr(place.rel.rfind('/') + 1);
  return names_a_repository_entry(name) || same_name(name, "objects") || same_name(name, "commondir");
}

int kinds_below_move(const std::string& from, const std::string& to) {
  if (const int bad = too_deep_below_move(from, to); bad) return bad;
  if (kinds_below_stay(kept_root().name, from, to)) return 0;
  std::size_t looked = 0;
  return walk_below(from, [&](const std::string& sub, bool folder, bool& inside) {
    if (++looked > kMoveLookLimit) return -EXDEV;
    const bool there = a_tools_entry(from + "/" + sub, folder);
    if (there != a_tools_entry(to + "/" + sub, folder)) return refuse(kKindsBelowChange);
    inside = !there;
    return 0;
  });
}

}  // namespace qm::agents::keeping
