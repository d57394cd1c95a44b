#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kept_folders.h"
#include "platform/write_fence.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// An environment value that is set and not empty.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// An XDG base folder: the variable when it holds an absolute path (relative
// values are invalid by the XDG rules and ignored), else <home>/<fallback>.
std::optional<fs::path> xdg_folder(const char* variable, const char* fallback) {
  if (auto v = env_text(variable); v && fs::path(*v).is_absolute()) return fs::path(*v);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / fallback;
}

// A folder every user shares (world-writable with the sticky bit: /tmp,
// /var/tmp): a file of this user's may sit in it, but narrowing it would
// lock every other user and program out of it, as it would for root.
bool shared_by_every_user(const struct stat& st) { return (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0; }

// Whether `path` is a name another user made first in a folder every user
// shares (/tmp): whatever is made below it is theirs to move or replace.
bool taken_in_shared_folder(const fs::path& path, const struct stat& st) {
  if (st.st_uid == ::geteuid() || st.st_uid == 0) return false;
  struct stat above {};
  return ::stat(path.parent_path().c_str(), &above) == 0 && shared_by_every_user(above);
}

// The folders above a private one: the missing ones are made 0700, the
// existing ones are left as they are (the home folder, ~/.config), but for
// one another user made first in a folder every user shares.
Result<void> make_private_folders_above(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return fail(path.string() + " is not a folder");
    if (taken_in_shared_folder(path, st)) return fail(path.string() + " belongs to another user");
    return {};
  }
  if (errno != ENOENT) return fail(Error::from_errno(errno).context("cannot inspect " + path.string()));
  if (is_kept_unmade(path)) return fail(kept_folder_gone_text(path));
  const fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto made = make_private_folders_above(parent); !made) return made;
  }
  if (auto made = make_folder_inside_fence(path, 0700); !made && made.error().os_error() != EEXIST) {
    return fail(std::move(made).error().context("cannot create " + path.string()));
  }
  return {};
}

}  // namespace

std::optional<fs::path> home_folder() {
  if (auto v = env_text("HOME")) return fs::path(*v);
  return account_home_folder();
}

std::optional<fs::path> account_home_folder() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return fs::path(found->pw_dir);
}

std::optional<fs::path> local_data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> local_data_folder_of(const std::optional<std::string>& xdg_data_home,
                                             const std::optional<std::string>& home) {
  if (xdg_data_home && fs::path(*xdg_data_home).is_absolute()) return fs::path(*xdg_data_home);
  if (home && !home->empty()) return fs::path(*home) / ".local/share";
  auto account = account_home_folder();
  if (!account) return std::nullopt;
  return *account / ".local/share";
}

std::optional<fs::path> config_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> daemon_private_folder() {
  auto config = config_folder();
  if (!config) return std::nullopt;
  return *config / "Tallyfern" / "private";
}

fs::path user_temp_folder_path() {
  fs::path base = "/tmp";
  if (auto v = env_text("TMPDIR"); v && fs::path(*v).is_absolute()) base = *v;
  return base / ("quillmoor-" + std::to_string(::geteuid()));
}

Result<fs::path> user_temp_folder() {
  fs::path path = user_temp_folder_path();
  if (auto made = make_private_folder(path); !made) return fail(std::move(made).error());
  return path;
}

Result<void> make_private_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return fail(Error::from_errno(errno).context("cannot create " + path.string()));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(Error::from_errno(errno).context("cannot inspect " + path.string()));
  if (!S_ISDIR(st.st_mode)) return fail(path.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return fail(path.string() + " belongs to another user");
  if (shared_by_every_user(st)) return fail(path.string() + " is a folder every user shares");
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return fail(Error::from_errno(errno).context("cannot make " + path.string() + " private"));
  }
  return {};
}

std::optional<std::string> not_own_private_folder(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return path.string() + " cannot be inspected: " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return path.string() + " is a link";
  if (!S_ISDIR(st.st_mode)) return path.string() + " is not a folder";
  if (st.st_uid != ::geteuid()) return path.string() + " belongs to another user";
  if ((st.st_mode & 077) != 0) return path.string() + " is open to other users";
  return std::nullopt;
}

Result<void> make_own_private_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(Error::from_errno(errno).context("cannot create " + path.string()));
  if (auto fault = not_own_private_folder(path)) return fail(*fault);
  return {};
}

namespace {
// Whether `path` names a folder below `folder`, by their names.
bool lies_below(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;
    if (p == path.end() || *p != *f) return false;
  }
  for (; p != path.end(); ++p)
    if (!p->empty()) return true;
  return false;
}
}  // namespace

Result<void> make_private_folders(const fs::path& path) {
  if (path.empty()) return fail("no folder to make private");
  // What is kept below the daemon's private folder (its state, its keys,
  // the person's channel) goes only into a private folder of this user's
  // own: one another user made first is theirs to look into and replace.
  if (const auto root = daemon_private_folder(); root && lies_below(path, *root)) {
    if (auto own = make_private_folders(*root); !own) return own;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(Error::from_errno(errno).context("cannot inspect " + path.string()));
    if (is_kept_unmade(path)) return fail(kept_folder_gone_text(path));
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
      if (auto made = make_private_folders_above(parent); !made) return made;
    }
    auto made = make_folder_inside_fence(path, 0700);
    if (made || made.error().os_error() == EEXIST) return make_private_folders(path);
    return fail(std::move(made).error().context("cannot create " + path.string()));
  }
  if (!S_ISDIR(st.st_mode)) return fail(path.string() + " is not a folder");
  // A folder every user shares is the system's (/tmp, root's); one that
  // another user made so, or any other folder of theirs, may hold what they
  // put there and is theirs to change: nothing private goes in it.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return fail(path.string() + " belongs to another user");
  if (shared_by_every_user(st)) return {};
  if (st.st_uid != ::geteuid()) return fail(path.string() + " belongs to another user");
  // EPERM to the folder's owner: a file system that keeps no Unix modes (a
  // vault on an exFAT drive), where the mount decides who may read.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0 && errno != EPERM) {
    return fail(Error::from_errno(errno).context("cannot make " + path.string() + " private"));
  }
  return {};
}

Result<fs::path> make_private_temp_folder(const char* prefix) {
  auto base = user_temp_folder();
  if (!base) return fail(std::move(base).error());
  std::string pattern = (*base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp creates the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail(Error::from_errno(errno).context("cannot create a folder in " + base->string()));
  }
  return fs::path(pattern);
}

}  // namespace qm::platform
