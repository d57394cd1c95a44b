#include "platform/entry_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/folders.h"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

class MovedFd {
 public:
  explicit MovedFd(int fd = -1) : fd_(fd) {}
  ~MovedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  MovedFd(MovedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  MovedFd& operator=(MovedFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Error errno_error(std::string_view what, const std::string& name) {
  const int code = errno;
  return Error::from_errno(code).context(fmt::format("{} {}", what, name));
}

// The system's code under a failure's context, where it has one.
int system_code(const Error& error) {
  for (const Error* at = &error; at; at = at->cause())
    if (at->os_error() != 0) return at->os_error();
  return 0;
}

Result<MovedFd> open_folder_at(int parent, const std::string& name) {
  MovedFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_error("cannot open the folder", name));
  return fd;
}

// The owner's read and search bits on the folder `name` in `parent` (or on
// `parent` itself with an empty name), through a descriptor that reads
// nothing, so that a folder closed even to its owner can be changed; a link
// is never followed. A folder closed to its owner so (by another program of
// the same user: no one keeps a folder of their own they cannot look in)
// gets its owner's writing back as well, so that it is theirs to use again.
Result<void> give_owner_access_at(int parent, const std::string& name) {
  constexpr unsigned kLooked = S_IRUSR | S_IXUSR;
  MovedFd at(::openat(parent, name.empty() ? "." : name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (at.get() < 0) return fail(errno_error("cannot reach the folder", name));
  struct stat st {};
  if (::fstat(at.get(), &st) != 0) return fail(errno_error("cannot look at the folder", name));
  if ((st.st_mode & kLooked) == kLooked) return {};
  if (st.st_uid != ::geteuid() && ::geteuid() != 0)
    return fail(Error(fmt::format("the folder {} is another user's, closed to this one", name)));
  // chmod(2) through the descriptor's own entry in /proc: fchmod refuses a
  // descriptor opened without reading, and the path is never looked up again.
  const std::string self = fmt::format("/proc/self/fd/{}", at.get());
  if (::chmod(self.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
    return fail(errno_error("cannot open to its owner the folder", name));
  return {};
}

// A rename in the open folder `dir` (`step`, 0 or -1 with errno set). Where
// its owner may not write in it (a folder they keep read-only, or one a
// program of theirs closed), the owner's writing is given for the rename
// alone and the folder's mode put back after.
template <class Step>
int renamed_as_owner(int dir, Step step) {
  if (step() == 0) return 0;
  if (errno != EACCES) return -1;
  struct stat st {};
  if (::fstat(dir, &st) != 0 || (st.st_mode & S_IWUSR) != 0 || (st.st_uid != ::geteuid() && ::geteuid() != 0)) {
    errno = EACCES;
    return -1;
  }
  if (::fchmod(dir, (st.st_mode & 07777) | S_IWUSR | S_IXUSR) != 0) {
    errno = EACCES;
    return -1;
  }
  const int done = step();
  const int code = errno;
  (void)::fchmod(dir, st.st_mode & 07777);
  errno = code;
  return done;
}

// The folder `name` in `parent` opened for reading, its owner's bits given
// back first where they were taken.
Result<MovedFd> open_folder_as_owner_at(int parent, const std::string& name) {
  auto opened = open_folder_at(parent, name);
  if (opened || system_code(opened.error()) != EACCES) return opened;
  if (auto given = give_owner_access_at(parent, name); !given) return fail(given.error());
  return open_folder_at(parent, name);
}

// The folder `into`/`parent`, made private where missing, held open.
Result<MovedFd> destination_folder(const fs::path& into, const fs::path& parent) {
  const fs::path folder = parent.empty() ? into : into / parent;
  if (auto made = make_private_folders(folder); !made) return fail(made.error());
  MovedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_error("cannot open", folder.string()));
  return fd;
}

Result<void> check_relative(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute())
    return fail(Error("not a path below the folder: " + relative.string()));
  for (const auto& part : relative) {
    if (part.empty() || part == "." || part == "..") {
      return fail(Error("not a path below the folder: " + relative.string()));
    }
  }
  return {};
}

// The folder holding `relative` below `root`, each step opened as it is.
Result<MovedFd> open_parent(const fs::path& root, const fs::path& relative, bool as_owner) {
  MovedFd at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return fail(errno_error("cannot open", root.string()));
  for (const auto& part : relative.parent_path()) {
    auto next = as_owner ? open_folder_as_owner_at(at.get(), part.string()) : open_folder_at(at.get(), part.string());
    if (!next) return fail(next.error());
    at = std::move(*next);
  }
  return at;
}

// Renames `name` in `dir` to a free name with `tag` after it; gives it.
Result<std::string> rename_tagged_at(int dir, const std::string& name, std::string_view tag) {
  for (int n = 1; n < 1000; ++n) {
    const std::string to = n == 1 ? fmt::format("{}.{}", name, tag) : fmt::format("{}.{}-{}", name, tag, n);
    if (renamed_as_owner(dir, [&] { return ::renameat2(dir, name.c_str(), dir, to.c_str(), RENAME_NOREPLACE); }) == 0)
      return to;
    if (errno != EEXIST) return fail(errno_error("cannot rename", name));
  }
  return fail(Error("no free name to rename " + name + " to"));
}

// Renames every entry below the folder `dir` that `renamed` picks.
Result<void> rename_inside(int dir, std::string_view tag, const std::function<bool(std::string_view)>& renamed,
                           int depth) {
  if (depth > 256) return fail(Error("folders nested too deep to look through"));
  DIR* listing = ::fdopendir(::dup(dir));
  if (!listing) return fail(errno_error("cannot list", "a folder"));
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(listing)) {
    const std::string child = e->d_name;
    if (child != "." && child != "..") names.push_back(child);
  }
  ::closedir(listing);
  for (std::string child : names) {
    if (renamed(child)) {
      auto to = rename_tagged_at(dir, child, tag);
      if (!to) return fail(to.error());
      child = *to;
    }
    struct stat st {};
    if (::fstatat(dir, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    auto inner = open_folder_as_owner_at(dir, child);
    if (!inner) return fail(inner.error());
    if (auto done = rename_inside(inner->get(), tag, renamed, depth + 1); !done) return done;
  }
  return {};
}

}  // namespace

std::optional<long long> entry_birth_ns(const fs::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) != 0) return std::nullopt;
  if (!(st.stx_mask & STATX_BTIME)) return std::nullopt;
  return static_cast<long long>(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec;
}

std::optional<FileSystemPlace> file_system_of(const fs::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &st) != 0)
    return std::nullopt;
  FileSystemPlace place;
  place.device = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  if (st.stx_mask & STATX_MNT_ID) place.mount = st.stx_mnt_id;
  return place;
}

Result<fs::path> move_entry_out(const fs::path& root, const fs::path& relative, const fs::path& into) {
  if (auto checked = check_relative(relative); !checked) return fail(checked.error());
  auto at = open_parent(root, relative, false);
  if (!at) return fail(at.error());
  const std::string name = relative.filename().string();
  struct stat st {};
  if (::fstatat(at->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(errno_error("cannot look at", name));
  auto to = destination_folder(into, relative.parent_path());
  if (!to) return fail(to.error());
  for (int n = 1; n < 1000; ++n) {
    const std::string to_name = n == 1 ? name : fmt::format("{}-{}", name, n);
    struct stat taken {};
    if (::fstatat(to->get(), to_name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    const fs::path moved = (relative.parent_path().empty() ? into : into / relative.parent_path()) / to_name;
    if (renamed_as_owner(at->get(), [&] {
          return ::renameat2(at->get(), name.c_str(), to->get(), to_name.c_str(), RENAME_NOREPLACE);
        }) == 0)
      return moved;
    if (errno == EEXIST) continue;
    return fail(errno_error("cannot move", relative.string()));
  }
  return fail(Error("no free name to move " + relative.string() + " to in " + into.string()));
}

Result<void> open_folders_to_owner(const fs::path& root, const fs::path& relative) {
  if (!relative.empty())
    if (auto checked = check_relative(relative); !checked) return fail(checked.error());
  if (auto given = give_owner_access_at(AT_FDCWD, root.string()); !given) return fail(given.error());
  MovedFd at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return fail(errno_error("cannot open", root.string()));
  for (const auto& part : relative) {
    if (auto given = give_owner_access_at(at.get(), part.string()); !given) return fail(given.error());
    auto next = open_folder_at(at.get(), part.string());
    if (!next) return fail(next.error());
    at = std::move(*next);
  }
  return {};
}

Result<void> set_folder_mode(const fs::path& path, unsigned mode) {
  MovedFd at(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (at.get() < 0) return fail(errno_error("cannot reach the folder", path.string()));
  const std::string self = fmt::format("/proc/self/fd/{}", at.get());
  if (::chmod(self.c_str(), mode & 07777) != 0) return fail(errno_error("cannot set the mode of", path.string()));
  return {};
}

Result<fs::path> rename_in_place(const fs::path& root, const fs::path& relative, std::string_view tag,
                                 const std::function<bool(std::string_view)>& renamed) {
  if (auto checked = check_relative(relative); !checked) return fail(checked.error());
  auto at = open_parent(root, relative, true);
  if (!at) return fail(at.error());
  auto to = rename_tagged_at(at->get(), relative.filename().string(), tag);
  if (!to) return fail(to.error());
  const fs::path moved = root / relative.parent_path() / *to;
  struct stat st {};
  if (::fstatat(at->get(), to->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return moved;
  auto inner = open_folder_as_owner_at(at->get(), *to);
  if (!inner) return fail(inner.error());
  if (auto done = rename_inside(inner->get(), tag, renamed, 0); !done) return fail(done.error());
  return moved;
}

}  // namespace qm::platform
